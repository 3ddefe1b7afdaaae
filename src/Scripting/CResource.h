// One package of game-mode content: scripts in three languages, maps and files for clients, found as
// a folder or a TAR archive below "/resources" and described by its meta.xml.
#pragma once

#include <Engine/CArgumentMap.h>
#include <Engine/CBaseObject.h>
#include <Engine/CTARArchive.h>
#include <Engine/Weak.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zenthic3D
{
class CElementChunk;
class CResourceMgr;
class CScriptEnvironment;
class Stream;

class CResource : public CBaseObject
{
public:
    enum eScriptKind : uint32_t
    {
        SCRIPT_UNKNOWN = 0,
        SCRIPT_LUA = 1,
        SCRIPT_SQUIRREL = 2,
        SCRIPT_JAVASCRIPT = 3,
        SCRIPT_MAP = 4,
    };

    struct tScript
    {
        uint32_t m_Kind;
        std::string m_Path;
        std::vector<uint8_t> m_Content;
    };

    struct tClientFile
    {
        std::string m_Source;
        std::string m_Hash;
        uint64_t m_Size = 0;
        uint32_t m_Checksum = 0;
    };

    CResource(CResourceMgr* manager, const char* name);
    // Cleans up like a stop, without events or messages.
    ~CResource() override;

    const std::string& GetName() const { return m_Name; }
    bool IsRunning() const;
    bool IsStarting() const { return m_bStarting; }
    bool IsPrivileged() const { return m_bPrivileged; }
    void SetPrivileged(bool privileged) { m_bPrivileged = privileged; }
    const std::string& GetFolderPath() const { return m_FolderPath; }
    const std::string& GetArchivePath() const { return m_ArchivePath; }
    // A new scan tells where the resource is now; an empty path clears it.
    void SetPaths(const std::string& folderPath, const std::string& archivePath);
    void CloseArchive() { m_pArchive.reset(); }
    CArgumentMap& GetExports() { return m_Exports; }
    const std::vector<tScript>& GetServerScripts() const { return m_ServerScripts; }
    const std::vector<tScript>& GetClientScripts() const { return m_ClientScripts; }
    const std::vector<tClientFile>& GetClientFiles() const { return m_ClientFiles; }

    // Reads meta.xml; with `server` the client files are measured and copied to the web root.
    bool LoadMeta(bool server);
    virtual bool Start();
    bool Stop(bool restarting);
    bool Restart();

    // Makes the resource's files reachable: its folder, or its archive opened.
    bool LoadFileSystem();
    // Paths are the resource's own: ".." is refused, and so is whatever a symbolic link takes outside
    // its folder. A path starting with '/' reads (never writes) other resources' files below
    // "/resources". An archive resource writes nothing.
    Stream* OpenFile(const char* path, bool writable);
    Stream* CreateFile(const char* path);
    bool FileExists(const char* path, bool wantFile, bool wantDirectory);
    void ClearScripts();

private:
    bool LoadDependencies(const CElementChunk& meta);
    bool LoadScripts(const CElementChunk& meta, const char* element, bool isMap);
    bool LoadClientFiles(const CElementChunk& meta, bool server);
    bool ReadScript(tScript& script, const char* source);
    void PublishClientFiles();
    bool StartDependencies();
    void CreateEnvironments();
    bool RunScripts();
    void DestroyEnvironments();
    void RemoveHandlers();
    std::string JoinFolderPath(const char* path) const;
    // What meta.xml names lies inside the resource: absolute paths are refused.
    Stream* OpenOwnFile(const char* path);
    bool IsOwnFolderPath(const std::string& path) const;
    static bool IsSharedResourcePath(const char* path);

    CResourceMgr* m_pManager;
    std::string m_Name;
    // One per machine: Lua, JavaScript ("SpiderMonkey"), Squirrel.
    CScriptEnvironment* m_pEnvironments[3] = {};
    // Weak: a dependency dropped by a scan, or two resources depending on each other, must not keep
    // a resource alive.
    std::vector<Weak<CResource>> m_Dependencies;
    std::vector<tScript> m_ServerScripts;
    std::vector<tScript> m_ClientScripts;
    std::vector<tClientFile> m_ClientFiles;
    bool m_bStarting = false;
    bool m_bStopping = false;
    // Counts completed stops, so a start notices that its scripts stopped the resource.
    uint32_t m_StopCount = 0;
    bool m_bPrivileged = false;
    std::string m_FolderPath;
    std::string m_ArchivePath;
    std::unique_ptr<CTARArchive> m_pArchive;
    CArgumentMap m_Exports{8};
};
} // namespace Zenthic3D
