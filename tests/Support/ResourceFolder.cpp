#include "ResourceFolder.h"

#include <Engine/CFileSystem.h>
#include <Engine/CMountedPath.h>
#include <Engine/Context.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <stdlib.h>

namespace fs = std::filesystem;
using namespace Zenthic3D;

ResourceFolder::ResourceFolder()
{
    char pattern[] = "/tmp/vorn-resources-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    m_Path = pattern;
    CFileSystem* fileSystem = GGlobal::m_pContext->GetFileSystem();
    for (const char* mountPoint : {"resources", "htdocs"})
    {
        fs::create_directories(m_Path + "/" + mountPoint);
        fileSystem->Mount(new CMountedPath((m_Path + "/" + mountPoint).c_str()), mountPoint, true);
    }
}

ResourceFolder::~ResourceFolder()
{
    std::error_code ignored;
    fs::remove_all(m_Path, ignored);
}

void ResourceFolder::Write(const std::string& path, const std::string& contents) const
{
    fs::path full = fs::path(m_Path) / path;
    fs::create_directories(full.parent_path());
    std::ofstream(full, std::ios::binary) << contents;
}

std::string ResourceFolder::Read(const std::string& path) const
{
    std::ifstream file(fs::path(m_Path) / path, std::ios::binary);
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
}
