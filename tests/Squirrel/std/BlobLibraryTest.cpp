/*
 * Exercises the blob class and the byte-order globals through scripts run by the fixture, and ends
 * with native checks of the sqstd blob API. Most tests give BlobLibrary::Check a list of script
 * and expected-output pairs, compare them one by one and name the script on failure. The error
 * test compares ErrorOf messages instead. Expected strings are exact, so spacing and trailing
 * separators matter.
 */
#include "ScriptFixture.h"

namespace
{

struct ScriptCase
{
    const char* script;
    const char* expected;
};

class BlobLibrary : public ScriptFixture
{
protected:
    void Check(const std::vector<ScriptCase>& cases)
    {
        for (const ScriptCase& c : cases)
        {
            EXPECT_EQ(Printed(c.script), c.expected) << c.script;
        }
    }
};

TEST_F(BlobLibrary, NumbersRoundTripThroughEveryType)
{
    // The widths add up to 30 bytes: i 4, s 2, w 2, c 1, b 1, f 4, d 8, l 8. In the second case,
    // 0x12345 kept to 16 bits is 0x2345, which is 9029, and 200 read back as a signed byte is 200
    // - 256 = -56. In the last case, _nexti on a 2-byte blob gives 0, then 1, then null past the
    // end and for negative or huge keys.
    Check({
        {"local b = blob(); b.writen(-2, 'i'); b.writen(-3, 's'); b.writen(65535, 'w'); b.writen(-4, 'c');"
         "b.writen(250, 'b'); b.writen(1.5, 'f'); b.writen(0.25, 'd'); b.writen(-5, 'l');"
         "print(b.len() + \"\\n\"); b.seek(0);"
         "foreach (t in ['i', 's', 'w', 'c', 'b', 'f', 'd', 'l']) print(b.readn(t) + \" \");",
         "30\n-2 -3 65535 -4 250 1.5 0.25 -5 "},
        // Truncation to the written width, and the sign of narrow reads.
        {"local b = blob(); b.writen(0x12345, 's'); b.writen(200, 'c'); b.seek(0);"
         "print(b.readn('w') + \" \" + b.readn('c'));",
         "9029 -56"},
        // Little-endian layout as the bytes show it.
        {"local b = blob(); b.writen(0x01020304, 'i'); foreach (i, x in b) print(i + \":\" + x + \" \");",
         "0:4 1:3 2:2 3:1 "},
        {"local b = blob(); b.writen(3, 'f'); b.seek(0); print(typeof b.readn('f'));", "float"},
        {"local b = blob(2); print(b._nexti(null) + \" \" + b._nexti(0) + \" \" + b._nexti(1) + \" \" + "
         "b._nexti(-3) + \" \""
         " + b._nexti(0x7fffffffffffffff));",
         "0 1 null null null"},
    });
}

TEST_F(BlobLibrary, PositionLengthAndGrowth)
{
    // blob(4) seeked to 3 and then written 4 bytes grows to 7. From 6, seeking -2 from the current
    // position gives 4, and seeking -1 from the end of 8 gives 7. Resizing 2 to 5 zero-fills the
    // new bytes, shrinking to 1 pulls a position of 5 back to 1, and storing 256 + 66 keeps only
    // the low byte, 66.
    Check({
        {"local b = blob(4); print(b.len() + \" \" + b.tell() + \" \" + (b.eos() == null));", "4 0 true"},
        {"local b = blob(4); b.seek(0, 'e'); print(b.tell() + \" \" + b.eos());", "4 1"},
        {"local b = blob(4); b.seek(3); b.writen(7, 'i'); print(b.len() + \" \" + b.tell());", "7 7"},
        {"local b = blob(8); b.seek(6); b.seek(-2, 'c'); print(b.tell()); b.seek(-1, 'e'); print(\" \" + "
         "b.tell());",
         "4 7"},
        // Unreachable positions leave the pointer where it was.
        {"local b = blob(4); b.seek(2); print(b.seek(9) + \" \" + b.seek(-1) + \" \" + b.tell());",
         "-1 -1 2"},
        {"local b = blob(4); b.seek(2); print(b.seek(0x7fffffffffffffff, 'c') + \" \" + "
         "b.seek(-0x7fffffffffffffff - 1, 'e')"
         " + \" \" + b.tell());",
         "-1 -1 2"},
        {"local b = blob(2); b.resize(5); print(b.len() + \" \" + b[4]); b.seek(5); b.resize(1); print(\" \" "
         "+ b.tell());",
         "5 0 1"},
        {"local b = blob(3); b[0] = 65; b[1] = 256 + 66; print(b[0] + \" \" + b[1] + \" \" + b[2]);",
         "65 66 0"},
        {"print(typeof blob() + \" \" + (blob() instanceof blob) + \" \" + blob().flush());", "blob true 1"},
    });
}

TEST_F(BlobLibrary, BlobsCopyAndSwap)
{
    // 0x11223344 is stored as the bytes 44 33 22 11, so two bytes read from position 1 are 0x33,
    // which is 51, and 0x22, which is 34. Writing [1,2,3,4] into itself at position 2 gives 1 2 1
    // 2 3 4, length 6. In the writeblob case, the print appends 1 and then 2 to a string, which
    // gives 12.
    Check({
        {"local a = blob(); a.writen(0x11223344, 'i'); a.seek(1); local b = a.readblob(2);"
         "print(typeof b + \" \" + b.len() + \" \" + b[0] + \" \" + b[1]);",
         "blob 2 51 34"},
        // Reading more than is left gives what is left.
        {"local a = blob(3); a.seek(1); print(a.readblob(10).len() + \" \" + a.tell());", "2 3"},
        // The request is bounded by what is left, not allocated in full.
        {"local a = blob(3); print(a.readblob(1 << 40).len() + \" \" + a.readblob(0).len());", "3 0"},
        {"local a = blob(); a.writen(1, 'b'); a.writen(2, 'b'); local b = blob(); b.writen(9, 'b');"
         "b.writeblob(a); print(b.len() + \" \" + b[1] + b[2]);",
         "3 12"},
        // Writing a blob into itself, growing it and overlapping the source.
        {"local b = blob(4); for (local i = 0; i < 4; i++) b[i] = i + 1; b.seek(2); b.writeblob(b);"
         "local s = b.len() + \":\"; foreach (x in b) s += x; print(s);",
         "6:121234"},
        // Called by hand, _cloned replaces (and frees) the buffer the blob had.
        {"local a = blob(3); local b = blob(5); b._cloned(a); print(b.len() + \" \" + a.len());", "3 3"},
        {"local a = blob(3); a[1] = 9; a._cloned(a); print(a.len() + \" \" + a[1]);", "3 9"},
        {"local a = blob(2); a[0] = 1; local c = clone a; c[0] = 2; print(a[0] + \" \" + c[0] + \" \" + "
         "c.len());",
         "1 2 2"},
        {"local b = blob(); b.writen(0x0102, 's'); b.writen(0x0304, 's'); b.writen(9, 'b'); b.swap2();"
         "print(b[0] + \" \" + b[1] + \" \" + b[2] + \" \" + b[3] + \" \" + b[4]);",
         "1 2 3 4 9"},
        {"local b = blob(); b.writen(0x01020304, 'i'); b.swap4(); b.seek(0); print(format(\"%x\", "
         "b.readn('i')));",
         "4030201"},
    });
}

// swap2(0x00ff) yields 0xff00, which reads back as the signed 16-bit value -256. castf2i gives the
// IEEE single-precision bits, 0x3f800000 = 1065353216 for 1.0. Swapping those four bytes gives
// 0x0000803f = 32831.
TEST_F(BlobLibrary, ByteOrderGlobals)
{
    Check({
        {"print(format(\"%x\", swap2(0x1234)));", "3412"},
        {"print(swap2(0x00ff));", "-256"},
        {"print(format(\"%x\", swap4(0x11223344)));", "44332211"},
        {"print(swap4(swap4(-7)));", "-7"},
        {"print(castf2i(1.0) + \" \" + castf2i(-2.0));", "1065353216 -1073741824"},
        {"print(casti2f(1065353216) + \" \" + casti2f(castf2i(0.375)));", "1 0.375"},
        {"print(swapfloat(swapfloat(2.5)) + \" \" + castf2i(swapfloat(casti2f(0x3f800000))));", "2.5 32831"},
    });
}

TEST_F(BlobLibrary, Errors)
{
    struct
    {
        const char* statement;
        const char* error;
    } cases[] = {
        {"blob(-1)", "cannot create blob with negative size"},
        {"blob(1)[1]", "index out of range"},
        {"blob(1)[-1] = 3", "index out of range"},
        {"blob(2).readn('i')", "io error"},
        {"blob(2).readn('q')", "invalid format"},
        {"blob(2).writen(1, 'z')", "invalid format"},
        {"blob(2).seek(0, 'x')", "invalid origin"},
        {"local b = blob(2); b.seek(2); b.readblob(1)", "no data left to read"},
        {"blob(2).resize(-1)", "negative size"},
        {"blob(2).writeblob(regexp(\"a\"))", "invalid param"},
        {"blob(1 << 40)", "cannot create blob"},
        // Constructors and _cloned refuse instances of other classes rather than misreading them.
        {"blob.constructor.call(regexp(\"a\"), 2)", "invalid type"},
        {"regexp.constructor.call(blob(1), \"a\")", "invalid type"},
        {"file.constructor.call(blob(1), \"/dev/null\", \"r\")", "invalid type"},
        {"blob(1)._cloned.call(regexp(\"a\"), blob(2))", "cannot clone blob"},
        {"blob(1)._cloned(regexp(\"a\"))", "cannot clone blob"},
        {"blob(1).resize(1 << 29)", "resize failed"},
    };
    // Each statement runs on its own, and only the exact error text is compared.
    for (const auto& c : cases)
    {
        EXPECT_EQ(ErrorOf(c.statement), c.error) << c.statement;
    }
}

TEST_F(BlobLibrary, NonIntegerKeysAreMissing)
{
    // Only integer indexes reach the bytes. A string key, whether read or written, fails as a
    // missing index.
    EXPECT_EQ(ErrorOf("blob(1).nothing"), "the index 'nothing' does not exist");
    EXPECT_EQ(ErrorOf("blob(1).nothing = 2"), "the index 'nothing' does not exist");
}

TEST_F(BlobLibrary, NativeAccessToPayload)
{
    // sqstd_createblob pushes the new blob and returns its buffer. Index -1 below is therefore
    // that blob, and sqstd_getblob must return the same pointer.
    SQUserPointer payload = sqstd_createblob(m_vm, 3);
    ASSERT_NE(payload, nullptr);
    static_cast<unsigned char*>(payload)[2] = 42;
    EXPECT_EQ(sqstd_getblobsize(m_vm, -1), 3);
    SQUserPointer again = nullptr;
    ASSERT_TRUE(SQ_SUCCEEDED(sqstd_getblob(m_vm, -1, &again)));
    EXPECT_EQ(again, payload);

    // The script sees the byte written natively.
    sq_pushroottable(m_vm);
    sq_pushstring(m_vm, "native", -1);
    // The stack is blob, root table, key. This copies the blob from -3, and newslot on -3, now the
    // root table, stores it under native. Popping 2 then removes the root table and the original
    // blob.
    sq_push(m_vm, -3);
    sq_newslot(m_vm, -3, SQFalse);
    sq_pop(m_vm, 2);
    EXPECT_EQ(Printed("print(native[2]);"), "42");

    // A zero-size blob still gets a non-null pointer, while a negative size gives null. Only the
    // zero-size blob is popped, so the failed call is expected to leave nothing on the stack.
    EXPECT_NE(sqstd_createblob(m_vm, 0), nullptr);
    EXPECT_EQ(sqstd_getblobsize(m_vm, -1), 0);
    EXPECT_EQ(sqstd_createblob(m_vm, -1), nullptr);
    sq_pop(m_vm, 1);

    sq_pushinteger(m_vm, 5);
    // A value that is not a blob fails sqstd_getblob and reports a size of -1.
    EXPECT_TRUE(SQ_FAILED(sqstd_getblob(m_vm, -1, &again)));
    EXPECT_EQ(sqstd_getblobsize(m_vm, -1), -1);
    sq_pop(m_vm, 1);
}

} // namespace
