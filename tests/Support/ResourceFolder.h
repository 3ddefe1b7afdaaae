// A fresh temporary folder serving "/resources" and "/htdocs" of the engine's file system, so that
// resource code reads and writes only there. Needs the engine context to exist.
#pragma once

#include <string>

class ResourceFolder
{
public:
    ResourceFolder();
    ~ResourceFolder();
    ResourceFolder(const ResourceFolder&) = delete;
    ResourceFolder& operator=(const ResourceFolder&) = delete;

    const std::string& GetPath() const { return m_Path; }
    // Paths are relative to the folder ("resources/name/meta.xml").
    void Write(const std::string& path, const std::string& contents) const;
    std::string Read(const std::string& path) const;

private:
    std::string m_Path;
};
