// Raw image bytes. The server never decodes images; the bytes are kept as they are.
#pragma once

#include <Engine/CDataChunk.h>

namespace Zenthic3D
{
class CImageDataChunk : public CDataChunk
{
public:
    CImageDataChunk() : CDataChunk(CHUNK_IMAGEDATA) {}
};
} // namespace Zenthic3D
