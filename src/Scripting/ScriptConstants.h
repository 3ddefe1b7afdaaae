// The constants the script services give every script environment: key states, SDL 2 scan codes,
// key codes and modifiers, seek origins, log levels and the named colours.
#pragma once

#include <Engine/CDefineHandlers.h>

// Appends the constants in a fixed order; the colours are unsigned, everything else signed.
void DefineScriptConstants(Zenthic3D::CDefineHandlers* defines);
