#include <Squirrel/OuterObject.h>

#include <Squirrel/Vm.h>

namespace SquirrelEngine
{

OuterObject::~OuterObject()
{
    if (owner)
    {
        OuterObject** p = &owner->openOuters;
        while (*p && *p != this)
            p = &(*p)->nextOpen;
        if (*p)
            *p = nextOpen;
    }
}

void OuterObject::close()
{
    if (owner)
    {
        closed = owner->stack[size_t(slot)];
        owner = nullptr;
        storage = nullptr;
    }
}

} // namespace SquirrelEngine
