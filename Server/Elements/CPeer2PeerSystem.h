// The adoption of vehicles and peds that a client made by itself: the server registers them as its own
// elements, simulated by that client, and answers with their network ids. Switched on by the game setting
// "synclocalentities". A member of the game's element manager; it keeps nothing but the manager.
#pragma once

#include <Server/Elements/ElementTypes.h>

#include <cstdint>

namespace Zenthic3D
{
class CGTAServerManager;
class CNetMachine;
class CServerEntity;
class Stream;

class CPeer2PeerSystem
{
public:
    // Closer than this to any entity, a vehicle the game placed by itself is refused.
    static constexpr float MIN_DISTANCE_TO_ENTITIES = 10.0f;

    explicit CPeer2PeerSystem(CGTAServerManager* manager) : m_pManager(manager) {}

    bool IsEnabled() const;
    // A client's vehicle (packet 111) or ped (packet 116); other types are left alone.
    void Process(CNetMachine* sender, uint32_t type, Stream* payload);

private:
    template <class TRecord> void Adopt(CNetMachine* sender, eElementType type, Stream* payload);
    // Whether the element stands closer than the minimum distance to a registered entity.
    bool IsCrowded(CServerEntity* element) const;
    void Answer(CNetMachine* sender, eElementType type, int32_t reference, uint64_t token, int32_t networkId);

    CGTAServerManager* m_pManager;
};
} // namespace Zenthic3D
