// The pieces every element record shares: vectors as three floats and matrices as sixteen, row by row.
#pragma once

#include <Engine/CBinaryReader.h>
#include <Engine/CBinaryWriter.h>
#include <Engine/Mathematics/CMatrix4x4.h>
#include <Engine/Mathematics/CVector3D.h>

namespace Zenthic3D
{
inline bool ReadVector(CBinaryReader& reader, CVector3D& vector)
{
    return reader.ReadSingle(vector.x) && reader.ReadSingle(vector.y) && reader.ReadSingle(vector.z);
}

inline bool WriteVector(CBinaryWriter& writer, const CVector3D& vector)
{
    return writer.WriteSingle(vector.x) && writer.WriteSingle(vector.y) && writer.WriteSingle(vector.z);
}

inline bool ReadMatrix(CBinaryReader& reader, CMatrix4x4& matrix)
{
    return reader.ReadBytes(matrix.GetElements(), sizeof(matrix.m));
}

inline bool WriteMatrix(CBinaryWriter& writer, const CMatrix4x4& matrix)
{
    return writer.WriteBytes(matrix.GetElements(), sizeof(matrix.m));
}
} // namespace Zenthic3D
