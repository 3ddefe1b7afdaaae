#include <Server/Elements/CServerEntity.h>

#include <Server/Elements/CGTAServerManager.h>
#include <Server/Elements/ElementRecords.h>
#include <Server/Elements/ElementTypes.h>

#include <Multiplayer/GamePackets.h>

#include <cmath>

namespace Zenthic3D
{
namespace
{
constexpr float HALF_PI = 1.57079632679489661923f;
} // namespace

CServerEntity::CServerEntity(CGTAServerManager* manager) : CNetObject(manager)
{
    SetType(ELEMENT_ENTITY);
    SetFlags(NETOBJECT_FIND_SYNCER | NETOBJECT_SEND_SYNC | NETOBJECT_DISTANCE_STREAMING, true);
}

CGTAServerManager* CServerEntity::GetGameManager() const
{
    return static_cast<CGTAServerManager*>(GetManager());
}

bool CServerEntity::ReadEntityCreate(CBinaryReader& reader, tEntityCreate& fields)
{
    return reader.ReadInt32(fields.m_Model) && reader.ReadUInt8(fields.m_Interior) &&
           reader.ReadUInt8(fields.m_CreationType);
}

void CServerEntity::ApplyEntityCreate(const tEntityCreate& fields)
{
    m_Model = fields.m_Model;
    m_Interior = fields.m_Interior;
    m_CreationType = fields.m_CreationType;
}

bool CServerEntity::WriteEntityCreate(CBinaryWriter& writer) const
{
    return writer.WriteInt32(m_Model) && writer.WriteUInt8(m_Interior) && writer.WriteUInt8(m_CreationType);
}

bool CServerEntity::ReadCreatePacket(Stream* stream)
{
    if (!CNetObject::ReadCreatePacket(stream))
        return false;
    CBinaryReader reader(stream);
    tEntityCreate fields;
    if (!ReadEntityCreate(reader, fields))
        return false;
    ApplyEntityCreate(fields);
    return true;
}

bool CServerEntity::WriteCreatePacket(Stream* stream)
{
    CBinaryWriter writer(stream);
    return CNetObject::WriteCreatePacket(stream) && WriteEntityCreate(writer);
}

bool CServerEntity::ReadSyncPacket(Stream* stream)
{
    if (!CNetObject::ReadSyncPacket(stream))
        return false;
    CBinaryReader reader(stream);
    CMatrix4x4 matrix;
    if (!ReadMatrix(reader, matrix))
        return false;
    m_Matrix = matrix;
    return true;
}

bool CServerEntity::WriteSyncPacket(Stream* stream)
{
    CBinaryWriter writer(stream);
    return CNetObject::WriteSyncPacket(stream) && WriteMatrix(writer, m_Matrix);
}

bool CServerEntity::SetPosition(const CVector3D& position)
{
    m_Matrix.m[3][0] = position.x;
    m_Matrix.m[3][1] = position.y;
    m_Matrix.m[3][2] = position.z;
    return true;
}

bool CServerEntity::GetPosition(CVector3D& position)
{
    position = CVector3D(m_Matrix.m[3][0], m_Matrix.m[3][1], m_Matrix.m[3][2]);
    return true;
}

bool CServerEntity::SetRotation(const CVector3D& rotation)
{
    CVector3D position;
    CServerEntity::GetPosition(position);
    m_Matrix.SetRotate(rotation);
    CServerEntity::SetPosition(position);
    return true;
}

bool CServerEntity::GetRotation(CVector3D& rotation)
{
    // The rotation rows as a quaternion, taken from the largest diagonal so that no division comes near
    // zero. The rows are row vectors, so the off-diagonal pairs are the transposes of the usual ones.
    const float(&m)[4][4] = m_Matrix.m;
    float trace = m[0][0] + m[1][1] + m[2][2];
    float x, y, z, w;
    if (trace > 0.0f)
    {
        float s = 0.5f / std::sqrt(trace + 1.0f);
        w = 0.25f / s;
        x = (m[1][2] - m[2][1]) * s;
        y = (m[2][0] - m[0][2]) * s;
        z = (m[0][1] - m[1][0]) * s;
    }
    else if (m[0][0] > m[1][1] && m[0][0] > m[2][2])
    {
        float s = 2.0f * std::sqrt(1.0f + m[0][0] - m[1][1] - m[2][2]);
        w = (m[1][2] - m[2][1]) / s;
        x = 0.25f * s;
        y = (m[0][1] + m[1][0]) / s;
        z = (m[0][2] + m[2][0]) / s;
    }
    else if (m[1][1] > m[2][2])
    {
        float s = 2.0f * std::sqrt(1.0f + m[1][1] - m[0][0] - m[2][2]);
        w = (m[2][0] - m[0][2]) / s;
        x = (m[0][1] + m[1][0]) / s;
        y = 0.25f * s;
        z = (m[1][2] + m[2][1]) / s;
    }
    else
    {
        float s = 2.0f * std::sqrt(1.0f + m[2][2] - m[0][0] - m[1][1]);
        w = (m[0][1] - m[1][0]) / s;
        x = (m[0][2] + m[2][0]) / s;
        y = (m[1][2] + m[2][1]) / s;
        z = 0.25f * s;
    }
    rotation.x = std::atan2(2.0f * (w * x + y * z), 1.0f - 2.0f * (x * x + y * y));
    float sinY = 2.0f * (w * y - z * x);
    // Rounding can push a straight-up pitch past the sine's range.
    rotation.y = std::fabs(sinY) >= 1.0f ? std::copysign(HALF_PI, sinY) : std::asin(sinY);
    rotation.z = std::atan2(2.0f * (w * z + x * y), 1.0f - 2.0f * (y * y + z * z));
    return true;
}

void CServerEntity::SetHeadingMatrix(float heading, const CVector3D& position)
{
    float c = std::cos(heading), s = std::sin(heading);
    float(&m)[4][4] = m_Matrix.m;
    m[0][0] = c;
    m[0][1] = s;
    m[0][2] = 0.0f;
    m[0][3] = 0.0f;
    m[1][0] = -s;
    m[1][1] = c;
    m[1][2] = 0.0f;
    m[1][3] = 0.0f;
    m[2][0] = 0.0f;
    m[2][1] = 0.0f;
    m[2][2] = 1.0f;
    m[2][3] = 0.0f;
    m[3][0] = position.x;
    m[3][1] = position.y;
    m[3][2] = position.z;
    m[3][3] = 1.0f;
}

void CServerEntity::SetHeading(float heading)
{
    CVector3D position;
    CServerEntity::GetPosition(position);
    SetHeadingMatrix(heading, position);
}

float CServerEntity::GetHeading() const
{
    return std::atan2(m_Matrix.m[0][1], m_Matrix.m[0][0]);
}

void CServerEntity::SetModelIndex(int32_t model)
{
    m_Model = model;
    if (GetId() == INVALID_NETWORK_ID)
        return;
    tEntityModel record;
    record.m_NetworkId = GetId();
    record.m_Model = model;
    GetManager()->SendObjectRelatedPacket(NewGamePacket(record).Get(), this);
}

void CServerEntity::SetInterior(uint8_t interior)
{
    m_Interior = interior;
    if (GetId() == INVALID_NETWORK_ID)
        return;
    tEntityInterior record;
    record.m_NetworkId = GetId();
    record.m_Value = interior;
    GetManager()->SendObjectRelatedPacket(NewGamePacket(record).Get(), this);
}
} // namespace Zenthic3D
