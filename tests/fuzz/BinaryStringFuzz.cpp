// Untrusted packet bytes: strings, argument lists and maps read from the same data.
#include <Engine/CArgumentArray.h>
#include <Engine/CArgumentMap.h>
#include <Engine/CBinaryReader.h>
#include <Engine/CMemoryStream.h>
#include <Engine/CUnlimitedStream.h>
#include <Engine/Strong.h>
#include <Engine/ZenthicAssert.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace Zenthic3D;

namespace
{
// Whatever was read must write back to exactly the size it reports.
void CheckRoundTrip(const CArgument& value)
{
    size_t size = 0;
    if (!value.GetSize(size))
        return;
    Strong<CUnlimitedStream> out(new CUnlimitedStream());
    if (!value.Write(out.Get()) || static_cast<size_t>(out->GetLength()) != size)
        abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    g_bAsserts = false;
    // The array and map warnings would flood the output.
    static bool quiet = freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;

    {
        Strong<Stream> stream(new CMemoryStream(data, size));
        CBinaryReader reader(stream.Get());
        size_t length;
        while (char* text = reader.ReadString(&length))
        {
            if (text[length] != '\0')
                abort();
            free(text);
        }
    }
    {
        Strong<Stream> stream(new CMemoryStream(data, size));
        Strong<CArgumentArray> array(new CArgumentArray());
        if (array->Read(stream.Get()))
            CheckRoundTrip(*array);
    }
    {
        Strong<Stream> stream(new CMemoryStream(data, size));
        Strong<CArgumentMap> map(new CArgumentMap());
        if (map->Read(stream.Get()))
            CheckRoundTrip(*map);
    }
    return 0;
}
