/*
 * Tests the script classes Stream, TextReader, Vec2, Vec3 and Matrix4x4 and the sdl and platform
 * namespaces, each registered into a fresh CScripting by the fixture. Most tests build a receiver
 * object, call a member through a "Class:member" path with CallNative, GetProperty or SetProperty,
 * and compare the result in Describe notation or read the stored value back. Streams sit over
 * growable memory streams, so written bytes can be inspected. The fixture keeps every stream and
 * constructed object alive for the test and closes the open streams when it ends.
 */
#include "NativeCallHarness.h"
#include <Scripting/MatrixClass.h>
#include <Scripting/PlatformFunctions.h>
#include <Scripting/ScriptStreamClass.h>
#include <Scripting/TextReaderClass.h>
#include <Scripting/VectorClasses.h>

#include <Engine/CArgumentBytes.h>
#include <Engine/CArgumentValue.h>
#include <Engine/CMemoryStream.h>
#include <Engine/CObjectValue.h>
#include <Engine/CScriptStream.h>
#include <Engine/CUnlimitedStream.h>
#include <Engine/OS.h>
#include <Engine/Reflection.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

using namespace Zenthic3D;

namespace
{
using Bytes = std::vector<uint8_t>;

// Single-precision pi, for angle arguments and expected angles.
constexpr float PI = 3.14159265f;

class UtilityClasses : public ::testing::Test
{
protected:
    // Registers every class and namespace these tests call into, so each test starts with all of
    // them available.
    UtilityClasses()
    {
        Reflection::RegisterFunctions(&m_Scripting);
        RegisterStreamClass(&m_Scripting);
        RegisterTextReaderClass(&m_Scripting);
        RegisterMatrixClass(&m_Scripting);
        RegisterVectorClasses(&m_Scripting);
        RegisterSDLFunctions(&m_Scripting);
    }

    // Streams a script leaves open are reported when collected; the tests close theirs.
    ~UtilityClasses() override
    {
        for (Strong<CScriptStream>& stream : m_Opened)
        {
            if (!stream->IsClosed())
                stream->Close();
        }
    }

    // A "Stream" object over a growable memory stream holding `bytes`, positioned at the start.
    Strong<CScriptStream> OpenStream(const Bytes& bytes = {})
    {
        Strong<CUnlimitedStream> memory(new CUnlimitedStream());
        memory->Write(bytes.data(), bytes.size());
        // Writing leaves the position at the end, so it is moved back to the start for reads.
        memory->Seek(0, SEEK_ORIGIN_BEGIN);
        m_Opened.emplace_back(new CScriptStream(m_Scripting.m_Global.m_pStreamClass, memory.Get()));
        return m_Opened.back();
    }

    // Valid only for streams made by OpenStream, since it assumes the underlying stream is a
    // CUnlimitedStream; ShortWritesFail never calls it on its fixed buffer.
    static Bytes Contents(CScriptStream* stream)
    {
        auto* memory = static_cast<CUnlimitedStream*>(stream->GetStream());
        return Bytes(memory->GetData(), memory->GetData() + memory->GetLength());
    }

    CallOutcome Call(const char* path, const CArgumentArray& arguments, CBaseObject* receiver)
    {
        return CallNative(m_Scripting, path, arguments, receiver);
    }

    // A new object of a vector or matrix class, kept alive by the fixture.
    CBaseObject* Make(const char* className, const CArgumentArray& arguments = CArgumentArray())
    {
        // The outcome is kept in m_Made so the object it holds stays alive until the fixture ends.
        // The returned pointer is to the object, so later growth of the vector does not invalidate
        // it.
        m_Made.push_back(Construct(m_Scripting, className, arguments));
        EXPECT_TRUE(m_Made.back().m_bSuccess) << m_Made.back().m_Error;
        return ResultObject(m_Made.back());
    }

    CScripting m_Scripting;
    std::vector<CallOutcome> m_Made;
    std::vector<Strong<CScriptStream>> m_Opened;
};

// Builds a two-component vector argument to pass where a script would pass a Vec2 value.
CArgument* Vec2(float x, float y)
{
    return new CArgumentVector2D(CVector2D(x, y));
}

CArgument* Vec3(float x, float y, float z)
{
    return new CArgumentVector3D(CVector3D(x, y, z));
}

CArgument* Matrix(const CMatrix4x4& matrix)
{
    return new CArgumentMatrix4x4(matrix);
}

// Starts from NaN so that a failed call or a wrong result type fails every later comparison, on
// top of the failure reported here.
CVector3D ResultVector3(const CallOutcome& outcome)
{
    CVector3D value(NAN, NAN, NAN);
    EXPECT_TRUE(outcome.m_bSuccess) << outcome.m_Error;
    if (outcome.m_pResult && outcome.m_pResult->IsVector3D())
        outcome.m_pResult->ToVector3D(value);
    else
        ADD_FAILURE() << "expected a three-component vector, got " << outcome.m_Result;
    return value;
}

CVector2D ResultVector2(const CallOutcome& outcome)
{
    CVector2D value(NAN, NAN);
    EXPECT_TRUE(outcome.m_bSuccess) << outcome.m_Error;
    if (outcome.m_pResult && outcome.m_pResult->IsVector2D())
        outcome.m_pResult->ToVector2D(value);
    else
        ADD_FAILURE() << "expected a two-component vector, got " << outcome.m_Result;
    return value;
}

// Compares each component within an absolute tolerance, for results of trigonometry and
// normalisation.
void ExpectNear(const CVector3D& actual, const CVector3D& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// ---- Stream -------------------------------------------------------------------------------------

TEST_F(UtilityClasses, FixedWidthReadsReturnScriptIntegersOfTheirWidth)
{
    // The method to call, the stream's bytes, and the expected result in Describe notation.
    struct Case
    {
        const char* m_Method;
        Bytes m_Bytes;
        const char* m_Expected;
    };
    // Values are read in little-endian order: 0x34 then 0x12 gives 0x1234, which is 4660. Unsigned
    // 32-bit reads still return a 32-bit script integer, so all ones comes back as -1, as does an
    // unsigned 64-bit read.
    const Case cases[] = {
        {"readInt8", {0xFF}, "i:-1"},
        {"readUInt8", {0xFF}, "i:255"},
        {"readInt16", {0xFF, 0xFF}, "i:-1"},
        {"readUInt16", {0xFF, 0xFF}, "i:65535"},
        {"readInt16", {0x34, 0x12}, "i:4660"},
        {"readInt32", {0xFE, 0xFF, 0xFF, 0xFF}, "i:-2"},
        {"readUInt32", {0xFF, 0xFF, 0xFF, 0xFF}, "i:-1"},
        {"readInt64", {0x01, 0, 0, 0, 0, 0, 0, 0x80}, "l:-9223372036854775807"},
        {"readUInt64", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "l:-1"},
        {"readFloat", {0x00, 0x00, 0xC0, 0x3F}, "f:1.5"},
        {"readDouble", {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}, "d:1.5"},
    };
    for (const Case& c : cases)
    {
        Strong<CScriptStream> stream = OpenStream(c.m_Bytes);
        std::string path = std::string("Stream:") + c.m_Method;
        EXPECT_EQ(Call(path.c_str(), Args(), stream.Get()).m_Result, c.m_Expected) << c.m_Method;
        // The value used up the stream: one more read has nothing left.
        EXPECT_EQ(Call(path.c_str(), Args(), stream.Get()).m_Error, "unable to read") << c.m_Method;
    }
    // Three bytes are not enough for a four-byte read, so it fails instead of returning part of a
    // value.
    Strong<CScriptStream> shortStream = OpenStream({1, 2, 3});
    EXPECT_EQ(Call("Stream:readInt32", Args(), shortStream.Get()).m_Error, "unable to read");
}

TEST_F(UtilityClasses, FixedWidthWritesCutTheNumberToTheirWidth)
{
    // The argument is built by a function so each case gets a fresh argument array.
    struct Case
    {
        const char* m_Method;
        std::function<CArgumentArray()> m_Argument;
        Bytes m_Expected;
    };
    // Integers are cut to their low bytes: 70000 is 0x11170, leaving 0x1170 for 16 bits, and 300
    // less 256 is 44, or 0x2C. Doubles are truncated toward zero, so -2.9 writes -2. Float and
    // double writes accept either number type.
    const Case cases[] = {
        {"writeInt16", [] { return Args(70000); }, {0x70, 0x11}},
        {"writeUInt8", [] { return Args(300); }, {0x2C}},
        {"writeInt8", [] { return Args(-1); }, {0xFF}},
        {"writeInt32", [] { return Args(-2.9); }, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"writeUInt32", [] { return Args(4294967295.0); }, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"writeUInt16", [] { return Args(int64_t(0x123456789)); }, {0x89, 0x67}},
        {"writeInt64", [] { return Args(int64_t(-2)); }, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"writeUInt64", [] { return Args(int64_t(-1)); }, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"writeFloat", [] { return Args(1.5); }, {0x00, 0x00, 0xC0, 0x3F}},
        {"writeDouble", [] { return Args(1.5f); }, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
    };
    for (const Case& c : cases)
    {
        Strong<CScriptStream> stream = OpenStream();
        std::string path = std::string("Stream:") + c.m_Method;
        CallOutcome outcome = Call(path.c_str(), c.m_Argument(), stream.Get());
        EXPECT_TRUE(outcome.m_bSuccess) << c.m_Method << ": " << outcome.m_Error;
        // A write returns nothing, shown as "none".
        EXPECT_EQ(outcome.m_Result, "none") << c.m_Method;
        EXPECT_EQ(Contents(stream.Get()), c.m_Expected) << c.m_Method;
    }
    Strong<CScriptStream> stream = OpenStream();
    // The integer writes reject a string, and the floating writes reject a boolean.
    EXPECT_EQ(Call("Stream:writeInt8", Args("1"), stream.Get()).m_Error, "Expected integer for argument 1");
    EXPECT_EQ(Call("Stream:writeFloat", Args(true), stream.Get()).m_Error, "Expected number for argument 1");
}

TEST_F(UtilityClasses, StringsUseTheSevenBitLengthPrefix)
{
    // Each string is its length followed by its bytes. The second prefix here is zero, which reads
    // as the empty string.
    Strong<CScriptStream> abc = OpenStream({0x03, 'a', 'b', 'c', 0x00});
    EXPECT_EQ(Call("Stream:readString", Args(), abc.Get()).m_Result, "s:abc");
    EXPECT_EQ(Call("Stream:readString", Args(), abc.Get()).m_Result, "s:");
    // Four bytes for "abc" and one for the empty string's prefix leave the position at 5.
    EXPECT_EQ(GetProperty(m_Scripting, "Stream:position", abc.Get()).m_Result, "l:5");

    // A prefix that runs on for six bytes, a length of 5 with only two bytes after it, a prefix
    // cut off after one continuation byte, and a length far beyond the data all fail alike.
    for (const Bytes& broken : {Bytes{0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, Bytes{0x05, 'a', 'b'}, Bytes{0x80},
                                Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}})
    {
        Strong<CScriptStream> stream = OpenStream(broken);
        EXPECT_EQ(Call("Stream:readString", Args(), stream.Get()).m_Error, "unable to read string");
    }

    Strong<CScriptStream> written = OpenStream();
    EXPECT_TRUE(Call("Stream:writeString", Args("abc"), written.Get()).m_bSuccess);
    std::string longText(200, 'x');
    EXPECT_TRUE(Call("Stream:writeString", Args(longText), written.Get()).m_bSuccess);
    Bytes contents = Contents(written.Get());
    ASSERT_EQ(contents.size(), 4u + 2u + 200u);
    // 200 needs two prefix bytes: its low seven bits are 72, written with the high bit set as
    // 0xC8, followed by 200 >> 7, which is 1.
    EXPECT_EQ(Bytes(contents.begin(), contents.begin() + 6), (Bytes{0x03, 'a', 'b', 'c', 0xC8, 0x01}));

    // What writeString wrote, readString reads back.
    written->GetStream()->Seek(0, SEEK_ORIGIN_BEGIN);
    EXPECT_EQ(Call("Stream:readString", Args(), written.Get()).m_Result, "s:abc");
    EXPECT_EQ(Call("Stream:readString", Args(), written.Get()).m_Result, "s:" + longText);
}

TEST_F(UtilityClasses, ReadBytesReadsExactlyTheCountAndRefusesMoreThanTheStreamHolds)
{
    Strong<CScriptStream> stream = OpenStream({1, 2, 3});
    // A count of zero succeeds with an empty bytes value rather than nil.
    CallOutcome empty = Call("Stream:readBytes", Args(0), stream.Get());
    ASSERT_TRUE(empty.m_bSuccess) << empty.m_Error;
    ASSERT_EQ(empty.m_pResult->GetType(), ARGUMENT_BYTES);
    EXPECT_EQ(static_cast<CArgumentBytes*>(empty.m_pResult.Get())->GetLength(), 0u);

    CallOutcome two = Call("Stream:readBytes", Args(2), stream.Get());
    ASSERT_TRUE(two.m_bSuccess) << two.m_Error;
    auto* bytes = static_cast<CArgumentBytes*>(two.m_pResult.Get());
    EXPECT_EQ(Bytes(bytes->GetData(), bytes->GetData() + bytes->GetLength()), (Bytes{1, 2}));

    // Counts beyond what is left, including ones no buffer could hold, fail before anything is read.
    for (int64_t count : {int64_t(2), int64_t(1) << 62, int64_t(-1)})
    {
        EXPECT_EQ(Call("Stream:readBytes", Args(count), stream.Get()).m_Error, "unable to read") << count;
        EXPECT_EQ(GetProperty(m_Scripting, "Stream:position", stream.Get()).m_Result, "l:2");
    }
    EXPECT_EQ(GetProperty(m_Scripting, "Stream:length", stream.Get()).m_Result, "l:3");
}

TEST_F(UtilityClasses, WriteBytesTakesStringsAndByteValues)
{
    Strong<CScriptStream> stream = OpenStream();
    // The string keeps its embedded NUL, so all three bytes are written.
    EXPECT_TRUE(Call("Stream:writeBytes", Args(std::string("a\0b", 3)), stream.Get()).m_bSuccess);
    const uint8_t raw[] = {0xFF, 0x00};
    EXPECT_TRUE(Call("Stream:writeBytes", Args(new CArgumentBytes(raw, 2)), stream.Get()).m_bSuccess);
    EXPECT_EQ(Contents(stream.Get()), (Bytes{'a', 0, 'b', 0xFF, 0x00}));
    // Only strings and bytes values are accepted.
    EXPECT_EQ(Call("Stream:writeBytes", Args(5), stream.Get()).m_Error, "Expected bytes for argument 1");
}

TEST_F(UtilityClasses, ShortWritesFail)
{
    // A one-byte fixed buffer, so every multi-byte write runs out of room.
    uint8_t buffer[1] = {};
    Strong<Stream> memory(new CMemoryStream(buffer, sizeof(buffer), CMemoryStream::MODE_WRITE));
    Strong<CScriptStream> stream(new CScriptStream(m_Scripting.m_Global.m_pStreamClass, memory.Get()));
    EXPECT_EQ(Call("Stream:writeInt16", Args(1), stream.Get()).m_Error, "unable to write");
    EXPECT_EQ(Call("Stream:writeDouble", Args(1.0), stream.Get()).m_Error, "unable to write");
    EXPECT_EQ(Call("Stream:writeBytes", Args("ab"), stream.Get()).m_Error, "unable to write bytes");
    EXPECT_EQ(Call("Stream:writeString", Args("ab"), stream.Get()).m_Error, "unable to write string");
    // Closed by hand because this stream was not made by OpenStream and so the fixture does not
    // track it.
    stream->Close();
}

TEST_F(UtilityClasses, ClosedStreamRefusesEveryMember)
{
    Strong<CScriptStream> stream = OpenStream({1, 2, 3, 4});
    EXPECT_TRUE(Call("Stream:close", Args(), stream.Get()).m_bSuccess);
    EXPECT_TRUE(stream->IsClosed());
    // A second close, and the length and position properties, fail with "stream already closed",
    // while reads and writes below fail with the shorter "stream closed".
    EXPECT_EQ(Call("Stream:close", Args(), stream.Get()).m_Error, "stream already closed");
    EXPECT_EQ(GetProperty(m_Scripting, "Stream:length", stream.Get()).m_Error, "stream already closed");
    EXPECT_EQ(GetProperty(m_Scripting, "Stream:position", stream.Get()).m_Error, "stream already closed");
    const std::pair<const char*, std::function<CArgumentArray()>> members[] = {
        {"Stream:readInt8", [] { return Args(); }},       {"Stream:readDouble", [] { return Args(); }},
        {"Stream:readBytes", [] { return Args(1); }},     {"Stream:readString", [] { return Args(); }},
        {"Stream:readLine", [] { return Args(); }},       {"Stream:writeUInt32", [] { return Args(1); }},
        {"Stream:writeFloat", [] { return Args(1.0); }},  {"Stream:writeBytes", [] { return Args("x"); }},
        {"Stream:writeString", [] { return Args("x"); }},
    };
    for (const auto& [path, arguments] : members)
        EXPECT_EQ(Call(path, arguments(), stream.Get()).m_Error, "stream closed") << path;
}

TEST_F(UtilityClasses, StreamReadLineUsesOneLineReaderUntilClosed)
{
    // Both CRLF and a lone LF end a line, a final line without an ending is still returned, and
    // nil follows once the text is used up.
    const std::string text = "one\r\ntwo\nthree";
    Strong<CScriptStream> stream = OpenStream(Bytes(text.begin(), text.end()));
    for (const char* expected : {"s:one", "s:two", "s:three", "nil"})
        EXPECT_EQ(Call("Stream:readLine", Args(), stream.Get()).m_Result, expected);
}

// ---- TextReader ---------------------------------------------------------------------------------

TEST_F(UtilityClasses, TextReaderReadsLinesAndCharactersOfItsOwnStreamReference)
{
    // The stream holds a byte-order mark, a two-byte sequence, then "x", a newline, and a second
    // line ending in a byte that is not valid on its own.
    const std::string text = "\xEF\xBB\xBF\xC3\xA9x\nsecond\xFF";
    Strong<CScriptStream> stream = OpenStream(Bytes(text.begin(), text.end()));
    CallOutcome made = Construct(m_Scripting, "TextReader", Args(static_cast<CBaseObject*>(stream.Get())));
    CBaseObject* reader = ResultObject(made);
    ASSERT_NE(reader, nullptr) << made.m_Error;

    // Closing the "Stream" object does not end the reader's own reference to the stream.
    EXPECT_TRUE(Call("Stream:close", Args(), stream.Get()).m_bSuccess);
    // The byte-order mark is skipped and the two-byte sequence comes back as one character, code
    // 233.
    EXPECT_EQ(Call("TextReader:readCharacter", Args(), reader).m_Result, "i:233");
    EXPECT_EQ(Call("TextReader:readLine", Args(), reader).m_Result, "s:x");
    // readLine passes the stray byte through unchanged rather than rejecting the line.
    EXPECT_EQ(Call("TextReader:readLine", Args(), reader).m_Result, "s:second\xFF");
    EXPECT_EQ(Call("TextReader:readLine", Args(), reader).m_Result, "nil");
    EXPECT_EQ(Call("TextReader:readCharacter", Args(), reader).m_Result, "nil");
    // The whole text without the byte-order mark, however much of it was read.
    EXPECT_EQ(Call("TextReader:loadText", Args(), reader).m_Result, "s:\xC3\xA9x\nsecond\xFF");

    // Unlike Stream:close, closing a TextReader twice is not an error; only the reading members
    // fail afterwards.
    EXPECT_TRUE(Call("TextReader:close", Args(), reader).m_bSuccess);
    EXPECT_TRUE(Call("TextReader:close", Args(), reader).m_bSuccess);
    for (const char* method : {"TextReader:readLine", "TextReader:readCharacter", "TextReader:loadText"})
        EXPECT_EQ(Call(method, Args(), reader).m_Error, "TextReader is closed") << method;
}

TEST_F(UtilityClasses, TextReaderReportsMalformedCharactersAndEmptyTextAsNull)
{
    // A stray byte, an "a", and a sequence cut off at the end of the stream.
    const std::string text = "\xFF"
                             "a\xC3";
    Strong<CScriptStream> stream = OpenStream(Bytes(text.begin(), text.end()));
    CallOutcome made = Construct(m_Scripting, "TextReader", Args(static_cast<CBaseObject*>(stream.Get())));
    CBaseObject* reader = ResultObject(made);
    ASSERT_NE(reader, nullptr) << made.m_Error;
    // readCharacter returns nil for each malformed character and keeps going, so the "a" between
    // them still reads as 97.
    for (const char* expected : {"nil", "i:97", "nil"})
        EXPECT_EQ(Call("TextReader:readCharacter", Args(), reader).m_Result, expected);

    Strong<CScriptStream> empty = OpenStream();
    CallOutcome emptyReader =
        Construct(m_Scripting, "TextReader", Args(static_cast<CBaseObject*>(empty.Get())));
    // An empty stream gives nil from loadText rather than an empty string.
    EXPECT_EQ(Call("TextReader:loadText", Args(), ResultObject(emptyReader)).m_Result, "nil");
}

TEST_F(UtilityClasses, TextReaderNeedsAnOpenStream)
{
    Strong<CScriptStream> stream = OpenStream({'a'});
    stream->Close();
    // Construction refuses a closed stream, with an error spelt "Stream closed".
    EXPECT_EQ(Construct(m_Scripting, "TextReader", Args(static_cast<CBaseObject*>(stream.Get()))).m_Error,
              "Stream closed");
    EXPECT_EQ(Construct(m_Scripting, "TextReader", Args(Make("Vec2"))).m_Error,
              "Expected Stream for argument 1");
    // Registration stores the TextReader class on the scripting object under that name.
    EXPECT_EQ(m_Scripting.m_pTextReaderClass->GetName(), "TextReader");
}

// ---- Vec2 and Vec3 ------------------------------------------------------------------------------

TEST_F(UtilityClasses, VectorConstructorsFillMissingComponentsWithZero)
{
    // The class, its constructor arguments, and the text produced by reflection.tostring.
    struct Case
    {
        const char* m_Class;
        std::function<CArgumentArray()> m_Arguments;
        const char* m_Text;
    };
    // Missing trailing components become zero, and integers, 64-bit integers and floats are all
    // taken as numbers. The text shows three decimals per component.
    const Case cases[] = {
        {"Vec2", [] { return Args(); }, "s:X: 0.000 Y: 0.000"},
        {"Vec2", [] { return Args(1.5, 2); }, "s:X: 1.500 Y: 2.000"},
        {"Vec3", [] { return Args(1); }, "s:X: 1.000 Y: 0.000 Z: 0.000"},
        {"Vec3", [] { return Args(1, int64_t(-2), 3.25f); }, "s:X: 1.000 Y: -2.000 Z: 3.250"},
    };
    for (const Case& c : cases)
    {
        CBaseObject* vector = Make(c.m_Class, c.m_Arguments());
        EXPECT_EQ(vector->GetReflectedClass()->GetName(), c.m_Class);
        EXPECT_EQ(CallNative(m_Scripting, "reflection.tostring", Args(vector)).m_Result, c.m_Text);
    }
    // Number checks report the position of the bad argument.
    EXPECT_EQ(Construct(m_Scripting, "Vec3", Args(1, "2")).m_Error, "Expected number for argument 2");
}

TEST_F(UtilityClasses, VectorToStringFailsWhenTheTextDoesNotFit)
{
    // Each component prints with about 39 digits before the decimal point, which makes the text
    // too long for the conversion to succeed.
    CBaseObject* huge = Make("Vec3", Args(3e38f, -3e38f, 3e38f));
    EXPECT_EQ(CallNative(m_Scripting, "reflection.tostring", Args(huge)).m_Error,
              "Unable to generate the string");
}

TEST_F(UtilityClasses, VectorCloneIsANewObjectWithTheSameValues)
{
    CBaseObject* original = Make("Vec3", Args(1, 2, 3));
    CallOutcome cloned = CallNative(m_Scripting, "reflection.clone", Args(original));
    CBaseObject* copy = ResultObject(cloned);
    ASSERT_NE(copy, nullptr) << cloned.m_Error;
    EXPECT_NE(copy, original);
    EXPECT_EQ(static_cast<CObjectValue<CVector3D>*>(copy)->m_Value, CVector3D(1, 2, 3));
    // Changing the clone does not reach the original, so the clone holds its own values.
    EXPECT_TRUE(SetProperty(m_Scripting, "Vec3:x", Args(9), copy).m_bSuccess);
    EXPECT_EQ(GetProperty(m_Scripting, "Vec3:x", original).m_Result, "f:1");

    CBaseObject* flat = Make("Vec2", Args(4, 5));
    CallOutcome flatClone = CallNative(m_Scripting, "reflection.clone", Args(flat));
    ASSERT_NE(ResultObject(flatClone), nullptr);
    EXPECT_EQ(static_cast<CObjectValue<CVector2D>*>(ResultObject(flatClone))->m_Value, CVector2D(4, 5));
}

TEST_F(UtilityClasses, VectorPropertiesReadAndWriteTheComponents)
{
    CBaseObject* vector = Make("Vec3", Args(3, 4, 12));
    // sqrt(9 + 16 + 144) is 13; squaredLength skips the root.
    EXPECT_EQ(GetProperty(m_Scripting, "Vec3:length", vector).m_Result, "f:13");
    EXPECT_EQ(GetProperty(m_Scripting, "Vec3:squaredLength", vector).m_Result, "f:169");
    EXPECT_TRUE(SetProperty(m_Scripting, "Vec3:z", Args(0), vector).m_bSuccess);
    EXPECT_EQ(GetProperty(m_Scripting, "Vec3:length", vector).m_Result, "f:5");
    EXPECT_EQ(SetProperty(m_Scripting, "Vec3:y", Args("a"), vector).m_Error,
              "Expected number for argument 1");

    CBaseObject* flat = Make("Vec2");
    EXPECT_TRUE(SetProperty(m_Scripting, "Vec2:y", Args(-1.5), flat).m_bSuccess);
    EXPECT_EQ(GetProperty(m_Scripting, "Vec2:y", flat).m_Result, "f:-1.5");
    // A Vec3 receiver is refused by a Vec2 property, so the receiver's class is checked.
    EXPECT_EQ(GetProperty(m_Scripting, "Vec2:x", vector).m_Error, "Vec2 expected for 'this'");
}

TEST_F(UtilityClasses, InterpolationClampsTAndExtrapolationDoesNot)
{
    CBaseObject* origin2 = Make("Vec2");
    // From the origin toward (10, 0), t = 2 is clamped to 1 and gives the target. t = -3 is
    // clamped to -1 and gives (-10, 0), so the clamp range is -1 to 1, while extrapolate uses t as
    // given.
    EXPECT_EQ(ResultVector2(Call("Vec2:interpolate", Args(Vec2(10, 0), 2), origin2)), CVector2D(10, 0));
    EXPECT_EQ(ResultVector2(Call("Vec2:extrapolate", Args(Vec2(10, 0), 2), origin2)), CVector2D(20, 0));
    EXPECT_EQ(ResultVector2(Call("Vec2:interpolate", Args(Vec2(10, 0), -3), origin2)), CVector2D(-10, 0));
    EXPECT_EQ(ResultVector2(Call("Vec2:interpolate", Args(Vec2(10, 4), 0.5), origin2)), CVector2D(5, 2));

    CBaseObject* start3 = Make("Vec3", Args(1, 1, 1));
    EXPECT_EQ(ResultVector3(Call("Vec3:interpolate", Args(Vec3(3, 5, 1), 4), start3)), CVector3D(3, 5, 1));
    // From (1, 1, 1) toward (3, 5, 1), t = 2 gives 1 + 2 * 2 = 5 and 1 + 2 * 4 = 9.
    EXPECT_EQ(ResultVector3(Call("Vec3:extrapolate", Args(Vec3(3, 5, 1), 2), start3)), CVector3D(5, 9, 1));
    // A vector argument may also be a list of numbers.
    auto* list = new CArgumentArray();
    list->AddNumber(3);
    list->AddNumber(5);
    list->AddNumber(1.0);
    EXPECT_EQ(ResultVector3(Call("Vec3:extrapolate", Args(list, 2), start3)), CVector3D(5, 9, 1));
    // A Vec2 is not accepted where a Vec3 is expected.
    EXPECT_EQ(Call("Vec3:interpolate", Args(Vec2(1, 1), 1), start3).m_Error,
              "Expected Vector3D for argument 1");
    // None of the calls changed the receiver.
    EXPECT_EQ(static_cast<CObjectValue<CVector3D>*>(start3)->m_Value, CVector3D(1, 1, 1));
}

TEST_F(UtilityClasses, SphericalBlendTurnsTowardTheTarget)
{
    // a = (1, 0), b = (0.6, 0.8): d = 0.6, the blend direction is (b - a) normalised = (-1, 2) / sqrt(5).
    CBaseObject* a = Make("Vec2", Args(1, 0));
    const float direction[2] = {-1.0f / std::sqrt(5.0f), 2.0f / std::sqrt(5.0f)};
    // At t = 1 the turn is acos(0.6), whose cosine is 0.6 and sine 0.8, giving 0.6 * a + 0.8 *
    // direction.
    CVector2D full = ResultVector2(Call("Vec2:sphericalInterpolate", Args(Vec2(0.6f, 0.8f), 1), a));
    EXPECT_NEAR(full.x, 0.6f + 0.8f * direction[0], 1e-5f);
    EXPECT_NEAR(full.y, 0.8f * direction[1], 1e-5f);
    EXPECT_EQ(ResultVector2(Call("Vec2:sphericalInterpolate", Args(Vec2(0.6f, 0.8f), 0), a)),
              CVector2D(1, 0));
    // As with linear interpolation, t is clamped, so t = 3 gives the same result as t = 1.
    CVector2D clamped = ResultVector2(Call("Vec2:sphericalInterpolate", Args(Vec2(0.6f, 0.8f), 3), a));
    EXPECT_EQ(clamped, full);
    CVector2D beyond = ResultVector2(Call("Vec2:sphericalExtrapolate", Args(Vec2(0.6f, 0.8f), 3), a));
    // Extrapolation turns by the full angle times t with no clamp.
    float theta = std::acos(0.6f) * 3;
    EXPECT_NEAR(beyond.x, std::cos(theta) + std::sin(theta) * direction[0], 1e-5f);
    EXPECT_NEAR(beyond.y, std::sin(theta) * direction[1], 1e-5f);

    CBaseObject* a3 = Make("Vec3", Args(0, 0, 1));
    CVector3D turned = ResultVector3(Call("Vec3:sphericalInterpolate", Args(Vec3(0, 0.8f, 0.6f), 1), a3));
    // Here d = 0.6 again, and (b - a) = (0, 0.8, -0.4), which normalises to (0, 2, -1) / sqrt(5),
    // so the result is 0.6 * (0, 0, 1) + 0.8 times that direction.
    ExpectNear(turned, CVector3D(0, 0.8f * 2 / std::sqrt(5.0f), 0.6f - 0.8f / std::sqrt(5.0f)));
}

TEST_F(UtilityClasses, Vec3MethodsReturnNewValuesAndLeaveTheReceiver)
{
    // Each case names a Vec3 method, its receiver, its arguments and either a scalar result or an
    // expected vector.
    struct Case
    {
        const char* m_Method;
        CVector3D m_Receiver;
        std::function<CArgumentArray()> m_Arguments;
        const char* m_Expected; // a number in Describe notation, or null for m_Vector
        CVector3D m_Vector;
    };
    // absDotProduct sums the absolute products: 4 + 10 + 18 = 32. addPolar adds r * cos and r *
    // sin to x and y and keeps z. addSpherical measures its first angle from z and its second
    // around z, so (2, 0, 1) adds (0, 0, 2). The conversions follow the same layouts, keeping z
    // for polar.
    const Case cases[] = {
        {"distance", {3, 4, 0}, [] { return Args(Vec3(0, 0, 0)); }, "f:5", {}},
        {"squaredDistance", {1, 1, 1}, [] { return Args(Vec3(4, 5, 1)); }, "f:25", {}},
        {"dotProduct", {1, 2, 3}, [] { return Args(Vec3(4, 5, 6)); }, "f:32", {}},
        {"absDotProduct", {1, -2, 3}, [] { return Args(Vec3(4, 5, -6)); }, "f:32", {}},
        {"crossProduct", {1, 0, 0}, [] { return Args(Vec3(0, 1, 0)); }, nullptr, {0, 0, 1}},
        {"crossProduct", {0, 1, 0}, [] { return Args(Vec3(1, 0, 0)); }, nullptr, {0, 0, -1}},
        {"midPoint", {2, 4, 6}, [] { return Args(Vec3(0, 0, 2)); }, nullptr, {1, 2, 4}},
        {"addPolar", {1, 1, 5}, [] { return Args(2, 0); }, nullptr, {3, 1, 5}},
        {"addPolar", {0, 0, 0}, [] { return Args(2, PI / 2); }, nullptr, {0, 2, 0}},
        {"addSpherical", {1, 0, 0}, [] { return Args(2, PI / 2, PI / 2); }, nullptr, {1, 2, 0}},
        {"addSpherical", {0, 0, 0}, [] { return Args(2, 0, 1); }, nullptr, {0, 0, 2}},
        {"cartesianToPolar", {3, 4, 7}, [] { return Args(); }, nullptr, {5, std::atan2(4.0f, 3.0f), 7}},
        {"cartesianToSpherical", {0, 0, 2}, [] { return Args(); }, nullptr, {2, 0, 0}},
        {"cartesianToSpherical", {0, 3, 0}, [] { return Args(); }, nullptr, {3, PI / 2, PI / 2}},
    };
    for (const Case& c : cases)
    {
        CBaseObject* receiver = Make("Vec3", Args(c.m_Receiver.x, c.m_Receiver.y, c.m_Receiver.z));
        std::string path = std::string("Vec3:") + c.m_Method;
        CallOutcome outcome = Call(path.c_str(), c.m_Arguments(), receiver);
        // A null scalar expectation selects the vector comparison.
        if (c.m_Expected)
            EXPECT_EQ(outcome.m_Result, c.m_Expected) << c.m_Method;
        else
        {
            SCOPED_TRACE(c.m_Method);
            ExpectNear(ResultVector3(outcome), c.m_Vector);
        }
        // Every method returns a new value and leaves the receiver untouched.
        EXPECT_EQ(static_cast<CObjectValue<CVector3D>*>(receiver)->m_Value, c.m_Receiver) << c.m_Method;
    }

    CBaseObject* flat = Make("Vec2", Args(3, -3));
    CVector2D polar = ResultVector2(Call("Vec2:cartesianToPolar", Args(), flat));
    EXPECT_NEAR(polar.x, std::sqrt(18.0f), 1e-5f);
    // The angle comes from atan2, so a point below the x axis gives a negative angle.
    EXPECT_NEAR(polar.y, -PI / 4, 1e-5f);
    // Adding 2 at angle pi moves (3, -3) two units back along x, to (1, -3).
    CVector2D moved = ResultVector2(Call("Vec2:addPolar", Args(2, PI), flat));
    EXPECT_NEAR(moved.x, 1, 1e-5f);
    EXPECT_NEAR(moved.y, -3, 1e-5f);
}

TEST_F(UtilityClasses, NormaliseWorksInPlaceAndReturnsTheOldLength)
{
    CBaseObject* vector = Make("Vec3", Args(3, 4, 0));
    // normalise returns the length before the change, here 5, and rescales the receiver in place.
    EXPECT_EQ(Call("Vec3:normalise", Args(), vector).m_Result, "f:5");
    ExpectNear(static_cast<CObjectValue<CVector3D>*>(vector)->m_Value, CVector3D(0.6f, 0.8f, 0));

    CBaseObject* zero = Make("Vec3");
    // A zero vector returns 0 and is left as zero instead of being divided by its length.
    EXPECT_EQ(Call("Vec3:normalise", Args(), zero).m_Result, "f:0");
    EXPECT_EQ(static_cast<CObjectValue<CVector3D>*>(zero)->m_Value, CVector3D(0, 0, 0));
}

// ---- Matrix4x4 ----------------------------------------------------------------------------------

TEST_F(UtilityClasses, NewMatrixIsTheIdentityWithRowOrderElements)
{
    CBaseObject* matrix = Make("Matrix4x4");
    // Elements are indexed row by row, so the diagonal falls on indices 0, 5, 10 and 15, the
    // multiples of 5.
    for (int index = 0; index < 16; ++index)
    {
        const char* expected = index % 5 == 0 ? "f:1" : "f:0";
        EXPECT_EQ(Call("Matrix4x4:getElement", Args(index), matrix).m_Result, expected) << index;
    }
    EXPECT_TRUE(Call("Matrix4x4:setElement", Args(7, 2.5), matrix).m_bSuccess);
    // Index 7 is row 2, column 4 counting from one, which is the m24 property; in general index =
    // (row - 1) * 4 + (column - 1).
    EXPECT_EQ(GetProperty(m_Scripting, "Matrix4x4:m24", matrix).m_Result, "f:2.5");
    EXPECT_TRUE(SetProperty(m_Scripting, "Matrix4x4:m41", Args(-4), matrix).m_bSuccess);
    EXPECT_EQ(Call("Matrix4x4:getElement", Args(12), matrix).m_Result, "f:-4");
    // m41 maps to index 12 and to m[3][0] of the stored matrix.
    EXPECT_EQ(static_cast<CObjectValue<CMatrix4x4>*>(matrix)->m_Value.m[3][0], -4.0f);
}

TEST_F(UtilityClasses, MatrixIndicesOutsideTheRangeFail)
{
    CBaseObject* matrix = Make("Matrix4x4");
    // Element indices run 0 to 15 and row indices for getVector3 run 0 to 3; anything outside
    // fails with the same error.
    const std::pair<const char*, std::function<CArgumentArray()>> cases[] = {
        {"Matrix4x4:getElement", [] { return Args(16); }},
        {"Matrix4x4:getElement", [] { return Args(-1); }},
        {"Matrix4x4:setElement", [] { return Args(16, 1); }},
        {"Matrix4x4:getVector3", [] { return Args(4); }},
        {"Matrix4x4:getVector3", [] { return Args(-1); }},
    };
    for (const auto& [path, arguments] : cases)
        EXPECT_EQ(Call(path, arguments(), matrix).m_Error, "invalid index") << path;
}

TEST_F(UtilityClasses, TranslationRotationAndScaleTransformPoints)
{
    CBaseObject* matrix = Make("Matrix4x4");
    ASSERT_TRUE(Call("Matrix4x4:setTranslate", Args(Vec3(1, 2, 3)), matrix).m_bSuccess);
    EXPECT_EQ(ResultVector3(Call("Matrix4x4:transformCoordinate", Args(Vec3(0, 0, 0)), matrix)),
              CVector3D(1, 2, 3));
    // Points are treated as row vectors, so the translation sits in row 3 and row 0 of a pure
    // translation is still (1, 0, 0).
    EXPECT_EQ(ResultVector3(Call("Matrix4x4:getVector3", Args(3), matrix)), CVector3D(1, 2, 3));
    EXPECT_EQ(ResultVector3(Call("Matrix4x4:getVector3", Args(0), matrix)), CVector3D(1, 0, 0));

    struct Case
    {
        const char* m_Method;
        std::function<CArgumentArray()> m_Arguments;
        CVector3D m_Point;
        CVector3D m_Expected;
    };
    // Each set method replaces the whole matrix rather than combining with it. This is why
    // setRotateZ, run after setTranslate, moves (1, 0, 0) to exactly (0, 1, 0).
    const Case cases[] = {
        {"setRotateZ", [] { return Args(PI / 2); }, {1, 0, 0}, {0, 1, 0}},
        {"setRotateX", [] { return Args(PI / 2); }, {0, 1, 0}, {0, 0, 1}},
        {"setRotateY", [] { return Args(PI / 2); }, {0, 0, 1}, {1, 0, 0}},
        {"setScale", [] { return Args(Vec3(2, 3, 4)); }, {1, 1, 1}, {2, 3, 4}},
        // X is applied first: (0, 1, 0) turns to (0, 0, 1) about X, then to (1, 0, 0) about Y.
        {"setRotate", [] { return Args(Vec3(PI / 2, PI / 2, 0)); }, {0, 1, 0}, {1, 0, 0}},
        {"setRotate", [] { return Args(Vec3(0, 0, PI / 2)); }, {1, 0, 0}, {0, 1, 0}},
        {"setIdentity", [] { return Args(); }, {5, 6, 7}, {5, 6, 7}},
    };
    for (const Case& c : cases)
    {
        std::string path = std::string("Matrix4x4:") + c.m_Method;
        ASSERT_TRUE(Call(path.c_str(), c.m_Arguments(), matrix).m_bSuccess) << c.m_Method;
        SCOPED_TRACE(c.m_Method);
        const CVector3D& p = c.m_Point;
        ExpectNear(ResultVector3(Call("Matrix4x4:transformCoordinate", Args(Vec3(p.x, p.y, p.z)), matrix)),
                   c.m_Expected);
    }
}

TEST_F(UtilityClasses, MultiplicationAppliesTheLeftOperandFirst)
{
    CMatrix4x4 translate, scale;
    translate.SetTranslate(CVector3D(1, 0, 0));
    scale.SetScale(CVector3D(2, 2, 2));

    CBaseObject* matrix = Make("Matrix4x4");
    // Factors apply left to right: the origin is first moved to (1, 0, 0), then scaled by 2 to (2,
    // 0, 0).
    ASSERT_TRUE(Call("Matrix4x4:setMultiply", Args(Matrix(translate), Matrix(scale)), matrix).m_bSuccess);
    EXPECT_EQ(ResultVector3(Call("Matrix4x4:transformCoordinate", Args(Vec3(0, 0, 0)), matrix)),
              CVector3D(2, 0, 0));
    // Three factors also chain left to right: 1 scaled to 2, moved to 3, scaled to 6.
    ASSERT_TRUE(Call("Matrix4x4:setMultiply", Args(Matrix(scale), Matrix(translate), Matrix(scale)), matrix)
                    .m_bSuccess);
    EXPECT_EQ(ResultVector3(Call("Matrix4x4:transformCoordinate", Args(Vec3(1, 0, 0)), matrix)),
              CVector3D(6, 0, 0));

    // A rejected factor leaves the receiver as it was.
    CMatrix4x4 before = static_cast<CObjectValue<CMatrix4x4>*>(matrix)->m_Value;
    // Both setMultiply and multiply check every factor before changing anything.
    EXPECT_EQ(Call("Matrix4x4:setMultiply", Args(Matrix(scale), 1), matrix).m_Error,
              "Expected Matrix4x4 for argument 2");
    EXPECT_EQ(Call("Matrix4x4:multiply", Args(Matrix(scale), Vec3(1, 1, 1)), matrix).m_Error,
              "Expected Matrix4x4 for argument 2");
    EXPECT_EQ(static_cast<CObjectValue<CMatrix4x4>*>(matrix)->m_Value, before);
}

TEST_F(UtilityClasses, MultiplyByItselfSquaresTheMatrix)
{
    CBaseObject* matrix = Make("Matrix4x4");
    ASSERT_TRUE(Call("Matrix4x4:setRotateZ", Args(PI / 4), matrix).m_bSuccess);
    ASSERT_TRUE(Call("Matrix4x4:setElement", Args(12, 1), matrix).m_bSuccess);
    // Passes the receiver as its own operand, so the product must come out right even though the
    // input and the output are the same matrix.
    CArgument* self = Reflection::ToArgument(matrix, &m_Scripting);
    ASSERT_TRUE(Call("Matrix4x4:multiply", Args(self), matrix).m_bSuccess);
    // Twice turned by 45 degrees and moved by 1 along x: (1, 0, 0) -> (1 + h, h, 0) -> (1 + h, 1 + h, 0).
    float h = std::sqrt(0.5f);
    ExpectNear(ResultVector3(Call("Matrix4x4:transformCoordinate", Args(Vec3(1, 0, 0)), matrix)),
               CVector3D(1 + h, 1 + h, 0));

    // The C++ SetMultiply handles the same aliasing: translating by (1, 2, 3) twice gives (2, 4,
    // 6).
    CMatrix4x4 direct;
    direct.SetTranslate(CVector3D(1, 2, 3));
    direct.SetMultiply(direct, direct);
    EXPECT_EQ(direct.TransformCoordinate(CVector3D(0, 0, 0)), CVector3D(2, 4, 6));
}

TEST_F(UtilityClasses, InverseReturnsTheReciprocalDeterminant)
{
    CMatrix4x4 scale;
    scale.SetScale(CVector3D(2, 2, 2));
    CBaseObject* matrix = Make("Matrix4x4");
    // The result is 1 over the source's determinant: a uniform scale by 2 has determinant 8, so
    // 0.125, and the receiver becomes a scale by 0.5.
    EXPECT_EQ(Call("Matrix4x4:setInverse", Args(Matrix(scale)), matrix).m_Result, "f:0.125");
    CMatrix4x4 half;
    half.SetScale(CVector3D(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(static_cast<CObjectValue<CMatrix4x4>*>(matrix)->m_Value, half);

    // A general transform times its inverse is the identity.
    CMatrix4x4 transform, rotation, inverse, product;
    transform.SetTranslate(CVector3D(1, -2, 3));
    rotation.SetRotate(CVector3D(0.3f, -0.5f, 1.1f));
    // Rotation, translation and an uneven scale on one entry make a matrix with no special form to
    // invert.
    transform.SetMultiply(rotation, transform);
    transform.m[0][0] *= 3.0f;
    ASSERT_TRUE(Call("Matrix4x4:setInverse", Args(Matrix(transform)), matrix).m_bSuccess);
    inverse = static_cast<CObjectValue<CMatrix4x4>*>(matrix)->m_Value;
    product.SetMultiply(transform, inverse);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_NEAR(product.m[row][column], row == column ? 1.0f : 0.0f, 1e-5f) << row << "," << column;

    CMatrix4x4 flat;
    flat.SetScale(CVector3D(1, 0, 1));
    // A zero scale on y makes the matrix singular, and setInverse returns nil.
    EXPECT_EQ(Call("Matrix4x4:setInverse", Args(Matrix(flat)), matrix).m_Result, "nil");
}

// ---- sdl and platform ---------------------------------------------------------------------------

TEST_F(UtilityClasses, PlatformNamespacesReportLinuxNoModifiersAndEngineTicks)
{
    // The sdl and platform namespaces expose the same values; these expectations assume the tests
    // run on Linux with no modifier keys held.
    EXPECT_EQ(GetProperty(m_Scripting, "sdl.platform").m_Result, "s:Linux");
    EXPECT_EQ(GetProperty(m_Scripting, "platform.name").m_Result, "s:Linux");
    EXPECT_EQ(CallNative(m_Scripting, "sdl.getModState", Args()).m_Result, "i:0");
    EXPECT_EQ(GetProperty(m_Scripting, "platform.modState").m_Result, "i:0");

    // Initialised before the tick properties are read.
    OS::Initialise();
    auto ticks = [&](const char* path)
    {
        CallOutcome outcome = GetProperty(m_Scripting, path);
        // Ticks come back as a 32-bit integer count of milliseconds.
        EXPECT_EQ(outcome.m_pResult->GetType(), ARGUMENT_INTEGER);
        int32_t value = 0;
        outcome.m_pResult->ToNumber(value);
        return value;
    };
    int32_t before = ticks("sdl.ticks");
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    int32_t after = ticks("platform.ticks");
    // After a 60 ms sleep the lower bound leaves 5 ms for timer granularity, and the upper bound
    // only rules out wildly wrong units.
    EXPECT_GE(after - before, 55);
    EXPECT_LT(after - before, 5000);
}
} // namespace
