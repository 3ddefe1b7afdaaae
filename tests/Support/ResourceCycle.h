// One server-side resource "cycle" with a single script, in a temporary resource folder, started and
// stopped many times to show that nothing a round makes is kept. The caller creates its script machine
// on GetManager() after this object, so that the machine goes first.
#pragma once

#include "ResourceFolder.h"

#include <Scripting/CResourceMgr.h>

#include <Engine/Context.h>

#include <functional>
#include <string>
#include <vector>

class ResourceCycle
{
public:
    ResourceCycle();
    ~ResourceCycle();

    Zenthic3D::CResourceMgr& GetManager() { return m_Manager; }
    // Writes the resource and scans for it; null when it did not load.
    Zenthic3D::CResource* Load(const char* language, const char* fileName, const std::string& script);
    // Starts and stops the resource `count` times; false at the first failure.
    bool Run(int count);
    // Runs `windows` windows of `count` rounds, each followed by `settle`, and returns what
    // `measure` gave before the first window and after each (empty after a failed round). A leak
    // raises every window; a one-time step (an allocator cache, a table resizing) lands in one and
    // a collector's swings go both ways, so tests never judge a single window alone.
    std::vector<long> MeasureWindows(int windows, int count, const std::function<void()>& settle,
                                     const std::function<long()>& measure);
    // How many windows raised the level by more than `limit`.
    static int CountRisesAbove(const std::vector<long>& levels, long limit);
    // The levels as text, for failure messages.
    static std::string Describe(const std::vector<long>& levels);

private:
    class CServerSideResourceMgr : public Zenthic3D::CResourceMgr
    {
    public:
        CServerSideResourceMgr() { SetServer(true); }
    };

    Zenthic3D::Context m_Context;
    ResourceFolder m_Files;
    CServerSideResourceMgr m_Manager;
    Zenthic3D::CResource* m_pResource = nullptr;
};
