/*
 * Registers the global resource functions and the Resource script class, with the CResourceMgr as
 * user data. The global file functions act on the resource of the calling script, taken from the
 * state's m_pResource; when there is none they give null or false instead of failing. Resource
 * class members act on their receiver instead, resolved against the manager's resource class.
 * RegisterResourceFunctions registers the globals first and returns the class it registers last.
 */
#include <Scripting/CResourceMgr.h>
#include <Scripting/ResourceScriptFunctions.h>

#include <Engine/CArgumentFunction.h>
#include <Engine/CNativeState.h>
#include <Engine/CTextReader.h>
#include <Engine/CTextWriter.h>
#include <Engine/Strong.h>

namespace Zenthic3D
{
namespace
{
CResourceMgr* Manager(void* userData)
{
    return static_cast<CResourceMgr*>(userData);
}

// The resource whose script is calling; without one, files are unreachable.
CResource* Caller(CNativeState* state)
{
    return static_cast<CResource*>(state->m_pResource);
}

bool GetThisResource(CNativeState* state, void* userData, CResource*& resource)
{
    return state->GetThis(Manager(userData)->GetResourceClass(), resource);
}

bool GetPlatform(CNativeState* state, int, void*)
{
    state->m_RVal.AddString("Linux");
    return true;
}

bool GetThisResourceProperty(CNativeState* state, int, void*)
{
    // Passes the calling resource as it is, which may be null.
    state->m_RVal.AddObject(Caller(state));
    return true;
}

bool FindResourceByName(CNativeState* state, int, void* userData)
{
    const char* name;
    if (!state->CheckString(0, name))
        return false;
    // The lookup's result goes straight back, found or not.
    state->m_RVal.AddObject(Manager(userData)->FindResourceByName(name));
    return true;
}

bool GetResources(CNativeState* state, int, void* userData)
{
    // A new array holding each resource the manager lists, in the manager's order.
    auto* list = new CArgumentArray();
    for (CResource* resource : Manager(userData)->GetResources())
        list->AddObject(resource);
    state->m_RVal.Append(list);
    return true;
}

bool ExportFunction(CNativeState* state, int, void*)
{
    const char* name;
    CFunction* function;
    if (!state->CheckString(0, name) || !state->CheckFunction(1, function))
        return false;
    // Without a calling resource the export is dropped and the call still succeeds.
    if (CResource* resource = Caller(state))
        resource->GetExports().Set(name, new CArgumentFunction(function));
    return true;
}

// A read-only property of the receiving resource.
template <void (*Put)(CResource*, CReturnValue&)>
bool ResourceProperty(CNativeState* state, int, void* userData)
{
    CResource* resource;
    if (!GetThisResource(state, userData, resource))
        return false;
    // Put writes its one value into the state's return value.
    Put(resource, state->m_RVal);
    return true;
}

void PutName(CResource* resource, CReturnValue& result)
{
    result.AddString(resource->GetName().c_str(), resource->GetName().size());
}

void PutIsStarted(CResource* resource, CReturnValue& result)
{
    result.AddBoolean(resource->IsRunning());
}

void PutIsStarting(CResource* resource, CReturnValue& result)
{
    result.AddBoolean(resource->IsStarting());
}

void PutExports(CResource* resource, CReturnValue& result)
{
    result.Add(&resource->GetExports());
}

bool GetExport(CNativeState* state, int, void* userData)
{
    CResource* resource;
    const char* name;
    if (!GetThisResource(state, userData, resource) || !state->CheckString(0, name))
        return false;
    // A missing export gives null rather than an error.
    if (const CArgument* exported = resource->GetExports().Get(name))
        state->m_RVal.Add(exported);
    else
        state->m_RVal.AddNull();
    return true;
}

// The resource methods start, stop and restart, each returning the operation's result.
template <bool (*Operation)(CResource*)> bool ResourceMethod(CNativeState* state, int, void* userData)
{
    CResource* resource;
    if (!GetThisResource(state, userData, resource))
        return false;
    // The strong reference keeps the resource alive until the method returns, whatever the
    // operation does to other references to it.
    Strong<CResource> held = Strong<CResource>::Retain(resource);
    state->m_RVal.AddBoolean(Operation(resource));
    return true;
}

bool StartResource(CResource* resource)
{
    return resource->Start();
}

bool StopResource(CResource* resource)
{
    return resource->Stop(false);
}

bool RestartResource(CResource* resource)
{
    return resource->Restart();
}

// Returns a stream to the script, or null.
void ReturnStreamOrNull(CNativeState* state, Stream* stream)
{
    if (!stream)
    {
        state->m_RVal.AddNull();
        return;
    }
    // The stream is handed to the script first, then this function's own reference is released.
    state->ReturnStream(stream);
    stream->Release();
}

bool OpenFileFunction(CNativeState* state, int argumentCount, void*)
{
    const char* path;
    bool writable = false;
    // The writable flag is optional, defaults to false and is checked only when a second argument
    // is given.
    if (!state->CheckString(0, path) || (argumentCount > 1 && !state->CheckBoolean(1, writable)))
        return false;
    ReturnStreamOrNull(state, Caller(state) ? Caller(state)->OpenFile(path, writable) : nullptr);
    return true;
}

bool CreateFileFunction(CNativeState* state, int, void*)
{
    const char* path;
    if (!state->CheckString(0, path))
        return false;
    ReturnStreamOrNull(state, Caller(state) ? Caller(state)->CreateFile(path) : nullptr);
    return true;
}

bool FileExistsFunction(CNativeState* state, int argumentCount, void*)
{
    const char* path;
    // Both flags default to true and are read only when passed, as arguments 1 and 2 in turn.
    bool wantFile = true, wantDirectory = true;
    if (!state->CheckString(0, path) || (argumentCount > 1 && !state->CheckBoolean(1, wantFile)) ||
        (argumentCount > 2 && !state->CheckBoolean(2, wantDirectory)))
        return false;
    // With no calling resource the answer is false, without any lookup.
    state->m_RVal.AddBoolean(Caller(state) && Caller(state)->FileExists(path, wantFile, wantDirectory));
    return true;
}

bool LoadTextFileFunction(CNativeState* state, int, void*)
{
    const char* path;
    if (!state->CheckString(0, path))
        return false;
    // Opened for reading only; the Strong releases the stream when the function returns.
    Strong<Stream> file(Caller(state) ? Caller(state)->OpenFile(path, false) : nullptr);
    if (!file)
    {
        state->m_RVal.AddNull();
        return true;
    }
    CTextReader reader(file.Get());
    const std::string& text = reader.LoadText();
    // Returned with its length, so the text keeps any embedded zero bytes.
    state->m_RVal.AddString(text.data(), text.size());
    return true;
}

bool SaveTextFileFunction(CNativeState* state, int, void*)
{
    const char* path;
    const char* text;
    size_t length = 0;
    // The length comes with the text, so the whole string is written even past an embedded zero.
    if (!state->CheckString(0, path) || !state->CheckString(1, text, &length))
        return false;
    Strong<Stream> file(Caller(state) ? Caller(state)->CreateFile(path) : nullptr);
    if (!file)
    {
        // A file that cannot be created gives null, while a failed write below gives false.
        state->m_RVal.AddNull();
        return true;
    }
    CTextWriter writer(file.Get());
    state->m_RVal.AddBoolean(writer.Write(text, length));
    return true;
}

// Every Resource member receives the manager as user data, which GetThisResource needs to find the
// class.
ReflectedClass* RegisterResourceClass(ReflectedNamespace& global, CResourceMgr* manager)
{
    ReflectedClass* resourceClass = global.NewClass("Resource");
    resourceClass->AddProperty(manager, "name", ARGUMENT_STRING, ResourceProperty<PutName>);
    resourceClass->AddProperty(manager, "isStarted", ARGUMENT_BOOLEAN, ResourceProperty<PutIsStarted>);
    resourceClass->AddProperty(manager, "isStarting", ARGUMENT_BOOLEAN, ResourceProperty<PutIsStarting>);
    resourceClass->AddProperty(manager, "exports", ARGUMENT_MAP, ResourceProperty<PutExports>);
    resourceClass->RegisterFunction("start", "t", ResourceMethod<StartResource>, manager);
    resourceClass->RegisterFunction("stop", "t", ResourceMethod<StopResource>, manager);
    resourceClass->RegisterFunction("restart", "t", ResourceMethod<RestartResource>, manager);
    resourceClass->RegisterFunction("getExport", "ts", GetExport, manager);
    return resourceClass;
}
} // namespace

ReflectedClass* RegisterResourceFunctions(CResourceMgr* manager)
{
    ReflectedNamespace& global = manager->GetScripting().m_Global;
    global.AddProperty(manager, "platform", ARGUMENT_STRING, GetPlatform);
    global.AddProperty(manager, "thisResource", ARGUMENT_OBJECT, GetThisResourceProperty);
    global.RegisterFunction("findResourceByName", "s", FindResourceByName, manager);
    global.RegisterFunction("getResources", "", GetResources, manager);
    global.RegisterFunction("exportFunction", "sc", ExportFunction, manager);
    // The masks match the checks in each callback: openFile takes an optional boolean after the
    // path, fileExists two.
    global.RegisterFunction("openFile", "s|b", OpenFileFunction, manager);
    global.RegisterFunction("createFile", "s", CreateFileFunction, manager);
    global.RegisterFunction("fileExists", "s|bb", FileExistsFunction, manager);
    global.RegisterFunction("loadTextFile", "s", LoadTextFileFunction, manager);
    global.RegisterFunction("saveTextFile", "ss", SaveTextFileFunction, manager);
    return RegisterResourceClass(global, manager);
}
} // namespace Zenthic3D
