#include <SquirrelScripting/CSqScripting.h>
#include <SquirrelScripting/SqClassObjects.h>
#include <SquirrelScripting/SqNativeEntries.h>

#include <Engine/ReflectedNamespace.h>
#include <Engine/ZenthicAssert.h>

namespace Zenthic3D
{
namespace SqClassObjects
{
namespace
{
// What a class's user-data slot holds for the machine.
struct ClassSlot
{
    CSqStrongReference m_Class;
};

void DeleteClassSlot(ReflectedUserData::Slot* slot)
{
    delete static_cast<ClassSlot*>(slot->m_pData);
}

ClassSlot* FindSlot(const ReflectedClass* reflectedClass, uint32_t machineID)
{
    return static_cast<ClassSlot*>(reflectedClass->GetUserData(machineID));
}

void PushPointer(HSQUIRRELVM vm, const void* pointer)
{
    sq_pushuserpointer(vm, const_cast<void*>(pointer));
}

// Adds a native closure over `freeVariables` values (pushed by the caller, on top of the stack) to
// the table or class at `target` under `name`. An empty type mask checks nothing.
void AddClosure(HSQUIRRELVM vm, SQInteger target, const char* name, SQFUNCTION function,
                SQInteger freeVariables, const char* typeMask = nullptr)
{
    sq_newclosure(vm, function, static_cast<SQUnsignedInteger>(freeVariables));
    if (typeMask)
        sq_setparamscheck(vm, 0, typeMask);
    sq_setnativeclosurename(vm, -1, name);
    sq_pushstring(vm, name, -1);
    sq_push(vm, -2);
    sq_remove(vm, -3);
    sq_newslot(vm, target, SQFalse);
}

// A closure over a registered function (or class entry) with its user data.
template <class TEntry>
void AddEntry(HSQUIRRELVM vm, SQInteger target, const char* name, const TEntry& entry, SQFUNCTION function,
              const char* typeMask = nullptr)
{
    PushPointer(vm, &entry.m_Function);
    PushPointer(vm, entry.m_pUserData);
    AddClosure(vm, target, name, function, 2, typeMask);
}

// The same for a constructor or clone entry, which also needs the class it makes instances of.
void AddClassEntry(HSQUIRRELVM vm, SQInteger target, const char* name, const ReflectedClass::Entry& entry,
                   const ReflectedClass* reflectedClass, SQFUNCTION function, const char* typeMask = nullptr)
{
    PushPointer(vm, &entry.m_Function);
    PushPointer(vm, entry.m_pUserData);
    PushPointer(vm, reflectedClass);
    AddClosure(vm, target, name, function, 3, typeMask);
}

// Metamethods and methods of the class at `target`.
void AddMembers(HSQUIRRELVM vm, SQInteger target, const ReflectedClass* reflectedClass)
{
    AddClosure(vm, target, "_inherited", SqNativeEntries::RefuseInheritance, 0);
    if (reflectedClass->m_Clone.m_Function.IsEmpty())
        AddClosure(vm, target, "_cloned", SqNativeEntries::RefuseClone, 0);
    else
        AddClassEntry(vm, target, "_cloned", reflectedClass->m_Clone, reflectedClass,
                      SqNativeEntries::CallCloned, "xx");
    if (!reflectedClass->m_Constructor.m_Function.IsEmpty())
        AddClassEntry(vm, target, "constructor", reflectedClass->m_Constructor, reflectedClass,
                      SqNativeEntries::CallConstructor);
    if (!reflectedClass->m_ToString.m_Function.IsEmpty())
        AddEntry(vm, target, "_tostring", reflectedClass->m_ToString, SqNativeEntries::CallMethod, "x");
    sq_pushstring(vm, reflectedClass->GetName().c_str(), -1);
    AddClosure(vm, target, "_typeof", SqNativeEntries::TypeOf, 1, "x");
    PushPointer(vm, reflectedClass);
    AddClosure(vm, target, "_get", SqNativeEntries::ReadClassProperty, 1, "x.");
    PushPointer(vm, reflectedClass);
    AddClosure(vm, target, "_set", SqNativeEntries::WriteClassProperty, 1, "x..");
    for (const auto& method : reflectedClass->GetFunctions())
        AddEntry(vm, target, method->m_Function.GetName().c_str(), *method, SqNativeEntries::CallMethod);
}

bool DefineClass(CSqScripting* machine, HSQUIRRELVM vm, ReflectedClass* reflectedClass)
{
    uint32_t machineID = machine->GetID();
    ClassSlot* slot = FindSlot(reflectedClass, machineID);
    if (slot && slot->m_Class.IsSet())
        return true;
    bool hasBase = false;
    if (const ReflectedClass* parent = reflectedClass->GetParent())
    {
        bool pSqType = PushClass(vm, machineID, parent);
        if (!ZASSERT(pSqType))
            return false;
        hasBase = true;
    }
    if (SQ_FAILED(sq_newclass(vm, hasBase ? SQTrue : SQFalse)))
        return false;
    if (!slot)
    {
        void** data = reflectedClass->AddUserData(machineID, DeleteClassSlot);
        if (!data)
        {
            sq_pop(vm, 1);
            return false;
        }
        slot = new ClassSlot;
        *data = slot;
    }
    sq_settypetag(vm, -1, reflectedClass);
    slot->m_Class.Set(machine->GetLink(), vm, -1);
    machine->AddClass(reflectedClass);
    AddMembers(vm, sq_gettop(vm), reflectedClass);
    // Every resource shares the class: none may change it for the others.
    sq_sealclass(vm, -1);
    sq_pop(vm, 1);
    return true;
}
} // namespace

bool DefineClasses(CSqScripting* machine, const ReflectedNamespace& ns)
{
    HSQUIRRELVM vm = machine->GetVM();
    for (const auto& reflectedClass : ns.GetClasses())
    {
        if (!DefineClass(machine, vm, reflectedClass.get()))
            return false;
    }
    for (const auto& child : ns.GetNamespaces())
    {
        if (!DefineClasses(machine, *child))
            return false;
    }
    return true;
}

void ForgetClasses(CSqScripting* machine, const ReflectedNamespace& ns)
{
    for (const auto& reflectedClass : ns.GetClasses())
    {
        if (ClassSlot* slot = FindSlot(reflectedClass.get(), machine->GetID()))
            slot->m_Class.Reset();
    }
    for (const auto& child : ns.GetNamespaces())
        ForgetClasses(machine, *child);
}

bool PushClass(HSQUIRRELVM vm, uint32_t machineID, const ReflectedClass* reflectedClass)
{
    const ClassSlot* slot = FindSlot(reflectedClass, machineID);
    return slot && slot->m_Class.Push(vm);
}

void ExposeNamespace(CSqScripting* machine, HSQUIRRELVM vm, const ReflectedNamespace& ns, SQInteger table)
{
    if (table < 0)
        table = sq_gettop(vm) + table + 1;
    // A delegate of the environment's own: a script that changes it changes only its own tables.
    sq_newtable(vm);
    SQInteger delegate = sq_gettop(vm);
    PushPointer(vm, &ns);
    AddClosure(vm, delegate, "_get", SqNativeEntries::ReadNamespaceProperty, 1);
    PushPointer(vm, &ns);
    AddClosure(vm, delegate, "_set", SqNativeEntries::WriteNamespaceProperty, 1);
    sq_setdelegate(vm, table);
    for (const auto& function : ns.GetFunctions())
        AddEntry(vm, table, function->m_Function.GetName().c_str(), *function, SqNativeEntries::CallFunction);
    for (const auto& reflectedClass : ns.GetClasses())
    {
        sq_pushstring(vm, reflectedClass->GetName().c_str(), -1);
        bool pSqType = PushClass(vm, machine->GetID(), reflectedClass.get());
        if (!ZASSERT(pSqType))
        {
            sq_pop(vm, 1);
            continue;
        }
        sq_newslot(vm, table, SQFalse);
    }
    for (const auto& child : ns.GetNamespaces())
    {
        sq_pushstring(vm, child->GetName().c_str(), -1);
        sq_newtable(vm);
        ExposeNamespace(machine, vm, *child, -1);
        if (!child->GetAlternateName().empty())
        {
            sq_pushstring(vm, child->GetAlternateName().c_str(), -1);
            sq_push(vm, -2);
            sq_newslot(vm, table, SQFalse);
        }
        sq_newslot(vm, table, SQFalse);
    }
}
} // namespace SqClassObjects
} // namespace Zenthic3D
