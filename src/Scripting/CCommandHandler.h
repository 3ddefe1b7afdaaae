// A named command: native handlers for the built-in console commands, script handlers for the rest.
#pragma once

#include <Engine/CFunction.h>
#include <Engine/Strong.h>

#include <cstdint>
#include <string>

namespace Zenthic3D
{
class CBaseObject;
class CCommandHandlers;
class CResource;

class CCommandHandler
{
public:
    CCommandHandler() = default;
    virtual ~CCommandHandler() = default;
    CCommandHandler(const CCommandHandler&) = delete;
    CCommandHandler& operator=(const CCommandHandler&) = delete;

    // `parameters` may be null when the line had none.
    virtual void Execute(const char* command, const char* parameters, CBaseObject* client) = 0;

    CCommandHandlers* GetOwner() const { return m_pOwner; }
    CResource* GetResource() const { return m_pResource; }
    uint32_t GetKey() const { return m_Key; }
    const std::string& GetName() const { return m_Name; }
    // Console-only handlers run for the console, console-rights callers and administrators only.
    bool IsConsoleOnly() const { return m_bConsoleOnly; }
    void SetConsoleOnly(bool consoleOnly) { m_bConsoleOnly = consoleOnly; }

private:
    friend class CCommandHandlers;
    CCommandHandlers* m_pOwner = nullptr;
    CResource* m_pResource = nullptr;
    uint32_t m_Key = 0;
    std::string m_Name;
    bool m_bConsoleOnly = true;
};

// Calls a script function with the command name, the parameters and, when asked for, the client.
class CScriptCommandHandler : public CCommandHandler
{
public:
    explicit CScriptCommandHandler(CFunction* function);

    void Execute(const char* command, const char* parameters, CBaseObject* client) override;

private:
    Strong<CFunction> m_pFunction;
};
} // namespace Zenthic3D
