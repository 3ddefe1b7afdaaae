// What a client reported about one key: handed to every bind the key matches.
#pragma once

#include <Engine/CBaseObject.h>

#include <cstdint>

namespace Zenthic3D
{
class ReflectedClass;
class ReflectedNamespace;
class Stream;

class CKeyEvent : public CBaseObject
{
public:
    struct Data
    {
        int32_t m_ScanCode = 0;
        int32_t m_KeyCode = 0;
        uint16_t m_Modifiers = 0;
        int32_t m_Repeat = 0;
        bool m_bDown = false;
    };

    CKeyEvent(ReflectedClass* reflectedClass, const Data& data);

    // The client's report: flags (bit 0 set while the key is down), scan code, key code, modifier
    // state and repeat count, little-endian; false when the data ends early.
    static bool Read(Stream* payload, Data& data);
    // The same report as a game client sends it.
    static bool Write(Stream* payload, const Data& data);
    // Adds the "KeyEvent" class with its methods and read-only properties.
    static ReflectedClass* RegisterClass(ReflectedNamespace& ns);

    int32_t GetScanCode() const { return m_Data.m_ScanCode; }
    int32_t GetKeyCode() const { return m_Data.m_KeyCode; }
    int32_t GetModifiers() const { return m_Data.m_Modifiers; }
    int32_t GetRepeat() const { return m_Data.m_Repeat; }
    bool IsDown() const { return m_Data.m_bDown; }

    void PreventDefault() { m_bPrevented = true; }
    bool IsDefaultPrevented() const { return m_bPrevented; }

private:
    Data m_Data;
    bool m_bPrevented = false;
};
} // namespace Zenthic3D
