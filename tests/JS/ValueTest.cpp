// Values crossing between the engine and JavaScript, both ways.
#include "JSHarness.h"

#include <Engine/CArgumentBytes.h>
#include <Engine/CArgumentFunction.h>
#include <Engine/CArgumentMap.h>
#include <Engine/CArgumentString.h>
#include <Engine/CArgumentValue.h>
#include <Engine/CFunction.h>

namespace Zenthic3D
{
namespace
{
// Describe records describe(give()), so each case sets give()'s value first.
class ValueTest : public JSHarness
{
protected:
    // How the script sees what give() returns.
    std::string Describe()
    {
        // The class checks come before the typeof checks since those values are objects, and null
        // is tested before typeof 'object' because typeof null is 'object'.
        bool ran = Run(R"(
            function describe(v) {
                if (v instanceof Vec3) return 'Vec3:' + [v.x, v.y, v.z];
                if (v instanceof Vec2) return 'Vec2:' + [v.x, v.y];
                if (v instanceof Matrix4x4) return 'Matrix4x4';
                if (v instanceof ArrayBuffer) return 'ArrayBuffer:' + new Uint8Array(v).join(',');
                if (Array.isArray(v)) return 'Array:' + v.map(describe).join('|');
                if (v === null) return 'null';
                if (typeof v === 'object')
                    return 'object:' + Object.keys(v).sort().map(k => k + '=' + describe(v[k])).join(',');
                if (typeof v === 'function') return 'function:' + v.length;
                return typeof v + ':' + String(v);
            }
            record(describe(give()));)");
        // "script failed" matches no expected text, so a failed run fails the case.
        return ran ? Recorded()[0]->ToString() : "script failed";
    }
};

// A native function value: the sum of its numeric arguments.
class CSumFunction : public CFunction
{
public:
    // value starts at 0 and ToNumber's result is not checked; e.g. arguments 1, 2 and 3.5 give
    // 6.5.
    bool Call(const CArgumentArray& arguments, CReturnValue* result) override
    {
        double sum = 0;
        for (size_t index = 0; index < arguments.GetCount(); ++index)
        {
            double value = 0;
            arguments[index]->ToNumber(value);
            sum += value;
        }
        // A null result, as in calls that pass nullptr, drops the sum but still reports success.
        if (result)
            result->AddNumber(sum);
        return true;
    }
};

// Wraps a CSumFunction in an argument value that give() can hand to scripts.
CArgument* NewSumFunction()
{
    Strong<CFunction> function(new CSumFunction());
    return new CArgumentFunction(function.Get());
}

TEST_F(ValueTest, EngineValuesInScripts)
{
    // Cases include a length-5 string with a zero byte arriving cut at it as "ab", 1 << 40
    // arriving as the plain number 1099511627776, and an empty function value arriving as
    // undefined.
    const std::pair<std::function<CArgument*()>, const char*> cases[] = {
        {[] { return new CArgument(ARGUMENT_NIL); }, "null"},
        {[] { return new CArgument(ARGUMENT_UNDEFINED); }, "undefined:undefined"},
        {[] { return new CArgumentBoolean(true); }, "boolean:true"},
        {[] { return new CArgumentString("ab\0cd", 5); }, "string:ab"},
        {[] { return new CArgumentString("h\xc3\xa9"); }, "string:h\xc3\xa9"},
        {[]
         {
             return new CArgumentString("a\xff"
                                        "b");
         },
         "string:a\xc3\xbf"
         "b"},
        {[] { return new CArgumentInteger(-7); }, "number:-7"},
        {[] { return new CArgumentFloat(1.5f); }, "number:1.5"},
        {[] { return new CArgumentDouble(0.25); }, "number:0.25"},
        {[] { return new CArgumentLongInteger(int64_t{1} << 40); }, "number:1099511627776"},
        {[] { return new CArgumentVector2D(CVector2D(1, 2)); }, "Vec2:1,2"},
        {[] { return new CArgumentVector3D(CVector3D(1, 2, 3)); }, "Vec3:1,2,3"},
        {[] { return new CArgumentMatrix4x4(CMatrix4x4()); }, "Matrix4x4"},
        {[] { return new CArgumentBytes(reinterpret_cast<const uint8_t*>("\1\2\0"), 3); },
         "ArrayBuffer:1,2,0"},
        {[]
         {
             // Elements convert one by one, so the script sees number, string and null.
             auto* array = new CArgumentArray();
             array->AddNumber(1);
             array->AddString("x");
             array->AddNull();
             return array;
         },
         "Array:number:1|string:x|null"},
        {[]
         {
             // describe sorts the keys, so the insertion order b, a does not matter.
             auto* map = new CArgumentMap();
             map->Set("b", new CArgumentInteger(2));
             map->Set("a", new CArgumentString("one"));
             return map;
         },
         "object:a=string:one,b=number:2"},
        {NewSumFunction, "function:0"},
        {[] { return new CArgumentFunction(); }, "undefined:undefined"},
    };
    // give() calls m_Give when the script runs, so each case is set before its Describe.
    for (const auto& [make, expected] : cases)
    {
        SetGiven(make);
        EXPECT_EQ(Describe(), expected);
    }
}

TEST_F(ValueTest, EngineFunctionsAreCallableFromScripts)
{
    SetGiven(NewSumFunction);
    // A collection between taking the function and calling it checks that the script's wrapper
    // keeps the native function.
    EXPECT_TRUE(Run("var sum = give(); collectGarbage(); record(sum(1, 2, 3.5));"));
    double sum = 0;
    EXPECT_TRUE(Recorded()[0]->ToNumber(sum) && sum == 6.5);
}

TEST_F(ValueTest, ScriptValuesInTheEngine)
{
    EXPECT_TRUE(
        Run("record(undefined, null, 5, 2.5, 'a\\0b', true, Symbol('s'), {k: 1}, [1, [2, 'x']],"
            " new Uint8Array([7, 8]).buffer, function (a, b) { return a * b; }, -0x80000000, 2 ** 31);"));
    const CArgumentArray& values = Recorded();
    ASSERT_EQ(values.GetCount(), 13u);
    // Symbol arrives as undefined and a plain object as a script value; -0x80000000 fits a 32-bit
    // integer while 2 ** 31, one past its maximum, arrives as a double.
    const uint8_t types[] = {ARGUMENT_UNDEFINED, ARGUMENT_NIL,     ARGUMENT_INTEGER,   ARGUMENT_DOUBLE,
                             ARGUMENT_STRING,    ARGUMENT_BOOLEAN, ARGUMENT_UNDEFINED, ARGUMENT_JSVALUE,
                             ARGUMENT_ARRAY,     ARGUMENT_BYTES,   ARGUMENT_FUNCTION,  ARGUMENT_INTEGER,
                             ARGUMENT_DOUBLE};
    for (size_t index = 0; index < values.GetCount(); ++index)
        EXPECT_EQ(values[index]->GetType(), types[index]) << "value " << index;
    size_t length = 0;
    EXPECT_STREQ(values[4]->ToString(&length), "a");
    EXPECT_EQ(length, 1u) << "a string reaches native code cut at its first zero character";
    // values[8] is [1, [2, 'x']], so element 1 must itself be an array.
    auto* nested = static_cast<const CArgumentArray*>(values[8]);
    ASSERT_EQ(nested->GetCount(), 2u);
    EXPECT_TRUE(nested->GetAt(1)->IsArray());
    auto* bytes = static_cast<const CArgumentBytes*>(values[9]);
    ASSERT_EQ(bytes->GetLength(), 2u);
    EXPECT_EQ(bytes->GetData()[1], 8);

    CArgumentArray arguments;
    arguments.AddNumber(6);
    arguments.AddNumber(7);
    CReturnValue result;
    // The script's multiply function is called from native code: 6 times 7 gives 42 in result.
    ASSERT_TRUE(values[10]->ToFunction()->Call(arguments, &result));
    int32_t product = 0;
    EXPECT_TRUE(result[0]->ToNumber(product) && product == 42);
}

TEST_F(ValueTest, ScriptObjectsComeBackAsTheSameObject)
{
    EXPECT_TRUE(Run("var original = {name: 'kept'}; record(original);"));
    // Clone keeps the script value past later record() calls.
    Strong<CArgument> kept(Recorded()[0]->Clone());
    SetGiven([&] { return kept->Clone(); });
    // After a collection, give() must return the very object the script recorded, not a copy.
    EXPECT_TRUE(Run("collectGarbage(); record(give() === original, give().name);"));
    EXPECT_TRUE(Recorded()[0]->ToBoolean());
    EXPECT_STREQ(Recorded()[1]->ToString(), "kept");
}

TEST_F(ValueTest, CyclicAndHugeValuesReachNatives)
{
    // cycle holds itself at index 1, and self is an object that refers to itself.
    EXPECT_TRUE(Run("var cycle = [1]; cycle.push(cycle); var self = {}; self.self = self;"
                    "var huge = []; for (var i = 0; i < 100000; ++i) huge.push(i);"
                    "record(cycle, self, huge);"));
    const CArgumentArray& values = Recorded();
    ASSERT_EQ(values.GetCount(), 3u);
    int depth = 0;
    const CArgument* level = values[0];
    // Follows index 1, the self-reference, one level at a time until conversion stopped nesting
    // arrays.
    while (level->IsArray())
    {
        level = static_cast<const CArgumentArray*>(level)->GetAt(1);
        ++depth;
    }
    EXPECT_EQ(level->GetType(), ARGUMENT_JSVALUE) << "the cycle ends in a script value";
    EXPECT_GT(depth, 10);
    EXPECT_EQ(values[1]->GetType(), ARGUMENT_JSVALUE);
    EXPECT_EQ(static_cast<const CArgumentArray*>(values[2])->GetCount(), 100000u);
    // The 100000-element array goes back into the script as a new value.
    SetGiven([&] { return values[2]->Clone(); });
    EXPECT_TRUE(Run("record(give().length);"));
    int32_t length = 0;
    EXPECT_TRUE(Recorded()[0]->ToNumber(length) && length == 100000);
}

TEST_F(ValueTest, DeepRecursionIsAnErrorNotACrash)
{
    // Unbounded recursion makes Run return false with the error logged, not end the process.
    EXPECT_FALSE(Run("function down(n) { return down(n + 1) + 1; } down(0);"));
    EXPECT_TRUE(HasLine("InternalError: too much recursion")) << testing::PrintToString(m_Lines);
}
} // namespace
} // namespace Zenthic3D
