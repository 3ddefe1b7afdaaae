// Texture description. The server never loads textures, so the description stays opaque bytes.
#pragma once

#include <Engine/CDataChunk.h>

namespace Zenthic3D
{
class CTextureChunk : public CDataChunk
{
public:
    CTextureChunk() : CDataChunk(CHUNK_TEXTURE) {}
};
} // namespace Zenthic3D
