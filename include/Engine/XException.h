// The engine's exception: an optional description and code, and where it was raised.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace Zenthic3D
{
class XException : public std::exception
{
public:
    XException(const char* description, const char* file = nullptr, const char* function = nullptr,
               int line = 0)
        : m_Description(description ? description : ""), m_pszFile(file), m_pszFunction(function),
          m_Line(line)
    {
    }
    XException(const char* description, uint32_t code, const char* file = nullptr,
               const char* function = nullptr, int line = 0)
        : XException(description, file, function, line)
    {
        m_bHasCode = true;
        m_Code = code;
    }

    const char* what() const noexcept override { return m_Description.c_str(); }
    const std::string& GetDescription() const { return m_Description; }
    bool HasCode() const { return m_bHasCode; }
    uint32_t GetCode() const { return m_Code; }
    const char* GetFile() const { return m_pszFile; }
    const char* GetFunction() const { return m_pszFunction; }
    int GetLine() const { return m_Line; }

private:
    std::string m_Description;
    bool m_bHasCode = false;
    uint32_t m_Code = 0;
    const char* m_pszFile;
    const char* m_pszFunction;
    int m_Line;
};
} // namespace Zenthic3D
