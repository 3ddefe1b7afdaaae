// A mark on the players' map, at a place or on the element it is attached to. Made by the element
// manager's factory; its table owns it once registered.
#pragma once

#include <Multiplayer/CNetObject.h>

#include <Engine/Mathematics/CVector3D.h>

namespace Zenthic3D
{
class CGTAServerManager;

class CServerBlip : public CNetObject
{
public:
    // Flag bits 0 and 1 are the client's to read (an attached blip's creator sets them); bit 2 says the
    // blip shows an icon.
    static constexpr uint8_t FLAG_ATTACHED_0 = 0x01;
    static constexpr uint8_t FLAG_ATTACHED_1 = 0x02;
    static constexpr uint8_t FLAG_ICON = 0x04;
    static constexpr uint32_t DEFAULT_ICON_OR_COLOUR = 0x00FF00FF;

    explicit CServerBlip(CGTAServerManager* manager);

    // Create data: position, flags, size, icon or colour. Sync data: the position. An attached blip
    // follows its parent and ignores the position clients send.
    bool ReadCreatePacket(Stream* stream) override;
    bool ReadSyncPacket(Stream* stream) override;
    bool WriteCreatePacket(Stream* stream) override;
    bool WriteSyncPacket(Stream* stream) override;
    // The blip's own place; the parent's while it is attached to a placed element.
    bool SetPosition(const CVector3D& position) override;
    bool GetPosition(CVector3D& position) override;

    uint8_t GetBlipFlags() const { return m_BlipFlags; }
    void SetBlipFlags(uint8_t flags) { m_BlipFlags = flags; }
    uint8_t GetSize() const { return m_Size; }
    void SetSize(uint8_t size) { m_Size = size; }
    // The icon number with FLAG_ICON, else the colour.
    uint32_t GetIconOrColour() const { return m_IconOrColour; }
    void SetIconOrColour(uint32_t value) { m_IconOrColour = value; }

private:
    CVector3D m_Position;
    uint8_t m_BlipFlags = 1;
    uint8_t m_Size = 3;
    uint32_t m_IconOrColour = DEFAULT_ICON_OR_COLOUR;
};
} // namespace Zenthic3D
