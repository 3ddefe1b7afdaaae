#include "ResourceCycle.h"

using namespace Zenthic3D;

ResourceCycle::ResourceCycle() = default;

ResourceCycle::~ResourceCycle()
{
    m_Manager.ClearAllResources();
}

CResource* ResourceCycle::Load(const char* language, const char* fileName, const std::string& script)
{
    m_Files.Write("resources/cycle/meta.xml", std::string("<meta><script src=\"") + fileName +
                                                  "\" type=\"server\" language=\"" + language +
                                                  "\"/></meta>");
    m_Files.Write(std::string("resources/cycle/") + fileName, script);
    m_Manager.RefreshResources(false);
    m_pResource = m_Manager.FindResourceByName("cycle");
    return m_pResource;
}

bool ResourceCycle::Run(int count)
{
    for (int i = 0; i < count; ++i)
    {
        if (!m_pResource || !m_pResource->Start() || !m_pResource->Stop(false))
            return false;
    }
    return true;
}

std::vector<long> ResourceCycle::MeasureWindows(int windows, int count, const std::function<void()>& settle,
                                                const std::function<long()>& measure)
{
    std::vector<long> levels{measure()};
    for (int window = 0; window < windows; ++window)
    {
        if (!Run(count))
            return {};
        settle();
        levels.push_back(measure());
    }
    return levels;
}

int ResourceCycle::CountRisesAbove(const std::vector<long>& levels, long limit)
{
    int count = 0;
    for (size_t window = 1; window < levels.size(); ++window)
        count += levels[window] - levels[window - 1] > limit ? 1 : 0;
    return count;
}

std::string ResourceCycle::Describe(const std::vector<long>& levels)
{
    std::string text;
    for (long level : levels)
        text += (text.empty() ? "" : ", ") + std::to_string(level);
    return text;
}
