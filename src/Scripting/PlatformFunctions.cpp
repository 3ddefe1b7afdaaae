/*
 * Registers two script namespaces over the same three callbacks: "sdl" exposes platform and ticks
 * as properties and getModState as a function, while "platform" exposes all three as properties.
 * Only the tick count varies.
 */
#include <Scripting/PlatformFunctions.h>

#include <Engine/CNativeState.h>
#include <Engine/CScripting.h>
#include <Engine/OS.h>

#include <cstdint>

namespace Zenthic3D
{
namespace
{
bool GetPlatformName(CNativeState* state, int, void*)
{
    state->m_RVal.AddString("Linux");
    return true;
}

// A server has no keyboard, so no modifier is ever held.
bool GetModState(CNativeState* state, int, void*)
{
    state->m_RVal.AddNumber(static_cast<int32_t>(0));
    return true;
}

// Milliseconds of the engine clock, wrapping at 32 bits.
bool GetTicks(CNativeState* state, int, void*)
{
    // Cut to the low 32 bits and read as signed, so ticks turn negative after 2^31 ms, about 24.8
    // days, and wrap back to zero after 2^32 ms.
    state->m_RVal.AddNumber(static_cast<int32_t>(static_cast<uint32_t>(OS::GetMilliseconds())));
    return true;
}
} // namespace

void RegisterSDLFunctions(CScripting* scripting)
{
    ReflectedNamespace* sdl = scripting->m_Global.AddNamespace("sdl");
    // Properties here receive no user data, which none of these callbacks read.
    sdl->AddProperty(nullptr, "platform", ARGUMENT_STRING, GetPlatformName);
    sdl->RegisterFunction("getModState", "", GetModState);
    sdl->AddProperty(nullptr, "ticks", ARGUMENT_INTEGER, GetTicks);

    ReflectedNamespace* platform = scripting->m_Global.AddNamespace("platform");
    platform->AddProperty(nullptr, "name", ARGUMENT_STRING, GetPlatformName);
    platform->AddProperty(nullptr, "modState", ARGUMENT_INTEGER, GetModState);
    platform->AddProperty(nullptr, "ticks", ARGUMENT_INTEGER, GetTicks);
}
} // namespace Zenthic3D
