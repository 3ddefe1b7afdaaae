#include <Scripting/TextReaderClass.h>

#include <Engine/CNativeState.h>
#include <Engine/CObjectValue.h>
#include <Engine/CScripting.h>
#include <Engine/CTextReader.h>

#include <memory>

namespace Zenthic3D
{
namespace
{
constexpr size_t LINE_BUFFER_SIZE = 1024;
// ReadCharacter leaves the character untouched for a byte that cannot start a sequence.
constexpr char32_t NO_CHARACTER = 0xFFFFFFFF;

using CScriptTextReader = CObjectValue<std::unique_ptr<CTextReader>>;

bool GetReader(CNativeState* state, CScriptTextReader*& reader)
{
    return state->GetThis(state->m_pScripting->m_pTextReaderClass, reader);
}

bool GetOpenReader(CNativeState* state, CTextReader*& reader)
{
    CScriptTextReader* object;
    if (!GetReader(state, object))
        return false;
    if (!object->m_Value)
        return state->Error("TextReader is closed");
    reader = object->m_Value.get();
    return true;
}

bool Construct(CNativeState* state, int, void*)
{
    Stream* stream;
    if (!state->CheckStream(0, stream))
        return false;
    auto* object =
        new CScriptTextReader(state->m_pScripting->m_pTextReaderClass, std::make_unique<CTextReader>(stream));
    state->m_RVal.AddObject(object);
    object->Release();
    return true;
}

bool Close(CNativeState* state, int, void*)
{
    CScriptTextReader* object;
    if (!GetReader(state, object))
        return false;
    object->m_Value.reset();
    return true;
}

bool LoadText(CNativeState* state, int, void*)
{
    CTextReader* reader = nullptr;
    if (!GetOpenReader(state, reader))
        return false;
    const std::string& text = reader->LoadText();
    if (text.empty())
        state->m_RVal.AddNull();
    else
        state->m_RVal.AddString(text.data(), text.size());
    return true;
}

bool ReadLine(CNativeState* state, int, void*)
{
    CTextReader* reader = nullptr;
    if (!GetOpenReader(state, reader))
        return false;
    ReturnNextLine(state, reader);
    return true;
}

bool ReadCharacter(CNativeState* state, int, void*)
{
    CTextReader* reader = nullptr;
    if (!GetOpenReader(state, reader))
        return false;
    char32_t character = NO_CHARACTER;
    if (reader->ReadCharacter(character) && character != NO_CHARACTER)
        state->m_RVal.AddNumber(static_cast<int32_t>(character));
    else
        state->m_RVal.AddNull();
    return true;
}
} // namespace

void ReturnNextLine(CNativeState* state, CTextReader* reader)
{
    char buffer[LINE_BUFFER_SIZE];
    size_t length;
    if (reader->ReadLine(buffer, sizeof(buffer), &length))
        state->m_RVal.AddString(buffer, length);
    else
        state->m_RVal.AddNull();
}

void RegisterTextReaderClass(CScripting* scripting)
{
    ReflectedClass* textReaderClass = scripting->m_Global.NewClass("TextReader");
    scripting->m_pTextReaderClass = textReaderClass;
    textReaderClass->RegisterConstructor("tx", Construct);
    textReaderClass->RegisterFunction("close", "t", Close);
    textReaderClass->RegisterFunction("loadText", "t", LoadText);
    textReaderClass->RegisterFunction("readLine", "t", ReadLine);
    textReaderClass->RegisterFunction("readCharacter", "t", ReadCharacter);
}
} // namespace Zenthic3D
