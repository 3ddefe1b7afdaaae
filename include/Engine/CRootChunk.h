// The invisible root that holds a document's top-level chunk while it is loaded.
#pragma once

#include <Engine/CChunk.h>

namespace Zenthic3D
{
class CRootChunk : public CChunk
{
public:
    CRootChunk() : CChunk(0) {}
};
} // namespace Zenthic3D
