// Untrusted documents: any bytes must load to a tree or to nothing, never read out of bounds.
#include <Engine/CElementChunk.h>
#include <Engine/CMemoryStream.h>
#include <Engine/Strong.h>
#include <Engine/ZenthicAssert.h>

#include <cstddef>
#include <cstdint>
#include <memory>

using namespace Zenthic3D;

namespace
{
size_t Walk(const CChunk* chunk)
{
    size_t total = chunk->GetName().size();
    if (auto* element = dynamic_cast<const CElementChunk*>(chunk))
    {
        size_t length = 0;
        element->GetValue(&length);
        total += length;
        for (const auto& entry : element->GetAttributes())
            if (element->Attribute(entry.first.c_str(), &length))
                total += length;
        element->FindChunk(0, "resource");
    }
    for (size_t index = 0; index < chunk->GetChildCount(); ++index)
        total += Walk(chunk->GetChild(index));
    return total;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    g_bAsserts = false;
    Strong<Stream> stream(new CMemoryStream(data, size));
    std::unique_ptr<CElementChunk> document(CElementChunk::Load(stream.Get()));
    if (document)
        Walk(document.get());
    return 0;
}
