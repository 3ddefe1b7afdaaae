// Times a registered native function called through a native call frame, as every script binding
// calls it, against a direct C++ call of the same body; and an argument list's wire form against
// copying the same bytes. Prints both ratios measured in this run.
#include <Engine/CArgumentArray.h>
#include <Engine/CArgumentValue.h>
#include <Engine/CMemoryStream.h>
#include <Engine/CNativeArgumentLists.h>
#include <Engine/CNativeState.h>
#include <Engine/CScripting.h>
#include <Engine/CUnlimitedStream.h>
#include <Engine/Mathematics/CVector3D.h>
#include <Engine/Strong.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace Zenthic3D;

namespace
{
constexpr int CALLS = 2000000;
constexpr int ROUND_TRIPS = 200000;
constexpr int REPEATS = 5;

// The body of toColour, called directly.
__attribute__((noinline)) int32_t PackColour(uint8_t red, uint8_t green, uint8_t blue)
{
    return static_cast<int32_t>(0xFFu << 24 | static_cast<uint32_t>(red) << 16 |
                                static_cast<uint32_t>(green) << 8 | blue);
}

template <class Work> double BestSeconds(Work&& work)
{
    double best = 1e30;
    for (int repeat = 0; repeat < REPEATS; ++repeat)
    {
        auto start = std::chrono::steady_clock::now();
        work();
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count());
    }
    return best;
}

const ScriptFunction& FindGlobal(const CScripting& scripting, const char* name)
{
    for (const auto& function : scripting.m_Global.GetFunctions())
    {
        if (function->m_Function.GetName() == name)
            return function->m_Function;
    }
    fprintf(stderr, "%s is not registered\n", name);
    abort();
}

double NativeCallRatio()
{
    CScripting scripting;
    const ScriptFunction& toColour = FindGlobal(scripting, "toColour");
    CNativeArgumentLists lists;
    volatile int64_t sink = 0;
    double native = BestSeconds(
        [&]
        {
            int64_t total = 0;
            for (int i = 0; i < CALLS; ++i)
            {
                // What a binding does: convert three script numbers, run the frame, take the first result.
                CArgumentArray arguments(3);
                arguments.AddNumber(i & 0xFF);
                arguments.AddNumber((i >> 8) & 0xFF);
                arguments.AddNumber((i >> 16) & 0xFF);
                CNativeState state(&scripting, nullptr, &arguments);
                if (toColour.Call(&state, 3, nullptr))
                {
                    int32_t colour = 0;
                    state.m_RVal.GetAt(0)->ToNumber(colour);
                    total += colour;
                }
            }
            sink = total;
        });
    double direct = BestSeconds(
        [&]
        {
            int64_t total = 0;
            for (int i = 0; i < CALLS; ++i)
                total += PackColour(i & 0xFF, (i >> 8) & 0xFF, (i >> 16) & 0xFF);
            sink = total;
        });
    printf("native call through the frame: %.1f ns, direct: %.1f ns per call\n", native / CALLS * 1e9,
           direct / CALLS * 1e9);
    return native / direct;
}

double ArgumentArrayRatio()
{
    CArgumentArray list;
    for (int i = 0; i < 4; ++i)
    {
        list.AddNumber(int32_t{i * 1000});
        list.AddNumber(float(i) * 0.5f);
        list.AddString("player name");
        list.AddVector3D(CVector3D(1.0f, 2.0f, float(i)));
    }
    Strong<CUnlimitedStream> encoded(new CUnlimitedStream());
    list.Write(encoded.Get());
    std::vector<uint8_t> bytes(static_cast<size_t>(encoded->GetLength()));
    encoded->Seek(0, SEEK_ORIGIN_BEGIN);
    encoded->Read(bytes.data(), bytes.size());

    volatile size_t sink = 0;
    double wire = BestSeconds(
        [&]
        {
            for (int i = 0; i < ROUND_TRIPS; ++i)
            {
                Strong<CUnlimitedStream> out(new CUnlimitedStream());
                list.Write(out.Get());
                Strong<CMemoryStream> in(new CMemoryStream(bytes.data(), bytes.size()));
                CArgumentArray copy;
                copy.Read(in.Get());
                sink = copy.GetCount();
            }
        });
    std::vector<uint8_t> buffer(bytes.size()), back(bytes.size());
    double copy = BestSeconds(
        [&]
        {
            for (int i = 0; i < ROUND_TRIPS; ++i)
            {
                memcpy(buffer.data(), bytes.data(), bytes.size());
                asm volatile("" ::: "memory");
                memcpy(back.data(), buffer.data(), buffer.size());
                asm volatile("" ::: "memory");
                sink = back[i % back.size()];
            }
        });
    printf("16-element list (%zu bytes) written and read: %.0f ns, copied twice: %.0f ns\n", bytes.size(),
           wire / ROUND_TRIPS * 1e9, copy / ROUND_TRIPS * 1e9);
    return wire / copy;
}
} // namespace

int main()
{
    double call = NativeCallRatio();
    printf("ratio native call / direct call: %.2f (budget 10)\n", call);
    double list = ArgumentArrayRatio();
    printf("ratio argument list wire form / byte copy: %.2f\n", list);
    return 0;
}
