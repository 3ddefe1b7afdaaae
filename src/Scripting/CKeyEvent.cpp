/*
 * Encodes and decodes a client's key report and exposes the resulting KeyEvent to scripts. Read
 * and Write use the same field order, so data written by Write reads back as the same Data.
 * RegisterClass adds preventDefault, isDefaultPrevented and one read-only property per field. Each
 * of these is served by a GetValue instance that calls a getter on the checked this object.
 */
#include <Scripting/CKeyEvent.h>

#include <Engine/CArgument.h>
#include <Engine/CBinaryReader.h>
#include <Engine/CBinaryWriter.h>
#include <Engine/CNativeState.h>
#include <Engine/ReflectedNamespace.h>

namespace Zenthic3D
{
namespace
{
// Overload chosen by the getter's return type: bool getters give script booleans.
void AddResult(CReturnValue& result, bool value)
{
    result.AddBoolean(value);
}

// int32_t getters, including the widened 16-bit modifiers, give numbers.
void AddResult(CReturnValue& result, int32_t value)
{
    result.AddNumber(value);
}

// The accessors receive the class itself as their user data.
template <auto Getter> bool GetValue(CNativeState* state, int, void* userData)
{
    CKeyEvent* event;
    // GetThis fails, and false goes back to the script layer, when this is not an instance of the
    // class.
    if (!state->GetThis(static_cast<ReflectedClass*>(userData), event))
        return false;
    // Getter is a member-function pointer fixed at compile time, so each property has its own
    // instance.
    AddResult(state->m_RVal, (event->*Getter)());
    return true;
}

bool PreventKeyDefault(CNativeState* state, int, void* userData)
{
    CKeyEvent* event;
    if (!state->GetThis(static_cast<ReflectedClass*>(userData), event))
        return false;
    // Only sets a flag that IsDefaultPrevented later reports.
    event->PreventDefault();
    return true;
}
} // namespace

CKeyEvent::CKeyEvent(ReflectedClass* reflectedClass, const Data& data) : m_Data(data)
{
    // Scripts see the object as an instance of the registered class.
    SetReflectedClass(reflectedClass);
}

bool CKeyEvent::Read(Stream* payload, Data& data)
{
    CBinaryReader reader(payload);
    uint8_t flags;
    // Stops at the first field that cannot be read; the fields read before it stay in data.
    if (!reader.ReadUInt8(flags) || !reader.ReadInt32(data.m_ScanCode) || !reader.ReadInt32(data.m_KeyCode) ||
        !reader.ReadUInt16(data.m_Modifiers) || !reader.ReadInt32(data.m_Repeat))
        return false;
    // Only bit 0 of flags is used, and the other bits are ignored.
    data.m_bDown = (flags & 1) != 0;
    return true;
}

bool CKeyEvent::Write(Stream* payload, const Data& data)
{
    CBinaryWriter writer(payload);
    // The down flag is written as 1 or 0, which matches Read's bit-0 test.
    return writer.WriteUInt8(data.m_bDown ? 1 : 0) && writer.WriteInt32(data.m_ScanCode) &&
           writer.WriteInt32(data.m_KeyCode) && writer.WriteUInt16(data.m_Modifiers) &&
           writer.WriteInt32(data.m_Repeat);
}

ReflectedClass* CKeyEvent::RegisterClass(ReflectedNamespace& ns)
{
    ReflectedClass* c = ns.NewClass("KeyEvent");
    // Each function gets the class as user data, so GetThis can check the receiver.
    c->RegisterFunction("preventDefault", "t", PreventKeyDefault, c);
    c->RegisterFunction("isDefaultPrevented", "t", GetValue<&CKeyEvent::IsDefaultPrevented>, c);
    c->AddProperty(c, "keyCode", ARGUMENT_INTEGER, GetValue<&CKeyEvent::GetKeyCode>);
    c->AddProperty(c, "scanCode", ARGUMENT_INTEGER, GetValue<&CKeyEvent::GetScanCode>);
    c->AddProperty(c, "mod", ARGUMENT_INTEGER, GetValue<&CKeyEvent::GetModifiers>);
    c->AddProperty(c, "repeat", ARGUMENT_INTEGER, GetValue<&CKeyEvent::GetRepeat>);
    c->AddProperty(c, "down", ARGUMENT_BOOLEAN, GetValue<&CKeyEvent::IsDown>);
    return c;
}
} // namespace Zenthic3D
