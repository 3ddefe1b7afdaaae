#include <Engine/CScriptStream.h>
#include <Engine/Context.h>

namespace Zenthic3D
{
CScriptStream::CScriptStream(ReflectedClass* reflectedClass, Stream* stream) : CObjectValue(reflectedClass)
{
    m_Value = stream;
}

CScriptStream::~CScriptStream()
{
    if (!IsClosed())
    {
        Close();
        GLogMessage(LOG_ERROR, "Script stream closed via garbage collection!");
    }
}

void CScriptStream::Close()
{
    m_pLineReader.reset();
    m_Value = nullptr;
}

CTextReader* CScriptStream::GetLineReader()
{
    if (!m_pLineReader && m_Value)
        m_pLineReader = std::make_unique<CTextReader>(m_Value.Get());
    return m_pLineReader.get();
}
} // namespace Zenthic3D
