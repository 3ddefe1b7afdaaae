// What a resource's environment holds and what it cannot reach: the chosen part of the standard
// library, the define constants, the script API, and nothing of the host or of other resources.
#include "SqFixture.h"

#include <Engine/CDefineHandlers.h>
#include <Engine/LastError.h>

#include <gmock/gmock.h>

#include <set>

using namespace Zenthic3D;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace
{
using SqEnvironment = SqFixture;

const char* const SHARED_ENTRIES[] = {"seterrorhandler",
                                      "setdebughook",
                                      "enabledebuginfo",
                                      "getstackinfos",
                                      "getroottable",
                                      "setroottable",
                                      "getconsttable",
                                      "setconsttable",
                                      "assert",
                                      "print",
                                      "error",
                                      "compilestring",
                                      "newthread",
                                      "suspend",
                                      "array",
                                      "type",
                                      "callee",
                                      "dummy",
                                      "collectgarbage",
                                      "resurrectunreachable",
                                      "_versionnumber_",
                                      "_version_",
                                      "_charsize_",
                                      "_intsize_",
                                      "_floatsize_",
                                      "blob",
                                      "casti2f",
                                      "castf2i",
                                      "swap2",
                                      "swap4",
                                      "swapfloat",
                                      "sqrt",
                                      "sin",
                                      "cos",
                                      "asin",
                                      "acos",
                                      "log",
                                      "log10",
                                      "tan",
                                      "atan",
                                      "atan2",
                                      "pow",
                                      "floor",
                                      "ceil",
                                      "exp",
                                      "srand",
                                      "rand",
                                      "fabs",
                                      "abs",
                                      "RAND_MAX",
                                      "PI",
                                      "clock",
                                      "time",
                                      "date",
                                      "regexp",
                                      "format",
                                      "strip",
                                      "lstrip",
                                      "rstrip",
                                      "split",
                                      "escape",
                                      "startswith",
                                      "endswith",
                                      "stdout",
                                      "stdin",
                                      "stderr"};

// The keys of the table at the top of the stack.
std::set<std::string> Keys(HSQUIRRELVM vm)
{
    std::set<std::string> keys;
    sq_pushnull(vm);
    while (SQ_SUCCEEDED(sq_next(vm, -2)))
    {
        const SQChar* key = nullptr;
        if (SQ_SUCCEEDED(sq_getstring(vm, -2, &key)))
            keys.insert(key);
        sq_pop(vm, 2);
    }
    sq_pop(vm, 1);
    return keys;
}

// Every way out of the sandbox a script might try: to the host's files, processes, environment and
// console, and to the shared root table the standard library was registered in.
TEST_F(SqEnvironment, ScriptsFindNoWayToTheSystem)
{
    ASSERT_TRUE(Run(R"sq(
        local paths = [
            "getenv", "file", "system", "remove", "rename", "dofile", "loadfile", "writeclosuretofile",
            "::getenv", "::file", "getroottable().getenv", "getroottable().rawget(\"file\")",
            "getconsttable().getenv", "getroottable().getdelegate().getenv",
            "callee().getroot().getenv", "print.getroot().file", "(function() {}).getroot().rawget(\"file\")",
            "compilestring(\"return ::getenv\")()", "newthread(function() { return ::file }).call()",
            "getroottable().getdelegate()._get(\"getenv\")", "setroottable(getroottable()).file",
            "stdout.getclass()(\"test.txt\", \"w\")", "stdout.getclass()(\"/etc/hostname\", \"r\")",
            "stdout.constructor(\"/etc/hostname\", \"r\")", "stderr.getclass().instance().readblob(1)",
            "stdin.readblob(1)", "stdin.readn('i')", "stdout.close()", "resurrectunreachable()",
            "getstackinfos(0).locals.rawget(\"file\")"
        ]
        local reachable = []
        foreach (path in paths)
        {
            local value = null
            try { value = compilestring("return " + path)() } catch (e) {}
            if (value != null)
                reachable.append(path)
        }
        record(reachable.len() == 0 ? "" : reachable.reduce(@(a, b) a + " " + b))
        // The standard streams still write.
        record(stdout.writen(0, 'b'), typeof stderr.flush)
    )sq"));
    EXPECT_THAT(m_Records, ElementsAre(ElementsAre("s:"), ElementsAre("nil", "s:function")));
}

TEST_F(SqEnvironment, TheRootTableHoldsExactlyTheChosenPartOfTheStandardLibrary)
{
    HSQUIRRELVM vm = m_Squirrel.GetVM();
    m_Squirrel.GetSharedRoot().Push(vm);
    std::set<std::string> library = Keys(vm);
    ASSERT_TRUE(m_pEnvironment->GetRootTable().Push(vm));
    std::set<std::string> visible = Keys(vm);
    std::set<std::string> chosen(std::begin(SHARED_ENTRIES), std::end(SHARED_ENTRIES));
    EXPECT_EQ(chosen.size(), 66u);
    std::vector<std::string> missing, extra;
    for (const std::string& name : chosen)
    {
        if (!visible.count(name))
            missing.push_back(name);
    }
    for (const std::string& name : library)
    {
        if (!chosen.count(name) && visible.count(name))
            extra.push_back(name);
    }
    EXPECT_THAT(missing, IsEmpty());
    EXPECT_THAT(extra, IsEmpty());
    EXPECT_TRUE(library.count("getenv") && library.count("file"));
    // The script API is there too.
    EXPECT_TRUE(visible.count("toColour") && visible.count("Vec3") && visible.count("reflection"));
}

TEST_F(SqEnvironment, EnvironmentsAreIsolated)
{
    CSqScriptEnvironment* other = NewEnvironment("other");
    ASSERT_TRUE(Run(R"sq(
        ::shared <- 1
        ::print = null
        const LOCAL_CONSTANT = 5
        getroottable().getdelegate()._get = function(key) { return "hijacked" }
        reflection.extra <- 2
    )sq",
                    other));
    ASSERT_TRUE(Run(R"sq(
        record("shared" in getroottable(), typeof print, "LOCAL_CONSTANT" in getconsttable(),
               "extra" in reflection)
        try { record(undefinedName) } catch (e) { record(e) }
    )sq"));
    ASSERT_TRUE(Run("record(::shared, LOCAL_CONSTANT, undefinedName, reflection.extra)", other));
    EXPECT_THAT(m_Records, ElementsAre(ElementsAre("b:false", "s:function", "b:false", "b:false"),
                                       ElementsAre("s:the index 'undefinedName' does not exist"),
                                       ElementsAre("i:1", "i:5", "s:hijacked", "i:2")));
}

// The VM has one error handler and one debug hook: each resource's are installed only while its own
// code runs.
TEST_F(SqEnvironment, ErrorHandlersAndDebugHooksStayWithTheirResource)
{
    CSqScriptEnvironment* other = NewEnvironment("other");
    ASSERT_TRUE(Run(R"sq(
        local ownRoot = getroottable()
        seterrorhandler(function(e) { ::caught <- e })
        setdebughook(function(type, source, line, name) { if (this != ownRoot) ::strayHook <- true })
    )sq",
                    other));
    bool result = true;
    std::vector<std::string> log = RunLogged("local x = 1\nthrow \"mine\"", nullptr, &result);
    EXPECT_FALSE(result);
    EXPECT_THAT(log, ElementsAre("sqvm: mine.", "Stack Dump:", "[1]: function [main()] test.nut line [2]"));
    EXPECT_FALSE(Run("setdebughook(null); throw \"theirs\"", other));
    ASSERT_TRUE(Run("record(::caught, \"strayHook\" in getroottable())", other));
    EXPECT_THAT(OnlyRecord(), ElementsAre("s:theirs", "b:false"));
}

TEST_F(SqEnvironment, AResourceSetsItsOwnRootAndConstantTables)
{
    ASSERT_TRUE(Run(R"sq(
        local set = setroottable
        local previous = set({marker = 1})
        const INSIDE = 3
        // A closure keeps the root table it was made under; code compiled now gets the new one.
        record(compilestring("return ::marker")(), INSIDE, "marker" in previous)
        set(previous)
        setconsttable({OTHER = 4})
    )sq"));
    ASSERT_TRUE(
        Run("record(\"marker\" in getroottable(), getconsttable().OTHER, \"INSIDE\" in getconsttable())"));
    CSqScriptEnvironment* other = NewEnvironment("other");
    ASSERT_TRUE(Run("record(\"OTHER\" in getconsttable(), typeof toColour)", other));
    EXPECT_THAT(m_Records,
                ElementsAre(ElementsAre("i:1", "i:3", "b:false"), ElementsAre("b:false", "i:4", "b:false"),
                            ElementsAre("b:false", "s:function")));
}

TEST_F(SqEnvironment, DefineConstantsAreIntegerConstantsWithUnsignedValuesKept)
{
    m_ResourceMgr.GetDefineHandlers().Define("TEST_SIGNED", int32_t{-1});
    m_ResourceMgr.GetDefineHandlers().Define("TEST_UNSIGNED", uint32_t{0xFFFFFFFF});
    m_ResourceMgr.GetDefineHandlers().Define("TEST_TWICE", int32_t{1});
    m_ResourceMgr.GetDefineHandlers().Define("TEST_TWICE", int32_t{2});
    CSqScriptEnvironment* environment = NewEnvironment();
    ASSERT_TRUE(Run(R"sq(
        record(COLOUR_WHITE == 4294967295, typeof COLOUR_WHITE, TEST_SIGNED, TEST_UNSIGNED == 4294967295,
               TEST_TWICE, getconsttable().TEST_SIGNED, "TEST_SIGNED" in getroottable())
    )sq",
                    environment));
    EXPECT_THAT(OnlyRecord(), ElementsAre("b:true", "s:integer", "i:-1", "b:true", "i:2", "i:-1", "b:false"));
    // Environments made before a constant was defined do not get it.
    ASSERT_TRUE(Run("record(\"TEST_SIGNED\" in getconsttable())"));
    EXPECT_THAT(m_Records.back(), ElementsAre("b:false"));
}

TEST_F(SqEnvironment, NamespacesAreTablesThatReadAndWriteTheirProperties)
{
    ReflectedNamespace* aliased = m_ResourceMgr.GetScripting().m_Global.AddNamespace("aliased");
    aliased->SetAlternateName("alias");
    aliased->AddNamespace("inner");
    CSqScriptEnvironment* environment = NewEnvironment();
    ASSERT_TRUE(Run(R"sq(
        record(typeof reflection.call, typeof reflection.Function, typeof platform.name, typeof sdl.ticks)
        record(alias == aliased, typeof aliased.inner)
        try { platform.name = "x" } catch (e) { record(e) }
        platform.extra <- 5
        record(platform.extra)
        platform.extra = 6
        record(platform.extra)
        try { record(platform.missing) } catch (e) { record(e) }
    )sq",
                    environment));
    EXPECT_THAT(m_Records,
                ElementsAre(ElementsAre("s:function", "s:class", "s:string", "s:integer"),
                            ElementsAre("b:true", "s:table"),
                            ElementsAre("s:the index 'name' does not exist"), ElementsAre("i:5"),
                            ElementsAre("i:6"), ElementsAre("s:the index 'missing' does not exist")));
    bool result = false;
    RunLogged("local x = platform.missingToo", environment, &result);
    EXPECT_FALSE(result);
    EXPECT_STREQ(GetLastError(), "Property missingToo not found.");
}

TEST_F(SqEnvironment, PrintAndErrorWriteLogLines)
{
    std::vector<std::string> log = RunLogged(R"sq(
        print("plain")
        print(1 + 1)
        error("to the error level\n")
        print(Vec3(1, 0, 0))
        stdout.writeblob(blob(0))
    )sq");
    EXPECT_THAT(log, ElementsAre("plain", "2", "to the error level", "X: 1.000 Y: 0.000 Z: 0.000"));
}
} // namespace
