// The memory ceiling of the machine holds for array buffers, which live outside the collector's heap:
// every way scripts make buffer contents fails past it with an error scripts can catch, memory
// scripts let go of counts no more, and typed arrays behave as the language says.
#include "JSHarness.h"

#include <Engine/CArgumentBytes.h>
#include <Engine/CScripting.h>

#include <vector>

namespace Zenthic3D
{
namespace
{
// 8 << 20 is 8388608 bytes, the number in the error text below.
constexpr size_t LIMIT = size_t(8) << 20;
// The exact text scripts receive when refused; tests compare it whole, so any change to the
// message must be made here too.
const char* const OUT_OF_MEMORY = "RangeError: out of memory: scripts may hold no more than 8388608 bytes";

class MemoryLimitTest : public JSHarness
{
protected:
    // Every test starts under the 8 MiB ceiling.
    MemoryLimitTest() { SetMemoryLimit(LIMIT); }

    // Reads the current limits and writes back only the memory field, so other limits keep their
    // values; 0 lifts the ceiling.
    void SetMemoryLimit(size_t bytes)
    {
        ScriptLimits limits = m_ResourceMgr.GetScripting().GetLimits();
        limits.m_MemoryLimitBytes = bytes;
        m_ResourceMgr.GetScripting().SetLimits(limits);
    }

    // Runs `make` (an expression making about a mebibyte) until it throws; records the error and how
    // many were made.
    std::string MakeUntilRefused(const std::string& setup, const char* make)
    {
        // The kept array holds every object so none can be collected; 64 makes of about 1 MiB are
        // eight times the ceiling, so a refusal is expected well before the loop ends.
        if (!Run(setup +
                 "var kept = [];"
                 "try { for (var i = 0; i < 64; ++i) kept.push(" +
                 make + "); record('never refused'); } catch (e) { record(String(e), kept.length); }"))
            return "script failed: " + testing::PrintToString(m_Lines);
        double count = 0;
        // Only the catch path records two values; "never refused" records one, and that text is
        // returned to fail the comparison.
        if (Recorded().GetCount() != 2 || !Recorded()[1]->ToNumber(count))
            return Recorded()[0]->ToString();
        m_Made = static_cast<int>(count);
        return Recorded()[0]->ToString();
    }

    // Objects made before the refusal in the last MakeUntilRefused that recorded one.
    int m_Made = 0;
};

TEST_F(MemoryLimitTest, TypedArrayAttackFailsCatchablyAndTheMachineGoesOn)
{
    // Each Uint8Array asks for 256 MiB, thirty-two times the ceiling, and fill writes every byte;
    // the RangeError is caught inside the script.
    EXPECT_TRUE(Run("var held = [];"
                    "try { for (var i = 0; i < 35; ++i) held.push(new Uint8Array(256 << 20).fill(1)); }"
                    "catch (e) { record(e instanceof RangeError, String(e), held.length); }"));
    ASSERT_EQ(Recorded().GetCount(), 3u) << testing::PrintToString(m_Lines);
    EXPECT_TRUE(Recorded()[0]->ToBoolean());
    EXPECT_STREQ(Recorded()[1]->ToString(), OUT_OF_MEMORY);
    // The count of buffer bytes must stay under the ceiling after the refusal.
    EXPECT_LE(m_JS.GetMemoryCeiling().GetBufferBytes(), LIMIT);

    // Another environment of the same machine must still get 4 MiB, which fits under the 8 MiB
    // ceiling once the refused memory is not counted.
    CScriptEnvironment* other = m_JS.CreateEnvironment("other");
    EXPECT_TRUE(RunScript(other, "record(new Uint8Array(4 << 20).fill(7)[12345]);"))
        << testing::PrintToString(m_Lines);
    double value = 0;
    EXPECT_TRUE(Recorded()[0]->ToNumber(value) && value == 7);
    other->Destroy();

    // With the ceiling lifted, 64 MiB, eight times the old limit, is made and its length 67108864
    // recorded.
    SetMemoryLimit(0);
    EXPECT_TRUE(Run("record(new Uint8Array(64 << 20).length);")) << "0 lifts the ceiling";
    EXPECT_TRUE(Recorded()[0]->ToNumber(value) && value == 64 << 20);
}

// Each way makes about 1 MiB per step, e.g. Float64Array(1 << 17) is 131072 elements of 8 bytes;
// setups that set constructor to undefined or species to null make the language fall back to the
// default constructor.
TEST_F(MemoryLimitTest, EveryWayToMakeBufferContentsIsCounted)
{
    // give() hands the script a fresh 1 MiB byte value on every call, which it receives as an
    // ArrayBuffer.
    SetGiven([] { return new CArgumentBytes(std::vector<uint8_t>(1 << 20, 1).data(), 1 << 20); });
    const std::pair<const char*, const char*> ways[] = {
        {"", "new ArrayBuffer(1 << 20)"},
        {"", "new Uint8Array(1 << 20)"},
        {"", "new Float64Array(1 << 17)"},
        {"", "new BigInt64Array(1 << 17)"},
        {"var source = new Uint8Array(1 << 20);", "new Uint8Array(source)"},
        {"var source = new Uint8Array(1 << 20);", "new Uint8Array(source.buffer.slice(0))"},
        {"", "new Uint8Array({ length: 1 << 20 })"},
        {"", "Uint8Array.from({ length: 1 << 20 })"},
        {"class Big extends Uint8Array {}", "new Big(1 << 20)"},
        {"var source = new Uint8Array(1 << 20); source.constructor = undefined;", "source.slice()"},
        {"var source = new Uint8Array(1 << 20); source.constructor = undefined;",
         "source.filter(() => true)"},
        {"var source = new Uint8Array(1 << 20); source.constructor = { [Symbol.species]: null };",
         "source.map(x => x + 1)"},
        {"var source = new ArrayBuffer(1 << 20); source.constructor = undefined;", "source.slice(0)"},
        {"", "give()"},
    };
    // All ways run in one environment, so each depends on the memory of the previous one having
    // been released by the Run below.
    for (const auto& [setup, make] : ways)
    {
        SCOPED_TRACE(make);
        EXPECT_EQ(MakeUntilRefused(setup, make), OUT_OF_MEMORY);
        EXPECT_GT(m_Made, 0) << "a mebibyte fits";
        // Ways with a setup already hold a 1 MiB source, and kept grows by about 1 MiB per step,
        // so eight makes would reach the 8 MiB ceiling.
        EXPECT_LT(m_Made, 8);
        EXPECT_LE(m_JS.GetMemoryCeiling().GetBufferBytes(), LIMIT);
        // What the script lets go of is freed for the next one.
        EXPECT_TRUE(Run("kept = source = null; record(new Uint8Array(6 << 20).length);"))
            << testing::PrintToString(m_Lines);
    }
}

// Checks that making typed arrays under the ceiling keeps the language's results, e.g. Int16Array
// from Uint8Array [255, 1] copies the values 255 and 1, not the bytes.
TEST_F(MemoryLimitTest, TypedArraysStillBehaveAsSpecified)
{
    const std::pair<const char*, const char*> cases[] = {
        {"new Uint8Array([1, 2, 3])", "1,2,3"},
        {"new Uint8Array(new Set([4, 5]))", "4,5"},
        {"new Uint8Array({ length: 2, 0: 7, 1: '8' })", "7,8"},
        {"new Int16Array(new Uint8Array([255, 1]))", "255,1"},
        {"new Uint8Array(new Uint8Array([1, 2, 3, 4]).buffer, 1, 2)", "2,3"},
        {"Float32Array.from([1.5, 2.5], x => x * 2)", "3,5"},
        {"Uint8Array.of(9, 8)", "9,8"},
        {"new Uint8Array(new Uint8Array(100).fill(3)).slice(98)", "3,3"},
        {"new Uint16Array(300).map((x, i) => i).filter(x => x > 297)", "298,299"},
        {"new Int8Array([3, 1, 2]).sort((a, b) => a - b)", "1,2,3"},
        {"new Uint8Array(new ArrayBuffer(200).slice(10, 110)).length", "100"},
        {"BigInt64Array.from([1n, 2n])", "1,2"},
        {"[new Uint8Array(200).constructor === Uint8Array, new ArrayBuffer(8).constructor === ArrayBuffer]",
         "true,true"},
        {"[Object.getPrototypeOf(new Uint8Array(200)) === Uint8Array.prototype, Uint8Array.name, "
         "Uint8Array.length,"
         " Uint8Array.BYTES_PER_ELEMENT, Object.getPrototypeOf(Uint8Array) === "
         "Object.getPrototypeOf(Int8Array)]",
         "true,Uint8Array,3,1,true"},
        {"(() => { class Sub extends Uint8Array {} var s = new Sub(200); return [s instanceof Sub, s.length,"
         " s.slice(1) instanceof Sub]; })()",
         "true,200,true"},
        {"(() => { class Sub extends ArrayBuffer {} var s = new Sub(200); return [s instanceof Sub,"
         " s.byteLength]; })()",
         "true,200"},
        {"[new Uint8Array(300).buffer instanceof ArrayBuffer, ArrayBuffer.isView(new Uint8Array(300))]",
         "true,true"},
        {"[(() => { try { Uint8Array(3); } catch (e) { return e instanceof TypeError; } })(),"
         " (() => { try { ArrayBuffer(3); } catch (e) { return e instanceof TypeError; } })(),"
         " (() => { try { new Uint8Array(-1); } catch (e) { return e instanceof RangeError; } })(),"
         " (() => { try { new ArrayBuffer(-1); } catch (e) { return e instanceof RangeError; } })(),"
         " (() => { try { new Uint8Array({ [Symbol.iterator]: 5 }); } catch (e) { return e instanceof "
         "TypeError; }"
         " })()]",
         "true,true,true,true,true"},
        {"[typeof WebAssembly, typeof SharedArrayBuffer]", "undefined,undefined"},
    };
    for (const auto& [expression, expected] : cases)
    {
        // String() turns arrays into comma lists, so each result compares as text.
        EXPECT_TRUE(Run(std::string("record(String(") + expression + "));"))
            << testing::PrintToString(m_Lines);
        // ASSERT stops the loop at the first case that did not record exactly one value.
        ASSERT_EQ(Recorded().GetCount(), 1u) << expression;
        EXPECT_STREQ(Recorded()[0]->ToString(), expected) << expression;
    }
}
} // namespace
} // namespace Zenthic3D
