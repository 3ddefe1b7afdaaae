// The script "Stream" object: a counted stream reference and, once a line is read, a line reader.
#pragma once

#include <Engine/CObjectValue.h>
#include <Engine/CTextReader.h>
#include <Engine/Stream.h>
#include <Engine/Strong.h>

#include <memory>

namespace Zenthic3D
{
class CScriptStream : public CObjectValue<Strong<Stream>>
{
public:
    CScriptStream(ReflectedClass* reflectedClass, Stream* stream);
    // A stream still open here was left to the garbage collector; that is reported.
    ~CScriptStream() override;

    Stream* GetStream() const { return m_Value.Get(); }
    bool IsClosed() const { return !m_Value; }
    // Releases the line reader and the stream.
    void Close();
    // Made on first use.
    CTextReader* GetLineReader();

private:
    std::unique_ptr<CTextReader> m_pLineReader;
};
} // namespace Zenthic3D
