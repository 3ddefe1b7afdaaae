#include <Squirrel/UserDataObject.h>

#include <cstdlib>

namespace SquirrelEngine
{

UserDataObject::UserDataObject(Runtime* rt, SQUnsignedInteger n)
    : GcObject(rt, OT_USERDATA, true), data(std::calloc(1, n ? size_t(n) : 1)), size(n)
{
}

UserDataObject::~UserDataObject()
{
    std::free(data);
}

void UserDataObject::finalize()
{
    if (hook)
    {
        SQRELEASEHOOK h = hook;
        hook = nullptr;
        h(data, SQInteger(size));
    }
}

} // namespace SquirrelEngine
