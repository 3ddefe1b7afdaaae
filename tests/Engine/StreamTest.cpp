/*
 * Checks the engine's stream classes and the readers and writers built on them: a growable
 * in-memory CUnlimitedStream, a fixed-buffer CMemoryStream, a CStreamRangeStream window over
 * another stream, a CBinaryWriter and CBinaryReader pair with a variable-length count prefix, and
 * CTextReader and CTextWriter with byte order marks and UTF-8. Most tests write through one object
 * and read back through another over the same stream, seeking to the start in between.
 * CMemoryStream wraps caller-owned bytes, so the std::string passed to ReadOnly must stay alive as
 * long as the stream.
 */
#include <Engine/CBinaryReader.h>
#include <Engine/CBinaryWriter.h>
#include <Engine/CMemoryStream.h>
#include <Engine/CStreamRangeStream.h>
#include <Engine/CTextReader.h>
#include <Engine/CTextWriter.h>
#include <Engine/CUnlimitedStream.h>
#include <Engine/Strong.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <string>
#include <vector>

using namespace Zenthic3D;

namespace
{
std::vector<uint8_t> Contents(CUnlimitedStream& stream)
{
    // Copies exactly GetLength bytes from GetData, so any bytes of capacity beyond the length are
    // left out.
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetLength());
}

// The bytes must outlive the stream.
Strong<CMemoryStream> ReadOnly(const std::string& bytes)
{
    return Strong<CMemoryStream>(new CMemoryStream(bytes.data(), bytes.size()));
}
} // namespace

TEST(Stream, UnlimitedStreamGrowsByDoublingPastTheInlineBuffer)
{
    Strong<CUnlimitedStream> stream(new CUnlimitedStream);
    std::vector<uint8_t> data(300, 0xAB);
    EXPECT_EQ(stream->Write(data.data(), 200), 200u);
    // Two hundred bytes are held in a capacity of 256; adding 100 more needs 300, which doubles
    // the capacity to 512.
    EXPECT_EQ(stream->GetCapacity(), 256u);
    EXPECT_EQ(stream->Write(data.data(), 100), 100u);
    EXPECT_EQ(stream->GetCapacity(), 512u);
    EXPECT_EQ(Contents(*stream), data);
}

TEST(Stream, UnlimitedStreamSeekBeyondEndLeavesAZeroGap)
{
    Strong<CUnlimitedStream> stream(new CUnlimitedStream);
    stream->Write("ab", 2);
    ASSERT_TRUE(stream->Seek(1000, SEEK_ORIGIN_BEGIN));
    // A seek alone moves the length to 1000, and the write at 1000 makes the stream 1001 bytes
    // long.
    EXPECT_EQ(stream->GetLength(), 1000);
    stream->Write("z", 1);
    stream->Seek(0, SEEK_ORIGIN_BEGIN);
    std::vector<uint8_t> read(1001);
    ASSERT_EQ(stream->Read(read.data(), read.size()), 1001u);
    EXPECT_EQ(read[0], 'a');
    EXPECT_EQ(read[500], 0);
    EXPECT_EQ(read[1000], 'z');
    // 7 is not a valid seek origin, so Seek fails.
    EXPECT_FALSE(stream->Seek(0, 7));
}

// GetData() hands out GetLength() bytes: after a seek past the end with no write they must exist
// (the address sanitizer build reads them all).
TEST(Stream, UnlimitedStreamDataCoversItsLengthAfterASeek)
{
    Strong<CUnlimitedStream> stream(new CUnlimitedStream);
    stream->Write("ab", 2);
    ASSERT_TRUE(stream->Seek(5000, SEEK_ORIGIN_BEGIN));
    ASSERT_EQ(stream->GetLength(), 5000);
    ASSERT_GE(stream->GetCapacity(), 5000u);
    std::vector<uint8_t> copy(stream->GetData(), stream->GetData() + stream->GetLength());
    EXPECT_EQ(copy[1], 'b');
    // Of the 5000 bytes, only the first two were written, so the other 4998 must read as zero.
    EXPECT_EQ(std::count(copy.begin() + 2, copy.end(), 0), 4998);
    for (int64_t beyond : {int64_t(CUnlimitedStream::MAX_LENGTH) + 1, int64_t(1) << 40, INT64_MAX})
        EXPECT_FALSE(stream->Seek(beyond, SEEK_ORIGIN_BEGIN)) << beyond;
    EXPECT_EQ(stream->GetLength(), 5000);
    EXPECT_EQ(stream->Tell(), 5000);
}

TEST(Stream, MemoryStreamHonoursModeAndNeverGrows)
{
    char buffer[4] = {1, 2, 3, 4};
    Strong<CMemoryStream> readOnly(new CMemoryStream(buffer, sizeof(buffer), CMemoryStream::MODE_READ));
    EXPECT_EQ(readOnly->Write("x", 1), 0u);
    Strong<CMemoryStream> writable(
        new CMemoryStream(buffer, sizeof(buffer), CMemoryStream::MODE_READ | CMemoryStream::MODE_WRITE));
    writable->Seek(3, SEEK_ORIGIN_BEGIN);
    // Only one byte is left after position 3, and a write that does not fit writes nothing rather
    // than part of the data.
    EXPECT_EQ(writable->Write("xy", 2), 0u);
    EXPECT_EQ(writable->Write("x", 1), 1u);
    EXPECT_EQ(buffer[3], 'x');
    writable->Seek(10, SEEK_ORIGIN_BEGIN);
    char byte;
    // The seek past the end is not checked; a read from there returns zero bytes.
    EXPECT_EQ(writable->Read(&byte, 1), 0u);
}

TEST(Stream, RangeStreamStaysInsideItsWindow)
{
    std::string bytes = "0123456789";
    Strong<CMemoryStream> source = ReadOnly(bytes);
    // The window covers offsets 2 to 6 of the source, that is five bytes.
    Strong<CStreamRangeStream> window(new CStreamRangeStream(source.Get(), 2, 5));
    // The buffer is zeroed because Read does not add a terminator; EXPECT_STREQ relies on those
    // zeros.
    char buffer[16] = {};
    EXPECT_EQ(window->Read(buffer, sizeof(buffer)), 5u);
    EXPECT_STREQ(buffer, "23456");
    // END is the window's end, so -2 leaves two bytes to read, 5 and 6.
    ASSERT_TRUE(window->Seek(-2, SEEK_ORIGIN_END));
    EXPECT_EQ(window->Read(buffer, sizeof(buffer)), 2u);
    EXPECT_EQ(window->GetLength(), 5);
}

struct CountCase
{
    uint32_t value;
    // The exact count-prefix bytes WriteCount must produce for value.
    std::vector<uint8_t> bytes;
};

class StringPrefix : public ::testing::TestWithParam<CountCase>
{
};

TEST_P(StringPrefix, WritesAndReadsSevenBitGroups)
{
    Strong<CUnlimitedStream> stream(new CUnlimitedStream);
    CBinaryWriter writer(stream.Get());
    ASSERT_TRUE(writer.WriteCount(GetParam().value));
    EXPECT_EQ(Contents(*stream), GetParam().bytes);
    // GetCountSize must predict the encoded length without writing; the largest value needs five
    // bytes because 32 bits do not fit in four 7-bit groups.
    EXPECT_EQ(GetCountSize(GetParam().value), GetParam().bytes.size());
    stream->Seek(0, SEEK_ORIGIN_BEGIN);
    uint32_t read = 0;
    ASSERT_TRUE(CBinaryReader(stream.Get()).ReadCount(read));
    EXPECT_EQ(read, GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Stream, StringPrefix,
                         ::testing::Values(CountCase{0, {0x00}}, CountCase{127, {0x7F}},
                                           CountCase{128, {0x80, 0x01}}, CountCase{300, {0xAC, 0x02}},
                                           CountCase{0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}}));

TEST(Stream, BinaryValuesAreLittleEndian)
{
    Strong<CUnlimitedStream> stream(new CUnlimitedStream);
    CBinaryWriter writer(stream.Get());
    writer.WriteUInt32(0x54523402);
    writer.WriteInt16(-2);
    writer.WriteBoolean(true);
    writer.WriteSingle(1.5f);
    writer.WriteString("hi");
    // Each value appears low byte first, the boolean takes one byte, and the string is its count
    // prefix 0x02 followed by the two characters with no terminator.
    std::vector<uint8_t> expected = {0x02, 0x34, 0x52, 0x54, 0xFE, 0xFF, 0x01,
                                     0x00, 0x00, 0xC0, 0x3F, 0x02, 'h',  'i'};
    EXPECT_EQ(Contents(*stream), expected);

    stream->Seek(0, SEEK_ORIGIN_BEGIN);
    CBinaryReader reader(stream.Get());
    uint32_t magic;
    int16_t small;
    bool flag;
    float single;
    std::string text;
    ASSERT_TRUE(reader.ReadUInt32(magic) && reader.ReadInt16(small) && reader.ReadBoolean(flag) &&
                reader.ReadSingle(single) && reader.ReadString(text));
    EXPECT_EQ(magic, 0x54523402u);
    EXPECT_EQ(small, -2);
    EXPECT_TRUE(flag);
    EXPECT_EQ(single, 1.5f);
    EXPECT_EQ(text, "hi");
    // Every byte has been read, so ReadUInt8 fails at the end of the stream; small is only used as
    // somewhere to write.
    EXPECT_FALSE(reader.ReadUInt8(*reinterpret_cast<uint8_t*>(&small)));
}

TEST(Stream, MalformedStringsYieldNothing)
{
    struct Case
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"prefix never ends", std::string("\xFF\xFF\xFF\xFF\xFF\x01", 6)},
        {"length beyond data", std::string("\x05"
                                           "abc",
                                           4)},
        {"negative length", std::string("\xFF\xFF\xFF\xFF\x0F", 5)},
        {"empty stream", std::string()},
    };
    for (const Case& test : cases)
    {
        Strong<CMemoryStream> stream = ReadOnly(test.bytes);
        // Every malformed case makes ReadString return null rather than a partial string.
        EXPECT_EQ(CBinaryReader(stream.Get()).ReadString(), nullptr) << test.name;
    }
}

TEST(Stream, EmptyStringRoundTripsAsOneZeroByte)
{
    Strong<CUnlimitedStream> stream(new CUnlimitedStream);
    CBinaryWriter(stream.Get()).WriteString("", 0);
    EXPECT_EQ(Contents(*stream), std::vector<uint8_t>{0});
    stream->Seek(0, SEEK_ORIGIN_BEGIN);
    // Starts at 99 so the test can see that ReadString sets the length to zero.
    size_t length = 99;
    char* text = CBinaryReader(stream.Get()).ReadString(&length);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(text[0], '\0');
    // ReadString returns a heap block that is freed with free, and it is returned and terminated
    // even for an empty string.
    free(text);
}

TEST(Stream, TextReaderSkipsByteOrderMarks)
{
    struct Case
    {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"\xEF\xBB\xBFhello", "hello"},
        {"hello", "hello"},
        {std::string("\xFF\xFEh\0i\0", 6), "hi"},
        {std::string("\xFF\xFE\xE9\0", 4), "\xC3\xA9"},
    };
    for (const Case& test : cases)
    {
        Strong<CMemoryStream> stream = ReadOnly(test.bytes);
        CTextReader reader(stream.Get());
        char buffer[32] = {};
        size_t read = reader.Read(buffer, sizeof(buffer));
        EXPECT_EQ(std::string(buffer, read), test.text);
    }
}

TEST(Stream, TextReaderReadsLinesAndCharacters)
{
    std::string lines = "first\r\nsecond line that is long\nlast";
    Strong<CMemoryStream> stream = ReadOnly(lines);
    CTextReader reader(stream.Get());
    char line[8];
    size_t length;
    ASSERT_TRUE(reader.ReadLine(line, sizeof(line), &length));
    EXPECT_STREQ(line, "first");
    ASSERT_TRUE(reader.ReadLine(line, sizeof(line), &length));
    // An 8-byte buffer holds seven characters and the terminator, so the long line is cut short
    // and the rest of it is dropped, not returned as a line of its own.
    EXPECT_STREQ(line, "second ");
    ASSERT_TRUE(reader.ReadLine(line, sizeof(line), &length));
    EXPECT_STREQ(line, "last");
    // The last line has no newline but is still returned, and length counts only its characters.
    EXPECT_EQ(length, 4u);
    EXPECT_FALSE(reader.ReadLine(line, sizeof(line), &length));

    std::string encoded = "a\xC3\xA9\xF0\x9F\x98\x80\xE2\x82";
    Strong<CMemoryStream> utf8 = ReadOnly(encoded);
    CTextReader characters(utf8.Get());
    char32_t c = 0;
    ASSERT_TRUE(characters.ReadCharacter(c));
    EXPECT_EQ(c, U'a');
    ASSERT_TRUE(characters.ReadCharacter(c));
    EXPECT_EQ(c, U'\u00E9');
    ASSERT_TRUE(characters.ReadCharacter(c));
    EXPECT_EQ(c, U'\U0001F600');
    // The last two bytes begin a multi-byte sequence that the data cuts short, so ReadCharacter
    // fails instead of returning a partial code point.
    EXPECT_FALSE(characters.ReadCharacter(c)); // cut-off sequence
}

TEST(Stream, TextWriterMarksOnlyAnEmptyStream)
{
    Strong<CUnlimitedStream> stream(new CUnlimitedStream);
    CTextWriter writer(stream.Get());
    writer.Write("a", 1);
    writer.Print("%d", 7);
    // The byte order mark is written once, ahead of the first write to an empty stream, and Print
    // after it adds none.
    EXPECT_EQ(Contents(*stream), (std::vector<uint8_t>{0xEF, 0xBB, 0xBF, 'a', '7'}));

    Strong<CUnlimitedStream> utf16(new CUnlimitedStream);
    // With these constructor arguments the writer puts its two-byte mark into the empty stream,
    // yet Write of a single byte reports failure and adds nothing.
    EXPECT_FALSE(CTextWriter(utf16.Get(), 2, false).Write("a", 1));
    EXPECT_EQ(Contents(*utf16), (std::vector<uint8_t>{0xFF, 0xFE}));
}
