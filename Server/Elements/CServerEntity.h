// A placed thing of the world with a model, an interior and a matrix: the base of peds, vehicles, objects
// and buildings. Made by the element manager's factory; its table owns it once registered.
#pragma once

#include <Multiplayer/CNetObject.h>

#include <Engine/Mathematics/CMatrix4x4.h>

#include <array>
#include <cstdint>

namespace Zenthic3D
{
class CBinaryReader;
class CBinaryWriter;
class CGTAServerManager;

// How a client made an element it hands to the server; only these two kinds are told apart.
enum eVehicleType : uint8_t
{
    VEHICLETYPE_TRAFFIC = 1,
    VEHICLETYPE_PARKED = 3,
};

class CServerEntity : public CNetObject
{
public:
    // The longest extension block a sync record may carry; a longer one is remembered by its length only.
    static constexpr size_t MAX_EXTENSION_SIZE = 1024;

    explicit CServerEntity(CGTAServerManager* manager);

    // Create data: the generic part, then model, interior and creation type. Sync data: the matrix.
    bool ReadCreatePacket(Stream* stream) override;
    bool ReadSyncPacket(Stream* stream) override;
    bool WriteCreatePacket(Stream* stream) override;
    bool WriteSyncPacket(Stream* stream) override;
    // The matrix's translation row.
    bool SetPosition(const CVector3D& position) override;
    bool GetPosition(CVector3D& position) override;
    // Euler angles in radians, applied about X, then Y, then Z; the position stays.
    bool SetRotation(const CVector3D& rotation) override;
    bool GetRotation(CVector3D& rotation) override;

    // A rotation about Z in radians; the position stays. Server copy only: no packet.
    virtual void SetHeading(float heading);
    virtual float GetHeading() const;
    // Tells the clients that have the element once it has an id.
    virtual void SetModelIndex(int32_t model);

    // The game's manager the element was made by.
    CGTAServerManager* GetGameManager() const;

    const CMatrix4x4& GetMatrix() const { return m_Matrix; }
    // Server copy only: clients get it with the next sync.
    void SetMatrix(const CMatrix4x4& matrix) { m_Matrix = matrix; }
    int32_t GetModelIndex() const { return m_Model; }
    uint8_t GetInterior() const { return m_Interior; }
    // Tells the clients that have the element once it has an id.
    void SetInterior(uint8_t interior);
    uint8_t GetCreationType() const { return m_CreationType; }
    void SetCreationType(uint8_t creationType) { m_CreationType = creationType; }
    // The number by which the creating client knows the element; -1 for the server's own elements.
    int32_t GetClientReference() const { return m_ClientReference; }
    void SetClientReference(int32_t reference) { m_ClientReference = reference; }
    // The block relayed by GTA IV ped sync; the length may exceed what is stored.
    uint64_t GetExtensionLength() const { return m_ExtensionLength; }

protected:
    // The entity's fields of the create data, read whole before any is applied.
    struct tEntityCreate
    {
        int32_t m_Model = -1;
        uint8_t m_Interior = 0;
        uint8_t m_CreationType = 0;
    };
    static bool ReadEntityCreate(CBinaryReader& reader, tEntityCreate& fields);
    void ApplyEntityCreate(const tEntityCreate& fields);
    bool WriteEntityCreate(CBinaryWriter& writer) const;
    // A heading rotation with the translation row (x, y, z, 1).
    void SetHeadingMatrix(float heading, const CVector3D& position);

    CMatrix4x4 m_Matrix;
    int32_t m_Model = -1;
    uint8_t m_Interior = 0;
    // Carried by ped sync only; other entities keep -1.
    int32_t m_PedState = -1;
    CVector3D m_PedVector;
    uint8_t m_CreationType = 0;
    int32_t m_ClientReference = -1;
    uint64_t m_ExtensionLength = 0;
    std::array<uint8_t, MAX_EXTENSION_SIZE> m_Extension{};

private:
};
} // namespace Zenthic3D
