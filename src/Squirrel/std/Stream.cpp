/*
 * Frees the Stream behind an instance's user pointer on release.
 */
#include <Squirrel/std/Stream.h>

namespace SquirrelStd
{

SQInteger Stream::ReleaseHook(SQUserPointer p, SQInteger)
{
    delete static_cast<Stream*>(p);
    return 1;
}

} // namespace SquirrelStd
