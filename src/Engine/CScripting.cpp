#include <Engine/CRC32Hash.h>
#include <Engine/CScripting.h>
#include <Engine/CScriptingVM.h>
#include <Engine/Reflection.h>
#include <Engine/ZenthicAssert.h>

#include <algorithm>
#include <cstring>

#define ARRAY_COUNT(a) (sizeof(a) / sizeof((a)[0]))

namespace Zenthic3D
{
CScripting::CScripting()
{
    m_pReflection = m_Global.AddNamespace("reflection");
    m_pModule = m_Global.AddNamespace("module");
    m_pFunctionClass = m_pReflection->NewClass("Function");
    Reflection::RegisterFunctions(this);
}

CScripting::~CScripting()
{
    m_Global.Clear();
}

uint32_t CScripting::GetVMID(const char* name)
{
    return CRC32Hash::Calculate(name, strlen(name), false);
}

bool CScripting::AddVM(uint32_t id, CScriptingVM* vm)
{
    if (!ZASSERT(m_VMCount < ARRAY_COUNT(m_rgVMs)))
        return false;
    m_rgVMs[m_VMCount++] = VMEntry{id, vm};
    return true;
}

void CScripting::RemoveVM(CScriptingVM* vm)
{
    auto end = std::remove_if(m_rgVMs, m_rgVMs + m_VMCount,
                              [vm](const VMEntry& entry) { return entry.m_pVM == vm; });
    std::fill(end, m_rgVMs + m_VMCount, VMEntry{});
    m_VMCount = static_cast<size_t>(end - m_rgVMs);
}

CScriptingVM* CScripting::GetVM(const char* name) const
{
    uint32_t id = GetVMID(name);
    for (size_t i = 0; i < m_VMCount; ++i)
    {
        if (m_rgVMs[i].m_ID == id)
            return m_rgVMs[i].m_pVM;
    }
    return nullptr;
}

bool CScripting::DefineClasses()
{
    m_Global.Seal();
    for (size_t i = 0; i < m_VMCount; ++i)
    {
        if (!m_rgVMs[i].m_pVM->DefineClasses())
            return false;
    }
    return true;
}

void CScripting::SetLimits(const ScriptLimits& limits)
{
    m_Limits = limits;
    for (size_t i = 0; i < m_VMCount; ++i)
        m_rgVMs[i].m_pVM->ApplyLimits();
}

void CScripting::CollectGarbage()
{
    for (size_t i = 0; i < m_VMCount; ++i)
        m_rgVMs[i].m_pVM->CollectGarbage();
}
} // namespace Zenthic3D
