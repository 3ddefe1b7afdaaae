/*
 * Loads a resource's meta.xml into lists of dependencies, scripts and client files. It starts the
 * resource by starting its dependencies, creating one script environment per available machine,
 * and running its map and script files. It stops the resource by firing the stop event and
 * removing everything registered under it. A resource counts as running while any environment
 * exists, and m_bStarting, m_bStopping and m_StopCount guard against re-entry and against a script
 * stopping the resource mid-start. Files come from the resource's folder or from a TAR archive
 * that LoadFileSystem opens on first use. OpenFile, CreateFile and FileExists confine every path
 * to the resource's own files or the shared resources folder.
 */
#include <Scripting/CResource.h>
#include <Scripting/CResourceMgr.h>

#include <Engine/CElementChunk.h>
#include <Engine/CFileSystem.h>
#include <Engine/CMemoryStream.h>
#include <Engine/CRC32Hash.h>
#include <Engine/CSHA256.h>
#include <Engine/CScriptEnvironment.h>
#include <Engine/CScriptingVM.h>
#include <Engine/Context.h>
#include <Engine/Strong.h>

#include <cctype>
#include <cstring>
#include <strings.h>

namespace Zenthic3D
{
namespace
{
// Copy buffer size for CopyBlocks (1 MiB), so a 3 MiB file takes three full reads and a final
// zero-length read.
constexpr size_t COPY_BLOCK = 1048576;
// Client file sources are cut to this many characters before hashing and publishing.
constexpr size_t MAX_SOURCE_PATH = 255;
// The one folder outside its own whose files a resource may read, by absolute path.
const char* const RESOURCES_FOLDER = "resources";
// IsSharedResourcePath passes this to IsWithin as the root a shared path must stay inside.
const char* const SHARED_FOLDER = "/resources";
// Environment slots, in the order they are made and destroyed.
const char* const MACHINE_NAMES[] = {"Lua", "SpiderMonkey", "Squirrel"};
constexpr size_t LUA_ENVIRONMENT = 0;
constexpr size_t SQUIRREL_ENVIRONMENT = 2;
// Slot 1 holds the SpiderMonkey machine, which runs JavaScript scripts.
constexpr size_t JAVASCRIPT_ENVIRONMENT = 1;
// One past the last slot: RunScripts uses it for a script of unknown language, and LanguageName
// maps it to a generic phrase.
constexpr size_t NO_ENVIRONMENT = 3;

const char* LanguageName(size_t slot)
{
    static const char* const NAMES[] = {"Lua", "JavaScript", "Squirrel", "its language"};
    // NAMES follows the slot numbering, so slot must be at most NO_ENVIRONMENT.
    return NAMES[slot];
}

CFileSystem* GetFileSystem()
{
    return GGlobal::m_pContext->GetFileSystem();
}

// Calls `visit` for every child element of `parent` with that name (letter case ignored), in order.
template <class Visit> bool ForEachElement(const CElementChunk& parent, const char* name, Visit&& visit)
{
    // Children that are not elements and elements with other names are passed over; returns false
    // as soon as visit returns false, skipping the elements that remain.
    for (size_t index = 0; index < parent.GetChildCount(); ++index)
    {
        auto* element = dynamic_cast<const CElementChunk*>(parent.GetChild(index));
        if (element && element->GetType() == CHUNK_ELEMENT &&
            strcasecmp(element->GetName().c_str(), name) == 0 && !visit(*element))
            return false;
    }
    return true;
}

bool IsSide(const char* type)
{
    // Only the two side names pass, letter case ignored.
    return strcasecmp(type, "server") == 0 || strcasecmp(type, "client") == 0;
}

uint32_t GetScriptKind(const char* language)
{
    // An unknown language does not fail here: it yields SCRIPT_UNKNOWN, and RunScripts then
    // refuses the script.
    if (strcasecmp(language, "lua") == 0)
        return CResource::SCRIPT_LUA;
    if (strcasecmp(language, "squirrel") == 0)
        return CResource::SCRIPT_SQUIRREL;
    if (strcasecmp(language, "javascript") == 0)
        return CResource::SCRIPT_JAVASCRIPT;
    return CResource::SCRIPT_UNKNOWN;
}

// The SHA-256 of the lower-cased source path, as clients name the file.
std::string HashSourcePath(const std::string& source)
{
    // Lower-casing first gives "Img/A.png" and "img/a.png" the same hash, so both name one
    // published file.
    std::string lowered = source;
    for (char& c : lowered)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    CSHA256 digest;
    digest.Add(lowered.data(), lowered.size());
    digest.Finish();
    return digest.GetText();
}

bool HasParentReference(const char* path)
{
    // Any ".." anywhere counts, so a name such as "a..b" is refused as well.
    return strstr(path, "..") != nullptr;
}

// Copies the rest of `from` into `to` (when given) in large blocks, adding it to the checksum.
uint64_t CopyBlocks(Stream* from, Stream* to, CRC32Hash* checksum)
{
    std::vector<uint8_t> block(COPY_BLOCK);
    uint64_t total = 0;
    // The loop ends when Read returns 0.
    for (size_t read; (read = from->Read(block.data(), block.size())) > 0; total += read)
    {
        if (checksum)
            checksum->Add(block.data(), read);
        // A short write stops the copy, and because break skips the loop's increment, that block
        // is left out of the returned total.
        if (to && to->Write(block.data(), read) != read)
            break;
    }
    return total;
}
} // namespace

CResource::CResource(CResourceMgr* manager, const char* name) : m_pManager(manager), m_Name(name)
{
    // Every resource object is shown to scripts under the manager's resource class.
    SetReflectedClass(manager->GetResourceClass());
}

CResource::~CResource()
{
    // Teardown order: drop the loaded script text, remove handlers of any resource that are bound
    // to this resource as their source, then the manager's objects, then this resource's own
    // handlers, and last the environments.
    ClearScripts();
    m_pManager->GetEventHandlers().RemoveHandlersWithSource(this, nullptr);
    m_pManager->RemoveThingsAssociatedWithResource(this);
    RemoveHandlers();
    DestroyEnvironments();
}

bool CResource::IsRunning() const
{
    for (CScriptEnvironment* environment : m_pEnvironments)
    {
        if (environment)
            return true;
    }
    return false;
}

void CResource::SetPaths(const std::string& folderPath, const std::string& archivePath)
{
    m_FolderPath = folderPath;
    m_ArchivePath = archivePath;
}

bool CResource::LoadMeta(bool server)
{
    // OpenFile runs LoadFileSystem first, so meta.xml comes from the archive or from the
    // resource's folder.
    Strong<Stream> file(OpenFile("meta.xml", false));
    if (!file)
    {
        GLogMessage(LOG_ERROR, "unable to load meta.xml in resource %s!", m_Name.c_str());
        return false;
    }
    std::unique_ptr<CElementChunk> meta(CElementChunk::Load(file.Get()));
    // Dependencies are resolved before the old lists are cleared, so a missing dependency leaves
    // the earlier scripts and files in place.
    if (!meta || !LoadDependencies(*meta))
        return false;
    ClearScripts();
    m_ClientFiles.clear();
    // Map elements are read before script elements, so in each side's list every map comes before
    // every script and RunScripts runs them in that order. A failure partway leaves the lists
    // partly filled.
    if (!LoadScripts(*meta, "map", true) || !LoadScripts(*meta, "script", false) ||
        !LoadClientFiles(*meta, server))
        return false;
    // Only a server copies the client files into the web folder; a client just records their names
    // and hashes.
    if (server)
        PublishClientFiles();
    return true;
}

bool CResource::LoadDependencies(const CElementChunk& meta)
{
    // A missing src or an unknown resource name ends the load at that element, and the
    // dependencies found before it stay in the list.
    m_Dependencies.clear();
    return ForEachElement(meta, "dependency",
                          [this](const CElementChunk& element)
                          {
                              const char* source = element.Attribute("src");
                              CResource* dependency =
                                  source ? m_pManager->FindResourceByName(source) : nullptr;
                              if (!dependency)
                              {
                                  GLogMessage(LOG_WARNING, "Unable to find dependency %s for resource %s!",
                                              source ? source : "", m_Name.c_str());
                                  return false;
                              }
                              m_Dependencies.emplace_back(dependency);
                              return true;
                          });
}

bool CResource::LoadScripts(const CElementChunk& meta, const char* elementName, bool isMap)
{
    return ForEachElement(
        meta, elementName,
        [&](const CElementChunk& element)
        {
            const char* source = element.Attribute("src");
            const char* type = element.Attribute("type");
            // Maps carry no language attribute, and the empty string keeps the missing-attribute
            // check below from firing for them.
            const char* language = isMap ? "" : element.Attribute("language");
            if (!source || !type || !language)
            {
                // For example, with src and type present but no language, the message names
                // "language".
                const char* missing = !source ? "src" : !type ? "type" : "language";
                GLogMessage(LOG_ERROR, "%s attribute missing on %s element in resource %s!", missing,
                            elementName, m_Name.c_str());
                return false;
            }
            if (!IsSide(type))
            {
                GLogMessage(LOG_ERROR, "invalid type in resource %s!", m_Name.c_str());
                return false;
            }
            // The kind is SCRIPT_MAP for maps and is otherwise taken from the language; path and
            // content are filled in below.
            tScript script{isMap ? static_cast<uint32_t>(SCRIPT_MAP) : GetScriptKind(language), "", {}};
            // OpenOwnFile refuses absolute paths, so scripts can only come from the resource
            // itself.
            Strong<Stream> file(OpenOwnFile(source));
            if (!file)
            {
                GLogMessage(LOG_ERROR, "unable to load %s %s in resource %s!", isMap ? "map" : "script",
                            source, m_Name.c_str());
                return false;
            }
            // For folder "res/race" and src "main.lua" the path becomes "res/race/main.lua", while
            // archive resources keep src alone; DoFile later receives this path.
            script.m_Path = m_FolderPath.empty() ? std::string(source) : m_FolderPath + "/" + source;
            // A negative length counts as 0, and the whole file must then arrive in a single Read
            // call.
            script.m_Content.resize(static_cast<size_t>(std::max<int64_t>(file->GetLength(), 0)));
            if (file->Read(script.m_Content.data(), script.m_Content.size()) != script.m_Content.size())
            {
                GLogMessage(LOG_ERROR, "unable to read script %s in resource %s!", source, m_Name.c_str());
                return false;
            }
            // IsSide already allowed only server or client, so any type other than server goes to
            // the client list.
            bool serverSide = strcasecmp(type, "server") == 0;
            (serverSide ? m_ServerScripts : m_ClientScripts).push_back(std::move(script));
            return true;
        });
}

bool CResource::LoadClientFiles(const CElementChunk& meta, bool server)
{
    return ForEachElement(
        meta, "file",
        [&](const CElementChunk& element)
        {
            const char* source = element.Attribute("src");
            const char* type = element.Attribute("type");
            if (!source || !type)
            {
                GLogMessage(LOG_ERROR, "src or type attribute missing on file element in resource %s!",
                            m_Name.c_str());
                return false;
            }
            // The file is opened before the type is checked, so a missing file is reported even
            // when its type is wrong too.
            Strong<Stream> file(OpenOwnFile(source));
            if (!file)
            {
                GLogMessage(LOG_ERROR, "unable to load file %s in resource %s!", source, m_Name.c_str());
                return false;
            }
            if (strcasecmp(type, "client") != 0)
            {
                GLogMessage(LOG_ERROR, "invalid type in resource %s!", m_Name.c_str());
                return false;
            }
            tClientFile clientFile;
            // A source longer than MAX_SOURCE_PATH is cut at 255 characters, and both the hash and
            // the later publish use the cut name.
            clientFile.m_Source.assign(source, strnlen(source, MAX_SOURCE_PATH));
            clientFile.m_Hash = HashSourcePath(clientFile.m_Source);
            if (server)
            {
                // Only a server measures the file: its size from GetLength, and a CRC-32 over all
                // of its bytes read through CopyBlocks with no target.
                clientFile.m_Size = static_cast<uint64_t>(std::max<int64_t>(file->GetLength(), 0));
                CRC32Hash checksum;
                CopyBlocks(file.Get(), nullptr, &checksum);
                clientFile.m_Checksum = checksum.GetValue();
            }
            m_ClientFiles.push_back(std::move(clientFile));
            return true;
        });
}

void CResource::PublishClientFiles()
{
    for (const tClientFile& clientFile : m_ClientFiles)
    {
        // Each file is published under the resource name and its hash; a file that cannot be
        // opened or created is skipped without a message.
        std::string target = "/htdocs/resources/" + m_Name + "/" + clientFile.m_Hash;
        Strong<Stream> from(OpenFile(clientFile.m_Source.c_str(), false));
        Strong<Stream> to(GetFileSystem()->Create(target.c_str()));
        if (from && to)
            CopyBlocks(from.Get(), to.Get(), nullptr);
    }
}

void CResource::ClearScripts()
{
    m_ServerScripts.clear();
    m_ClientScripts.clear();
}

bool CResource::Start()
{
    GLogMessage(LOG_INFO, "START: Starting resource %s...", m_Name.c_str());
    // m_bStarting keeps a dependency cycle or a script from starting this resource again while it
    // is already starting.
    if (m_bStarting)
    {
        GLogMessage(LOG_WARNING, "START: Resource %s already starting!", m_Name.c_str());
        return false;
    }
    if (IsRunning())
    {
        GLogMessage(LOG_WARNING, "START: Resource %s already running!", m_Name.c_str());
        return false;
    }
    // Held for the whole start: a script may drop the last other reference meanwhile.
    Strong<CResource> self = Strong<CResource>::Retain(this);
    m_bStarting = true;
    // Dependencies start first, so their environments and handlers exist before this resource's
    // scripts run.
    if (!StartDependencies())
    {
        GLogMessage(LOG_ERROR, "START: Failed to start dependant resources for %s!", m_Name.c_str());
        m_bStarting = false;
        return false;
    }
    // From here on IsRunning is true whenever an environment was made, so a failure below has to
    // go through Stop to undo it.
    CreateEnvironments();
    // A script may stop its own resource while it starts; it then ends stopped.
    uint32_t stopsBefore = m_StopCount;
    // Success needs the files to be available, every script to run, and no stop to happen, since a
    // stop during the scripts raises m_StopCount.
    if (LoadFileSystem() && RunScripts() && m_StopCount == stopsBefore)
    {
        CArgumentArray arguments(1);
        arguments.AddObject(this);
        bool prevented = false;
        // A handler of the start event may prevent it, and that counts as a failed start.
        m_pManager->GetOnResourceStart()->Trigger(arguments, prevented);
        if (!prevented && m_StopCount == stopsBefore)
        {
            GLogMessage(LOG_INFO, "START: Resource %s started.", m_Name.c_str());
            m_bStarting = false;
            return true;
        }
    }
    // Stops only when nothing stopped the resource already; otherwise it is already torn down, and
    // stopping again would only warn.
    if (m_StopCount == stopsBefore)
    {
        GLogMessage(LOG_ERROR, "START: Resource %s failed to load!", m_Name.c_str());
        Stop(false);
    }
    m_bStarting = false;
    return false;
}

bool CResource::StartDependencies()
{
    // Copied: a dependency's scripts may trigger a refresh that reloads this list.
    std::vector<Weak<CResource>> dependencies = m_Dependencies;
    for (const Weak<CResource>& dependency : dependencies)
    {
        CResource* other = dependency.Get();
        // Dependencies that are already starting (as in a cycle A to B to A) or already running
        // are skipped; the first one that fails to start aborts the rest.
        if (other && !other->IsStarting() && !other->IsRunning() && !other->Start())
            return false;
    }
    return true;
}

void CResource::CreateEnvironments()
{
    CScripting& scripting = m_pManager->GetScripting();
    for (size_t slot = 0; slot < 3; ++slot)
    {
        CScriptingVM* machine = scripting.GetVM(MACHINE_NAMES[slot]);
        // A machine the scripting system does not provide leaves its slot empty, and a slot
        // already filled is kept, so a second call creates nothing new.
        if (!machine || m_pEnvironments[slot])
            continue;
        // The environment is named after the resource; a failed creation also leaves the slot
        // empty.
        m_pEnvironments[slot] = machine->CreateEnvironment(m_Name.c_str());
        if (m_pEnvironments[slot])
            m_pEnvironments[slot]->SetResource(this);
    }
}

bool CResource::RunScripts()
{
    // A server runs the server list and a client the client list.
    const std::vector<tScript>& scripts = m_pManager->IsServer() ? m_ServerScripts : m_ClientScripts;
    for (const tScript& script : scripts)
    {
        Strong<CMemoryStream> stream(new CMemoryStream(script.m_Content.data(), script.m_Content.size()));
        // Maps are parsed as element documents and handed to the manager instead of to an
        // environment.
        if (script.m_Kind == SCRIPT_MAP)
        {
            std::unique_ptr<CElementChunk> map(CElementChunk::Load(stream.Get()));
            if (!map || !m_pManager->LoadMap(map.get(), this))
                return false;
            continue;
        }
        // For example, a Squirrel script maps to slot 2, and an unknown language maps to
        // NO_ENVIRONMENT and fails the run.
        size_t slot = script.m_Kind == SCRIPT_LUA          ? LUA_ENVIRONMENT
                      : script.m_Kind == SCRIPT_SQUIRREL   ? SQUIRREL_ENVIRONMENT
                      : script.m_Kind == SCRIPT_JAVASCRIPT ? JAVASCRIPT_ENVIRONMENT
                                                           : NO_ENVIRONMENT;
        if (slot == NO_ENVIRONMENT || !m_pEnvironments[slot])
        {
            // The message is logged only while some environment exists; with none, the run fails
            // without one.
            if (IsRunning())
                GLogMessage(LOG_ERROR,
                            "unable to run script %s in resource %s: no script engine runs %s here!",
                            script.m_Path.c_str(), m_Name.c_str(), LanguageName(slot));
            return false;
        }
        // The first script that fails ends the run, and what earlier scripts did remains until
        // Stop clears it.
        if (!m_pEnvironments[slot]->DoFile(stream.Get(), script.m_Path.c_str()))
            return false;
    }
    return true;
}

bool CResource::Stop(bool restarting)
{
    GLogMessage(LOG_INFO, "STOP: Stopping resource %s...", m_Name.c_str());
    if (!IsRunning())
    {
        GLogMessage(LOG_WARNING, "STOP: Resource %s already stopped!", m_Name.c_str());
        return false;
    }
    // A stop handler that stops the resource again would recurse without end.
    if (m_bStopping)
    {
        GLogMessage(LOG_WARNING, "STOP: Resource %s already stopping!", m_Name.c_str());
        return false;
    }
    // Keeps the resource alive through the stop event, whose handlers may drop the other
    // references.
    Strong<CResource> self = Strong<CResource>::Retain(this);
    CArgumentArray arguments(2);
    arguments.AddObject(this);
    arguments.AddBoolean(restarting);
    bool prevented = false;
    // Handlers receive the resource and whether this stop is part of a restart.
    m_bStopping = true;
    m_pManager->GetOnResourceStop()->Trigger(arguments, prevented);
    m_bStopping = false;
    // A prevented stop leaves everything running.
    if (prevented)
    {
        GLogMessage(LOG_ERROR, "STOP: Resource %s failed to stop!", m_Name.c_str());
        return false;
    }
    // Counting the stop lets a Start in progress notice that it happened.
    ++m_StopCount;
    m_pManager->RemoveThingsAssociatedWithResource(this);
    RemoveHandlers();
    DestroyEnvironments();
    // Dropping the archive makes the next LoadFileSystem read it again, so a restart sees changed
    // archive contents.
    m_pArchive.reset();
    GLogMessage(LOG_INFO, "STOP: Resource %s stopped.", m_Name.c_str());
    return true;
}

bool CResource::Restart()
{
    GLogMessage(LOG_INFO, "RESTART: Restarting resource %s...", m_Name.c_str());
    // A stopped resource is not started by Restart, and a prevented stop skips the start.
    return IsRunning() && Stop(true) && Start();
}

void CResource::RemoveHandlers()
{
    // Clears what this resource registered for events, commands, timers and key binds; event
    // handlers that other resources bound to it as their source are removed only by the
    // destructor.
    m_pManager->GetEventHandlers().RemoveHandlers(this);
    m_pManager->GetCommandHandlers().RemoveHandlers(this);
    m_pManager->GetTimerHandlers().RemoveTimers(this);
    m_pManager->GetKeyBinds().RemoveHandlers(this);
}

void CResource::DestroyEnvironments()
{
    for (CScriptEnvironment*& environment : m_pEnvironments)
    {
        // Each slot is cleared before Destroy runs, so IsRunning no longer counts that environment
        // during its destruction.
        if (environment)
            std::exchange(environment, nullptr)->Destroy();
    }
}

bool CResource::LoadFileSystem()
{
    // A folder resource needs no loading, and an archive already loaded is reused.
    if (m_pArchive || !m_FolderPath.empty())
        return true;
    // With neither a folder nor an archive path, nothing can be read.
    if (m_ArchivePath.empty())
        return false;
    Strong<Stream> file(GetFileSystem()->Open(m_ArchivePath.c_str(), false));
    auto archive = std::make_unique<CTARArchive>();
    // A failed open or parse leaves m_pArchive empty, so the next call tries again.
    if (!file || !archive->Read(file.Get()))
        return false;
    m_pArchive = std::move(archive);
    return true;
}

std::string CResource::JoinFolderPath(const char* path) const
{
    // For example, "res/race" plus "a.lua" gives "res/race/a.lua", while "res/race/" gives the
    // same without adding a slash.
    if (m_FolderPath.empty() || m_FolderPath.back() == '/' || m_FolderPath.back() == '\\')
        return m_FolderPath + path;
    return m_FolderPath + "/" + path;
}

Stream* CResource::OpenFile(const char* path, bool writable)
{
    if (!LoadFileSystem() || HasParentReference(path))
        return nullptr;
    // Absolute paths can only be read, and only inside the shared resources folder.
    if (path[0] == '/')
        return !writable && IsSharedResourcePath(path) ? GetFileSystem()->Open(path, false) : nullptr;
    // Reads try the archive first, while writes and archive misses fall through to the folder.
    if (!writable && m_pArchive)
    {
        if (Stream* stream = m_pArchive->Open(path, false))
            return stream;
    }
    std::string joined = JoinFolderPath(path);
    // The joined path must lie inside the resource's own folder.
    if (!IsOwnFolderPath(joined))
        return nullptr;
    return GetFileSystem()->Open(joined.c_str(), writable);
}

Stream* CResource::CreateFile(const char* path)
{
    // Creation never reaches the archive or the shared folder, only relative paths inside the
    // resource's own folder.
    if (path[0] == '/' || HasParentReference(path))
        return nullptr;
    std::string joined = JoinFolderPath(path);
    if (!IsOwnFolderPath(joined))
        return nullptr;
    return GetFileSystem()->Create(joined.c_str());
}

bool CResource::FileExists(const char* path, bool wantFile, bool wantDirectory)
{
    if (!LoadFileSystem() || HasParentReference(path))
        return false;
    if (path[0] == '/')
        return IsSharedResourcePath(path) && GetFileSystem()->Exists(path, wantFile, wantDirectory);
    // A match in the archive is enough; otherwise the folder is checked.
    if (m_pArchive && m_pArchive->Exists(path, wantFile, wantDirectory))
        return true;
    std::string joined = JoinFolderPath(path);
    return IsOwnFolderPath(joined) && GetFileSystem()->Exists(joined.c_str(), wantFile, wantDirectory);
}

Stream* CResource::OpenOwnFile(const char* path)
{
    // Read-only, and limited to the resource's own files.
    return path[0] == '/' ? nullptr : OpenFile(path, false);
}

bool CResource::IsOwnFolderPath(const std::string& path) const
{
    // An archive resource has no folder: nothing of the server's own folder is its file.
    return !m_FolderPath.empty() && GetFileSystem()->IsWithin(path.c_str(), m_FolderPath.c_str());
}

bool CResource::IsSharedResourcePath(const char* path)
{
    // For example, "//Resources/maps/a.xml" loses its leading slashes, matches "resources/" with
    // case ignored, and is then checked by IsWithin against /resources, while "/resourcesx/a"
    // fails on the character after the prefix.
    while (*path == '/')
        ++path;
    size_t length = strlen(RESOURCES_FOLDER);
    return strncasecmp(path, RESOURCES_FOLDER, length) == 0 && path[length] == '/' &&
           GetFileSystem()->IsWithin(path, SHARED_FOLDER);
}
} // namespace Zenthic3D
