// Untrusted element data: the same bytes read as the create data and as the sync data of every element
// type, in both game variants, into live registered elements. Whatever an element accepts it must write
// back without failing, and reading must never go past the bytes it was given.
#include <Server/CGTAServer.h>
#include <Server/Elements/ElementTypes.h>

#include <Engine/CMemoryStream.h>
#include <Engine/CUnlimitedStream.h>
#include <Engine/Context.h>
#include <Engine/Strong.h>
#include <Engine/ZenthicAssert.h>

#include <cstdio>

using namespace Zenthic3D;

namespace
{
void Fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    __builtin_trap();
}

const eElementType TYPES[] = {ELEMENT_PED,   ELEMENT_PLAYER, ELEMENT_VEHICLE,
                              ELEMENT_TRAIN, ELEMENT_OBJECT, ELEMENT_BUILDING,
                              ELEMENT_BLIP,  ELEMENT_PICKUP, ELEMENT_MARKER};

void ReadAs(CGTAServerManager& manager, eElementType type, bool (CNetObject::*read)(Stream*),
            const uint8_t* data, size_t size)
{
    Strong<CNetObject> element(manager.Create(static_cast<int32_t>(type)));
    manager.RegisterNetObject(element.Get());
    Strong<CMemoryStream> stream(new CMemoryStream(data, size));
    if ((element.Get()->*read)(stream.Get()) && stream->Tell() > static_cast<int64_t>(size))
        Fail("a reader went past its bytes");
    Strong<CUnlimitedStream> written(new CUnlimitedStream());
    if (!element->WriteCreatePacket(written.Get()) || !element->WriteSyncPacket(written.Get()))
        Fail("an element could not write what it accepted");
    manager.DestroyObject(element.Get(), true, true);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    g_bAsserts = false;
    static bool quiet = freopen("/dev/null", "w", stdout) != nullptr;
    static Context* context = new Context();
    static CGTAServer* server = new CGTAServer();
    (void)quiet;
    (void)context;
    if (size == 0)
        return 0;
    // The first byte picks the game: GTA IV records differ.
    server->GetSettings().m_GameNumber = data[0] & 1 ? CGTAServerManager::GAME_GTA_IV : 1;
    for (eElementType type : TYPES)
    {
        ReadAs(server->GetManager(), type, &CNetObject::ReadCreatePacket, data + 1, size - 1);
        ReadAs(server->GetManager(), type, &CNetObject::ReadSyncPacket, data + 1, size - 1);
    }
    return 0;
}
