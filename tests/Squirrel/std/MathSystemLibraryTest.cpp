#include "ScriptFixture.h"

#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace
{

struct ScriptCase
{
    const char* script;
    const char* expected;
};

class MathSystemLibrary : public ScriptFixture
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

TEST_F(MathSystemLibrary, MathFunctions)
{
    Check({
        {"print(abs(-5) + \" \" + abs(7) + \" \" + typeof abs(-2.7) + \" \" + abs(-2.7));", "5 7 integer 2"},
        {"print(fabs(-2.5) + \" \" + typeof fabs(3));", "2.5 float"},
        {"print(sqrt(16) + \" \" + pow(2, 10) + \" \" + exp(0) + \" \" + log(1) + \" \" + log10(1000));",
         "4 1024 1 0 3"},
        {"print(floor(2.7) + \" \" + ceil(2.1) + \" \" + floor(-2.5) + \" \" + typeof floor(3));",
         "2 3 -3 float"},
        {"print(sin(0) + \" \" + cos(0) + \" \" + tan(0) + \" \" + asin(1) + \" \" + acos(1) + \" \" + "
         "atan(1));",
         "0 1 0 1.5708 0 0.785398"},
        {"print(atan2(1, 1) + \" \" + atan2(1, -1));", "0.785398 2.35619"},
        {"print(PI + \" \" + typeof PI + \" \" + RAND_MAX);", "3.14159 float 2147483647"},
        {"print(sqrt(-1) != sqrt(-1));", "true"},
    });
}

TEST_F(MathSystemLibrary, OutOfRangeNumbersSaturate)
{
    Check({
        {"print(abs(1e30) + \" \" + abs(-1e30) + \" \" + abs(sqrt(-1)));",
         "9223372036854775807 -9223372036854775808 0"},
        {"print((pow(10, 100) > 1e38) + \" \" + (exp(1000) == pow(10, 100)) + \" \" + (-pow(10, 100) < "
         "-1e38));",
         "true true true"},
        {"print(format(\"%d %d\", 1e30, -1e30));", "9223372036854775807 -9223372036854775808"},
        {"local b = blob(); b.writen(1e38, 'd'); b.seek(0); local d = b.readn('d'); print(d == 1e38);",
         "true"},
    });
}

TEST_F(MathSystemLibrary, RandomNumbersRepeatForASeed)
{
    EXPECT_EQ(Printed("srand(42); local a = [rand(), rand()]; srand(42); print((a[0] == rand()) + \" \" + "
                      "(a[1] == rand()));"),
              "true true");
    EXPECT_EQ(Printed("local ok = true; for (local i = 0; i < 200; i++) { local r = rand(); ok = ok && r >= "
                      "0 && r <= RAND_MAX; } print(ok);"),
              "true");
}

TEST_F(MathSystemLibrary, SystemFunctions)
{
    setenv("SQ_STD_TEST_VALUE", "some value", 1);
    unsetenv("SQ_STD_TEST_UNSET");
    Check({
        {"print(getenv(\"SQ_STD_TEST_VALUE\") + \" \" + getenv(\"SQ_STD_TEST_UNSET\"));", "some value null"},
        {"print(typeof time() + \" \" + (time() > 1600000000) + \" \" + typeof clock() + \" \" + (clock() >= "
         "0));",
         "integer true float true"},
        {"local d = date(0, 'u'); print(d.year + \"-\" + d.month + \"-\" + d.day + \" \" + d.hour + \":\" + "
         "d.min + \":\" + d.sec"
         " + \" \" + d.wday + \" \" + d.yday);",
         "1970-0-1 0:0:0 4 0"},
        {"local d = date(86400 * 365 + 3661, 'u'); print(d.year + \" \" + d.yday + \" \" + d.hour + d.min + "
         "d.sec);",
         "1971 0 111"},
        {"local a = date(); local b = date(time()); print((a.year == b.year) + \" \" + (a.year >= 2024));",
         "true true"},
        {"print(system(\"exit 0\"));", "0"},
    });
}

TEST_F(MathSystemLibrary, RemoveAndRename)
{
    char dir[] = "/tmp/sqstdXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string from = std::string(dir) + "/a.txt";
    std::string to = std::string(dir) + "/b.txt";
    std::ofstream(from) << "x";
    EXPECT_EQ(Printed("rename(\"" + from + "\", \"" + to + "\"); print(\"ok\");"), "ok");
    EXPECT_NE(access(to.c_str(), F_OK), -1);
    EXPECT_EQ(access(from.c_str(), F_OK), -1);
    EXPECT_EQ(ErrorOf("rename(\"" + from + "\", \"" + to + "\")"), "rename() failed");
    EXPECT_EQ(Printed("remove(\"" + to + "\"); print(\"ok\");"), "ok");
    EXPECT_EQ(access(to.c_str(), F_OK), -1);
    EXPECT_EQ(ErrorOf("remove(\"" + to + "\")"), "remove() failed");
    rmdir(dir);
}

} // namespace
