/*
 * Tests the io library's file streams, standard streams, script loading and bytecode saving
 * against real files in a per-test temporary directory. IoLibrary::SetUp creates the directory
 * once the base fixture is ready. Path builds names under it for scripts and for the WriteFile and
 * ReadFile helpers, and TearDown removes it after the base teardown. Scripts receive absolute
 * paths spliced into their source text. Results are checked through Printed and ErrorOf, or, for
 * the native API, directly on the VM stack.
 */
#include "ScriptFixture.h"

#include <fstream>
#include <sstream>
#include <unistd.h>

namespace
{

class IoLibrary : public ScriptFixture
{
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        // mkdtemp replaces the XXXXXX in place, so the template must be a writable array rather
        // than a pointer to a string literal.
        char dir[] = "/tmp/sqstdXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
    }
    void TearDown() override
    {
        ScriptFixture::TearDown();
        std::system(("rm -rf " + m_dir).c_str());
    }
    std::string Path(const char* name) const { return m_dir + "/" + name; }
    void WriteFile(const char* name, const std::string& content) const
    {
        // The temporary stream writes and closes within this one statement, so the file is
        // complete before any script opens it.
        std::ofstream(Path(name), std::ios::binary) << content;
    }
    std::string ReadFile(const char* name) const
    {
        std::ifstream in(Path(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string m_dir;
};

TEST_F(IoLibrary, FileStreamsReadAndWrite)
{
    std::string path = Path("data.bin");
    // The int is written little-endian, so the file's first four bytes are 0x44 0x43 0x42 0x41,
    // "DCBA", and an int plus a float make the length 8. Seeking 4 from the end and asking for 100
    // bytes yields the 4 that are left and ends at position 8. From position 1, the two bytes read
    // are C and B.
    EXPECT_EQ(
        Printed(
            "local f = file(\"" + path +
            "\", \"wb+\"); f.writen(0x41424344, 'i'); f.writen(2.5, 'f');"
            "print(f.len() + \" \" + f.tell() + \" \" + (f.eos() != null)); f.seek(0);"
            "print(\" \" + format(\"%x\", f.readn('i')) + \" \" + f.readn('f') + \" \" + (f.eos() != null));"
            "f.close();"),
        "8 8 true 41424344 2.5 true");
    EXPECT_EQ(ReadFile("data.bin").substr(0, 4), "DCBA");

    EXPECT_EQ(Printed("local f = file(\"" + path +
                      "\", \"rb\"); f.seek(-4, 'e'); local b = f.readblob(100);"
                      "print(typeof b + \" \" + b.len() + \" \" + f.tell()); f.seek(1);"
                      "local o = file(\"" +
                      Path("copy.bin") + "\", \"wb\"); o.writeblob(f.readblob(2)); o.close();"),
              "blob 4 8");
    EXPECT_EQ(ReadFile("copy.bin"), "CB");
}

TEST_F(IoLibrary, EndOfStreamTracksReadsWritesAndSeeks)
{
    std::string path = Path("bytes.bin");
    // Each 'b' write keeps only the low byte. The values 0..4999 therefore repeat 0..255 nineteen
    // times (4864 bytes, summing to 19 * 32640 = 620160) and then run 0..135 (summing to 9180),
    // for 629340 in all, with 135 as the last byte. The write after that last byte appends, giving
    // a length of 5001.
    EXPECT_EQ(Printed("local f = file(\"" + path +
                      "\", \"wb+\"); for (local i = 0; i < 5000; i++) f.writen(i, 'b');"
                      "local atEnd = f.eos() != null; f.seek(0); local atStart = f.eos() == null;"
                      "local n = 0, sum = 0; while (f.eos() == null) { sum += f.readn('b'); n++; }"
                      "f.seek(-1, 'e'); local last = f.readn('b'); f.writen(7, 'b');"
                      "print(atEnd + \" \" + atStart + \" \" + n + \" \" + sum + \" \" + last + \" \" + "
                      "f.len() + \" \" + (f.eos() != null));"),
              "true true 5000 629340 135 5001 true");
}

TEST_F(IoLibrary, StandardStreamsAndErrors)
{
    EXPECT_EQ(Printed("print((stdout instanceof file) + \" \" + (stdin instanceof file) + \" \" + (stderr "
                      "instanceof file)"
                      " + \" \" + stdout.flush());"),
              "true true true 1");
    // A missing directory and an unknown mode both fail at open. Using a closed file reports an
    // invalid stream, and reading 4 bytes from the empty file just created is an io error. Calling
    // readn with a regexp as this is refused as not a stream.
    EXPECT_EQ(ErrorOf("file(\"" + Path("missing/none.txt") + "\", \"r\")"), "cannot open file");
    EXPECT_EQ(ErrorOf("file(\"" + Path("x.txt") + "\", \"q\")"), "cannot open file");
    EXPECT_EQ(ErrorOf("local f = file(\"" + Path("x.txt") + "\", \"w\"); f.close(); f.len()"),
              "the stream is invalid");
    EXPECT_EQ(ErrorOf("local f = file(\"" + Path("x.txt") + "\", \"r\"); f.readn('i')"), "io error");
    EXPECT_EQ(ErrorOf("file.readn.call(regexp(\"a\"), 'i')"), "invalid stream");

    SQFILE handle = nullptr;
    // Looks up the global stdout and checks that sqstd_getfile returns the C library's own stdout
    // handle. Popping 2 removes the value and the root table.
    sq_pushroottable(m_vm);
    sq_pushstring(m_vm, "stdout", -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_get(m_vm, -2)));
    ASSERT_TRUE(SQ_SUCCEEDED(sqstd_getfile(m_vm, -1, &handle)));
    EXPECT_EQ(handle, stdout);
    sq_pop(m_vm, 2);
}

TEST_F(IoLibrary, ScriptsLoadAndRun)
{
    // lib.nut both defines helper in the root table and returns 42, so dofile's result and the
    // later helper(4) call, which gives 8, both depend on it.
    WriteFile("lib.nut", "helper <- function(x) { return x * 2; }\nreturn 40 + 2;\n");
    // A UTF-8 byte-order mark is skipped.
    WriteFile("bom.nut", "\xEF\xBB\xBFreturn \"bom\";");
    // UCS-2 little endian with its mark.
    WriteFile("ucs.nut", std::string("\xFF\xFEr\0e\0t\0u\0r\0n\0 \0"
                                     "7\0;\0",
                                     20));
    WriteFile("broken.nut", "local = ;");
    EXPECT_EQ(Printed("print(dofile(\"" + Path("lib.nut") + "\") + \" \" + helper(4));"), "42 8");
    EXPECT_EQ(Printed("local f = loadfile(\"" + Path("lib.nut") + "\"); print(typeof f + \" \" + f());"),
              "function 42");
    EXPECT_EQ(Printed("print(dofile(\"" + Path("bom.nut") + "\") + dofile(\"" + Path("ucs.nut") + "\"));"),
              "bom7");
    EXPECT_EQ(ErrorOf("loadfile(\"" + Path("none.nut") + "\")"), "cannot open the file");
    // /dev/zero opens, so this failure comes from reading it and is reported as io error rather
    // than as an open failure.
    EXPECT_EQ(ErrorOf("loadfile(\"/dev/zero\")"), "io error");

    // Syntax errors fail either way; only with raiseerror does the compiler handler report them.
    EXPECT_NE(ErrorOf("loadfile(\"" + Path("broken.nut") + "\")"), "no error");
    EXPECT_EQ(m_output.errors, "");
    EXPECT_NE(ErrorOf("loadfile(\"" + Path("broken.nut") + "\", true)"), "no error");
    EXPECT_NE(m_output.errors.find("broken.nut:1:"), std::string::npos) << m_output.errors;
}

TEST_F(IoLibrary, ClosuresSaveAndReload)
{
    std::string path = Path("saved.cnut");
    // writeclosuretofile stores compiled bytecode, which loadfile and dofile later read back as a
    // closure, just as they do with source text.
    EXPECT_EQ(Printed("writeclosuretofile(\"" + path +
                      "\", function(a, b) { return a + \"-\" + b; }); print(\"saved\");"),
              "saved");
    EXPECT_EQ(Printed("local f = loadfile(\"" + path + "\"); print(f(1, 2));"), "1-2");
    std::string script = Path("script.cnut");
    EXPECT_EQ(Printed("writeclosuretofile(\"" + script +
                      "\", function() { return \"from bytecode\"; });"
                      "print(dofile(\"" +
                      script + "\"));"),
              "from bytecode");
    // A truncated stream is refused rather than half loaded.
    WriteFile("cut.cnut", ReadFile("saved.cnut").substr(0, 12));
    // Only the first 12 bytes of a valid file remain. The load must end in some error, whatever
    // its text.
    EXPECT_NE(ErrorOf("loadfile(\"" + Path("cut.cnut") + "\")"), "no error");
}

TEST_F(IoLibrary, NativeDoFileKeepsThisOnTheStack)
{
    WriteFile("run.nut", "counter <- 5; return counter + 1;");
    // The root table pushed first becomes the script's this. Because the return value is
    // requested, the stack then holds that table at 1 and the result 6 at 2, since the script set
    // counter to 5.
    sq_pushroottable(m_vm);
    ASSERT_TRUE(SQ_SUCCEEDED(sqstd_dofile(m_vm, Path("run.nut").c_str(), SQTrue, SQFalse)));
    ASSERT_EQ(sq_gettop(m_vm), 2);
    SQInteger result = 0;
    sq_getinteger(m_vm, -1, &result);
    EXPECT_EQ(result, 6);
    EXPECT_EQ(sq_gettype(m_vm, 1), OT_TABLE);
    sq_pop(m_vm, 2);

    sq_pushroottable(m_vm);
    // A failed load leaves the pushed root table as the only slot, so the caller still owns
    // exactly what it pushed.
    EXPECT_TRUE(SQ_FAILED(sqstd_dofile(m_vm, Path("absent.nut").c_str(), SQFalse, SQFalse)));
    EXPECT_EQ(sq_gettop(m_vm), 1);
    sq_pop(m_vm, 1);
}

} // namespace
