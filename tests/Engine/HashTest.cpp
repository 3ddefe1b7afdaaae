/*
 * Checks the engine's hashing classes against fixed expected values: a CRC-32 with optional ASCII
 * case folding and incremental feeding, an MD5 fed in uneven pieces, a SHA-256 whose text form is
 * upper-case hex, bcrypt with its setting format, version rules and salt alphabet, and
 * CPasswordHash, which stores a tagged bcrypt string. Each test runs its inputs through a table of
 * cases so that a mismatch prints the input that caused it. BCrypt::bcrypt writes into a
 * caller-supplied buffer of OUTPUT_SIZE bytes, and the Bcrypt helper copies that buffer into a
 * std::string before it goes out of scope.
 */
#include <Engine/BCrypt.h>
#include <Engine/CMD5Hash.h>
#include <Engine/CPasswordHash.h>
#include <Engine/CRC32Hash.h>
#include <Engine/CSHA256.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Zenthic3D;

namespace
{
std::string Bcrypt(const char* key, const char* setting)
{
    char out[BCrypt::OUTPUT_SIZE];
    // The returned pointer is turned into a std::string before out leaves scope; an unusable
    // setting comes back as ":".
    return BCrypt::bcrypt(key, setting, out);
}
} // namespace

TEST(CRC32Hash, MatchesTheStandardCrc)
{
    struct
    {
        const char* text;
        uint32_t expected;
    } cases[] = {
        {"", 0x00000000},         {"abc", 0x352441C2}, {"123456789", 0xCBF43926},
        {"Squirrel", 0xF1941F25}, {"Lua", 0xEE3C71CB}, {"SpiderMonkey", 0x071F870A},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CRC32Hash::Calculate(c.text), c.expected) << c.text;
}

TEST(CRC32Hash, FoldsCaseAndStopsAtLengthOrNul)
{
    // With the third argument true, upper-case ASCII letters are lower-cased before hashing, so
    // the two calls agree; with folding off the hashes differ.
    EXPECT_EQ(CRC32Hash::Calculate("MyResource", CRC32Hash::UNTIL_NUL, true),
              CRC32Hash::Calculate("myresource"));
    EXPECT_NE(CRC32Hash::Calculate("MyResource"), CRC32Hash::Calculate("myresource"));
    // An explicit length stops after three bytes, and a length of 7 hashes past the embedded NUL,
    // unlike UNTIL_NUL.
    EXPECT_EQ(CRC32Hash::Calculate("abcdef", 3), 0x352441C2u);
    EXPECT_EQ(CRC32Hash::Calculate("abc\0def", 7), 0x352441C2u);
    // Bytes above 0x7F are not letters to fold.
    EXPECT_EQ(CRC32Hash::Calculate("\xC3\x89", CRC32Hash::UNTIL_NUL, true), CRC32Hash::Calculate("\xC3\x89"));

    // Feeding in pieces, folded or not, continues the same CRC; longer than the fold buffer too.
    std::string longText(1000, 'Q');
    CRC32Hash pieces;
    pieces.AddString("a");
    pieces.AddUTF8String("BC", CRC32Hash::UNTIL_NUL, true);
    // At 1000 bytes the folded text is longer than the fold buffer, so folding has to continue
    // across more than one pass and keep the running CRC.
    pieces.AddString(longText.c_str(), longText.size(), true);
    EXPECT_EQ(pieces.GetValue(), CRC32Hash::Calculate(("abc" + std::string(1000, 'q')).c_str()));
    pieces.Reset();
    // Reset starts a fresh CRC, so three bytes fed through Add alone give the plain "abc" value
    // again.
    pieces.Add("abc", 3);
    EXPECT_EQ(pieces.GetValue(), 0x352441C2u);
}

TEST(CMD5Hash, MatchesRfc1321Vectors)
{
    struct
    {
        std::string text;
        const char* expected;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    CMD5Hash md5;
    for (const auto& c : cases)
    {
        // One object serves every case, so Reset is needed to clear the previous digest and the
        // finished state.
        md5.Reset();
        // In uneven pieces, as files are read.
        for (size_t i = 0; i < c.text.size(); i += 7)
            md5.Add(c.text.data() + i, std::min<size_t>(7, c.text.size() - i));
        // Finish must come before GetHexString; the 80-character case spans more than one 64-byte
        // MD5 block, so the 7-byte pieces cross a block boundary.
        md5.Finish();
        EXPECT_EQ(md5.GetHexString(), c.expected) << c.text;
    }
    // After the loop the object holds the last case's digest, whose first hex pair is 57, so byte
    // 0 must be 0x57.
    EXPECT_EQ(md5.GetDigest()[0], 0x57);
    md5.Add("more", 4); // ignored once finished
    EXPECT_EQ(md5.GetHexString(), "57edf4a22be3c955ac49da2e2107b67a");
}

TEST(CSHA256, MatchesFips180VectorsAsUpperCaseText)
{
    struct
    {
        std::string text;
        const char* expected;
    } cases[] = {
        {"", "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"},
        {"abc", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248D6A61D20638B8E5C026930C3E6039A33CE45964FF2167F6ECEDD419DB06C1"},
    };
    CSHA256 sha;
    for (const auto& c : cases)
    {
        sha.Reset();
        sha.Add(c.text.data(), c.text.size());
        // Finish returns the raw digest bytes, and GetText gives the same bytes as upper-case hex.
        const uint8_t* digest = sha.Finish();
        EXPECT_EQ(sha.GetText(), c.expected) << c.text;
        // Text digits follow the digest bytes in order.
        char first[3];
        std::snprintf(first, sizeof(first), "%02X", digest[0]);
        // Checks one byte: formatting digest[0] with %02X must give the first two characters of
        // the expected text.
        EXPECT_EQ(std::string(c.expected, 2), first);
    }
}

TEST(BCrypt, MatchesPublishedVectors)
{
    struct
    {
        const char* key;
        const char* hash;
    } cases[] = {
        {"U*U", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"},
        {"U*U*", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.VGOzA784oUp/Z0DY336zx7pLYAy0lwK"},
        {"U*U*U", "$2a$05$XXXXXXXXXXXXXXXXXXXXXOAcXxm9kjPGEMsLznoKqmqw7tc8WCx4a"},
        {"", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.7uG0VCzI2bS7j6ymqJi9CdcdxiRTWNy"},
        {"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789chars after 72 are ignored",
         "$2a$05$abcdefghijklmnopqrstuu5s2v8.iXieOjg/.AySBTTZIIVFJeBui"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Bcrypt(c.key, c.hash), c.hash) << c.key;
        // The setting part alone gives the same result.
        EXPECT_EQ(Bcrypt(c.key, std::string(c.hash, 29).c_str()), c.hash) << c.key;
    }
}

TEST(BCrypt, KeyCycleDependsOnTheVersion)
{
    const char* salt = "$2a$05$CCCCCCCCCCCCCCCCCCCCC.";
    const char* oldSalt = "$2$05$CCCCCCCCCCCCCCCCCCCCC.";
    // "$2$" leaves the NUL out, so "ab" and "abab" cycle to the same key; "$2a$" tells them apart.
    std::string oldAb = Bcrypt("ab", oldSalt);
    // The "$2$" prefix is one character shorter than "$2a$", which gives a 59-character result and
    // explains why the comparisons below skip 6 and 7 characters.
    EXPECT_EQ(oldAb.substr(0, 6), "$2$05$");
    EXPECT_EQ(oldAb.size(), 59u);
    EXPECT_EQ(oldAb, Bcrypt("abab", oldSalt));
    EXPECT_NE(Bcrypt("ab", salt), Bcrypt("abab", salt));
    std::string cycled;
    while (cycled.size() < 72)
        cycled += "ab";
    EXPECT_EQ(oldAb.substr(6), Bcrypt(cycled.c_str(), salt).substr(7)); // no NUL within 72 bytes
    // Both versions see an empty key as all zeros.
    EXPECT_EQ(Bcrypt("", oldSalt).substr(6), Bcrypt("", salt).substr(7));
    // The key length is counted in 8 bits: 256 characters plus the NUL wrap to a 1-byte cycle.
    std::string longKey(256, 'x');
    EXPECT_EQ(Bcrypt(longKey.c_str(), salt).substr(7), Bcrypt("x", oldSalt).substr(6));
}

TEST(BCrypt, UnusableSettingsGiveAColon)
{
    const char* settings[] = {
        "$3a$05$CCCCCCCCCCCCCCCCCCCCC.", // major above 2
        "$2b$05$CCCCCCCCCCCCCCCCCCCCC.", // minor other than 'a'
        "$2y$05$CCCCCCCCCCCCCCCCCCCCC.",
        "$2a$03$CCCCCCCCCCCCCCCCCCCCC.", // cost below 4
        "$2a$32$CCCCCCCCCCCCCCCCCCCCC.", // cost above 31
        "$2a$5$CCCCCCCCCCCCCCCCCCCCC.",  // cost not two digits
        "$2a$05$CCCCCCCCCCCCCCCCCCCCC",  // salt of 21 characters
        "$2a$05$CCCCCCCCCCCCCCCCCCCC!.", // not bcrypt's base-64
        "2a$05$CCCCCCCCCCCCCCCCCCCCC.",  "",
    };
    for (const char* setting : settings)
    {
        // Every refused setting must both hash to ":" and be rejected by IsUsableSetting, so the
        // two checks stay in agreement.
        EXPECT_EQ(Bcrypt("password", setting), ":") << setting;
        EXPECT_FALSE(BCrypt::IsUsableSetting(setting)) << setting;
    }
    EXPECT_EQ(Bcrypt("password", nullptr), ":");
    // Costs 31 and 4 are the accepted ends of the range, and the old "$2$" form with no minor
    // letter is accepted too.
    EXPECT_TRUE(BCrypt::IsUsableSetting("$2a$31$CCCCCCCCCCCCCCCCCCCCC."));
    EXPECT_TRUE(BCrypt::IsUsableSetting("$2$04$CCCCCCCCCCCCCCCCCCCCC."));
}

TEST(BCrypt, SaltEncodingUsesBcryptsAlphabet)
{
    uint8_t salt[BCrypt::SALT_BYTES];
    for (size_t i = 0; i < sizeof(salt); ++i)
        salt[i] = "\x10\x41\x04"[i % 3];
    char setting[32];
    // The setting is written as "$2a$", the two-digit cost 05, and the salt encoded into 22
    // characters of bcrypt's alphabet.
    BCrypt::MakeSetting(5, salt, setting);
    EXPECT_STREQ(setting, "$2a$05$CCCCCCCCCCCCCCCCCCCCC.");
    uint8_t ones[3] = {0xFF, 0xFF, 0xFF};
    char text[8];
    BCrypt::EncodeBase64(ones, 3, text);
    // Three input bytes give four characters, and a single byte gives two, with no padding
    // character.
    EXPECT_STREQ(text, "9999");
    BCrypt::EncodeBase64(ones, 1, text);
    EXPECT_STREQ(text, "9u");
}

TEST(CPasswordHash, VerifiesOnlyTaggedStoredFormsThatMatchExactly)
{
    // The stored form CPasswordHash expects is a 'b' tag followed by a complete bcrypt string.
    const std::string known = "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW";
    struct
    {
        const char* plain;
        std::string stored;
        bool expected;
    } cases[] = {
        {"U*U", "b" + known, true},
        {"U*U*", "b" + known, false},
        {"U*U", known, false}, // no 'b' tag
        {"U*U", "a" + known, false},
        {"U*U", "b" + known.substr(0, known.size() - 1), false}, // shorter stored text
        {"U*U", "b" + known + "x", false},                       // longer stored text
        {"U*U", "b$2a$03$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW", false},
        {"", "", false},
        {"U*U", "", false},
        {"U*U", "b", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CPasswordHash::VerifyPassword(c.plain, c.stored.c_str()), c.expected)
            << c.plain << " against " << c.stored;
    // A null stored pointer is refused rather than matched.
    EXPECT_FALSE(CPasswordHash::VerifyPassword("U*U", nullptr));
}

TEST(CPasswordHash, SetHashesWithAFreshSaltAndEmptyClears)
{
    CPasswordHash first, second;
    first.Set("letmein");
    second.Set("letmein");
    const std::string text = first.GetText();
    // Sixty-one characters are the 'b' tag and a 60-character bcrypt string, with cost 10 in the
    // setting.
    ASSERT_EQ(text.size(), 61u);
    EXPECT_EQ(text.substr(0, 8), "b$2a$10$");
    EXPECT_EQ(first.GetLength(), 62u); // the tag, the bcrypt string and the NUL
    EXPECT_NE(text, second.GetText());
    // Offset 8 skips "b$2a$10$", and the next 22 characters are the salt, which differs between
    // two Set calls on the same password.
    EXPECT_NE(text.substr(8, 22), std::string(second.GetText()).substr(8, 22));
    EXPECT_TRUE(first.Verify("letmein"));
    EXPECT_TRUE(second.Verify("letmein"));
    EXPECT_FALSE(first.Verify("letmeout"));
    EXPECT_FALSE(first.Verify(""));

    CPasswordHash restored;
    // SetStored takes the text as produced by GetText, so a hash restored from storage still
    // verifies.
    restored.SetStored(first.GetText());
    EXPECT_TRUE(restored.Verify("letmein"));

    first.Set("");
    // Setting an empty password clears the hash rather than hashing the empty string, so
    // afterwards even an empty password fails to verify.
    EXPECT_FALSE(first.IsSet());
    EXPECT_EQ(first.GetLength(), 0u);
    EXPECT_FALSE(first.Verify(""));
    second.Set(nullptr);
    EXPECT_FALSE(second.IsSet());
    // HashPassword of an empty password returns an empty string.
    EXPECT_TRUE(CPasswordHash::HashPassword("").empty());
}
