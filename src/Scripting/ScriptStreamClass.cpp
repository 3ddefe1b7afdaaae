/*
 * Registers the Stream script class over CScriptStream objects. Every method except close resolves
 * the receiver and refuses a closed stream before touching the underlying Stream, and close
 * refuses a second call. Bytes and fixed-width numbers go straight through Stream's Read and
 * Write; strings go through CBinaryReader and CBinaryWriter, and lines through the stream's own
 * line reader and ReturnNextLine. The fixed-width methods come from one table, registered as all
 * reads followed by all writes.
 */
#include <Scripting/ScriptStreamClass.h>
#include <Scripting/TextReaderClass.h>

#include <Engine/CArgumentBytes.h>
#include <Engine/CBinaryReader.h>
#include <Engine/CBinaryWriter.h>
#include <Engine/CNativeState.h>
#include <Engine/CScriptStream.h>
#include <Engine/CScripting.h>

#include <string>
#include <vector>

namespace Zenthic3D
{
namespace
{
bool GetScriptStream(CNativeState* state, CScriptStream*& scriptStream)
{
    return state->GetThis(state->m_pScripting->m_Global.m_pStreamClass, scriptStream);
}

// The message varies by caller: length and position report "stream already closed", the other
// methods "stream closed".
bool GetOpenScriptStream(CNativeState* state, CScriptStream*& scriptStream,
                         const char* closedError = "stream closed")
{
    if (!GetScriptStream(state, scriptStream))
        return false;
    if (scriptStream->IsClosed())
        return state->Error("%s", closedError);
    return true;
}

bool GetOpenStream(CNativeState* state, Stream*& stream, const char* closedError = "stream closed")
{
    CScriptStream* scriptStream;
    if (!GetOpenScriptStream(state, scriptStream, closedError))
        return false;
    stream = scriptStream->GetStream();
    return true;
}

bool Close(CNativeState* state, int, void*)
{
    CScriptStream* scriptStream;
    if (!GetScriptStream(state, scriptStream))
        return false;
    if (scriptStream->IsClosed())
        return state->Error("stream already closed");
    scriptStream->Close();
    return true;
}

bool GetLength(CNativeState* state, int, void*)
{
    Stream* stream;
    if (!GetOpenStream(state, stream, "stream already closed"))
        return false;
    state->m_RVal.AddNumber(stream->GetLength());
    return true;
}

bool GetPosition(CNativeState* state, int, void*)
{
    Stream* stream;
    if (!GetOpenStream(state, stream, "stream already closed"))
        return false;
    state->m_RVal.AddNumber(stream->Tell());
    return true;
}

bool ReadBytes(CNativeState* state, int, void*)
{
    Stream* stream;
    uint64_t count;
    if (!GetOpenStream(state, stream) || !state->CheckNumber(0, count))
        return false;
    // The buffer is allocated before reading, so it is never made larger than what the stream still holds.
    if (count > static_cast<uint64_t>(CBinaryReader(stream).GetRemaining()))
        return state->Error("unable to read");
    // A zero count skips Read and returns empty bytes.
    std::vector<uint8_t> bytes(count);
    if (count != 0 && stream->Read(bytes.data(), bytes.size()) != bytes.size())
        return state->Error("unable to read");
    state->m_RVal.AddBytes(bytes.data(), bytes.size());
    return true;
}

bool ReadString(CNativeState* state, int, void*)
{
    Stream* stream;
    if (!GetOpenStream(state, stream))
        return false;
    std::string text;
    if (!CBinaryReader(stream).ReadString(text))
        return state->Error("unable to read string");
    state->m_RVal.AddString(text.data(), text.size());
    return true;
}

bool ReadLine(CNativeState* state, int, void*)
{
    CScriptStream* scriptStream;
    if (!GetOpenScriptStream(state, scriptStream))
        return false;
    // The line reader belongs to the script stream, so successive readLine calls continue where
    // the previous one stopped.
    ReturnNextLine(state, scriptStream->GetLineReader());
    return true;
}

bool WriteBytes(CNativeState* state, int, void*)
{
    Stream* stream;
    if (!GetOpenStream(state, stream))
        return false;
    const CArgument* argument = state->GetArgument(0);
    const void* data = nullptr;
    size_t length = 0;
    // A string argument is written as its raw bytes and a CArgumentBytes as its data; anything
    // else is an error naming argument 1, the first after the receiver.
    if (argument && argument->IsString())
        data = argument->ToString(&length);
    else if (auto* bytes = dynamic_cast<const CArgumentBytes*>(argument))
    {
        data = bytes->GetData();
        length = bytes->GetLength();
    }
    else
        return state->Error("Expected %s for argument %d", "bytes", 1);
    // A zero-length write never calls Write.
    if (length != 0 && stream->Write(data, length) != length)
        return state->Error("unable to write bytes");
    return true;
}

bool WriteString(CNativeState* state, int, void*)
{
    Stream* stream;
    size_t length;
    const char* text;
    if (!GetOpenStream(state, stream) || !state->CheckString(0, text, &length))
        return false;
    if (!CBinaryWriter(stream).WriteString(text, length))
        return state->Error("unable to write string");
    return true;
}

// One little-endian T from the stream, returned as the script value type R.
template <class T, class R = T> bool ReadNumber(CNativeState* state, int, void*)
{
    Stream* stream;
    if (!GetOpenStream(state, stream))
        return false;
    T value;
    // A short read, such as two bytes left for readInt32, is an error.
    if (stream->Read(&value, sizeof(value)) != sizeof(value))
        return state->Error("unable to read");
    // The 8- and 16-bit types widen to int32 without loss: readUInt8 on a byte of 255 gives 255.
    state->m_RVal.AddNumber(static_cast<R>(value));
    return true;
}

// The argument, converted to A and cut to the width of T, written little-endian.
template <class T, class A = int64_t> bool WriteNumber(CNativeState* state, int, void*)
{
    Stream* stream;
    A argument;
    if (!GetOpenStream(state, stream) || !state->CheckNumber(0, argument))
        return false;
    // The conversion keeps only T's width: writeUInt8(300) stores 44, that is 300 - 256.
    T value = static_cast<T>(argument);
    if (stream->Write(&value, sizeof(value)) != sizeof(value))
        return state->Error("unable to write");
    return true;
}

// One row per width: the read method's name and callback, and the write method's name, argument
// mask and callback. The float rows take "tf", the rest "ti"; readUInt32 on four bytes of 255
// gives -1.
struct FixedWidthAccess
{
    const char* m_ReadName;
    NativeCallback m_Read;
    const char* m_WriteName;
    const char* m_WriteMask;
    NativeCallback m_Write;
};

// The unsigned 32- and 64-bit reads hand the same bits back as signed script integers.
const FixedWidthAccess FIXED_WIDTH_ACCESS[] = {
    {"readInt8", ReadNumber<int8_t, int32_t>, "writeInt8", "ti", WriteNumber<int8_t>},
    {"readUInt8", ReadNumber<uint8_t, int32_t>, "writeUInt8", "ti", WriteNumber<uint8_t>},
    {"readInt16", ReadNumber<int16_t, int32_t>, "writeInt16", "ti", WriteNumber<int16_t>},
    {"readUInt16", ReadNumber<uint16_t, int32_t>, "writeUInt16", "ti", WriteNumber<uint16_t>},
    {"readInt32", ReadNumber<int32_t>, "writeInt32", "ti", WriteNumber<int32_t>},
    {"readUInt32", ReadNumber<uint32_t, int32_t>, "writeUInt32", "ti", WriteNumber<uint32_t>},
    {"readInt64", ReadNumber<int64_t>, "writeInt64", "ti", WriteNumber<int64_t>},
    {"readUInt64", ReadNumber<uint64_t, int64_t>, "writeUInt64", "ti", WriteNumber<uint64_t, uint64_t>},
    {"readFloat", ReadNumber<float>, "writeFloat", "tf", WriteNumber<float, float>},
    {"readDouble", ReadNumber<double>, "writeDouble", "tf", WriteNumber<double, double>},
};
} // namespace

void RegisterStreamClass(CScripting* scripting)
{
    ReflectedClass* streamClass = scripting->m_Global.NewClass("Stream");
    streamClass->RegisterFunction("close", "t", Close);
    streamClass->AddProperty(nullptr, "length", ARGUMENT_LONGINTEGER, GetLength);
    streamClass->AddProperty(nullptr, "position", ARGUMENT_LONGINTEGER, GetPosition);
    streamClass->RegisterFunction("readBytes", "ti", ReadBytes);
    streamClass->RegisterFunction("readString", "t", ReadString);
    streamClass->RegisterFunction("readLine", "t", ReadLine, nullptr, true);
    streamClass->RegisterFunction("writeBytes", "ts", WriteBytes);
    streamClass->RegisterFunction("writeString", "ts", WriteString);
    // All reads are registered before all writes, each group in table order.
    for (const FixedWidthAccess& access : FIXED_WIDTH_ACCESS)
        streamClass->RegisterFunction(access.m_ReadName, "t", access.m_Read);
    for (const FixedWidthAccess& access : FIXED_WIDTH_ACCESS)
        streamClass->RegisterFunction(access.m_WriteName, access.m_WriteMask, access.m_Write);
}
} // namespace Zenthic3D
