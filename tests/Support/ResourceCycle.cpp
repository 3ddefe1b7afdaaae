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
