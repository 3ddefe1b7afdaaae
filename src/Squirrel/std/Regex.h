// Regular expressions of the string library: a pattern compiled once into a small program that a
// backtracking matcher runs over a byte range. Owned by whoever compiled it (the regexp instance).
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace SquirrelStd
{

class Regex
{
public:
    // A capture's extent; both null when the group took no part in the match.
    struct Span
    {
        const char* begin = nullptr;
        const char* end = nullptr;
    };

    // Compiles the pattern; returns false and sets Error() when it is malformed.
    bool Compile(const char* pattern, size_t length);
    bool Compile(const std::string& pattern) { return Compile(pattern.data(), pattern.size()); }
    // Static text describing the last compile failure, null after a successful compile.
    const char* Error() const { return m_error; }

    // True when the whole of [begin, end) matches.
    bool Match(const char* begin, const char* end);
    // Finds the leftmost match in [begin, end); '^' and '$' anchor to the range's ends.
    bool Search(const char* begin, const char* end);

    // Instructions of the compiled program: a run's work is at most about this many per byte.
    size_t ProgramSize() const { return m_program.size(); }

    // Number of captures including the whole match (capture 0).
    size_t CaptureCount() const { return m_groupCount + 1; }
    // Capture n of the last successful Match or Search.
    Span Capture(size_t n) const;

private:
    enum class Op : uint8_t
    {
        Char,
        Any,
        Set,
        AtBegin,
        AtEnd,
        WordBoundary,
        NotWordBoundary,
        Split,    // try a, then b
        Jump,     // continue at a
        Save,     // slots[a] = position
        Progress, // fail unless position moved past slots[a]
        Run,      // a..b repetitions of one character test (c: 0 char, 1 any, 2 set ch), then give back
        Accept
    };
    struct Instruction
    {
        Op op;
        unsigned char ch;
        int32_t a;
        int32_t b;
        int32_t c;
    };
    struct Node;
    class Parser;

    static bool CanMatchEmpty(const Node& node);
    void Emit(const Node& node);
    int32_t Add(Op op, int32_t a = 0, int32_t b = 0, unsigned char ch = 0, int32_t c = 0);
    enum class Outcome
    {
        NoMatch,
        Matched,
        OutOfSteps
    };
    // Tries one start position. Without the memo, every alternative taken costs one of `steps`.
    Outcome Run(const char* begin, const char* end, const char* start, bool whole, int64_t& steps);
    bool Accepts(const Instruction& run, unsigned char c) const;
    bool Scan(const char* begin, const char* end, bool whole);

    std::vector<Instruction> m_program;
    std::vector<std::bitset<256>> m_sets;
    size_t m_groupCount = 0;
    size_t m_slotCount = 0; // two per capture, then one per loop guard
    const char* m_error = "no pattern";
    bool m_tooLarge = false;

    // Matcher state, reused across runs.
    std::vector<const char*> m_slots;
    std::vector<const char*> m_result;
    std::vector<uint64_t> m_visited;
    struct Backtrack
    {
        int32_t pc; // >= 0: resume here at pos; < 0: restore slot ~pc to pos
        const char* pos;
        // Set for a Run at pc: resume after it at pos, then at each shorter length down to low.
        const char* low;
    };
    std::vector<Backtrack> m_stack;
    struct RunExtent
    {
        // The last stretch scanned: every character in [from, stop) passes the test.
        const char* from = nullptr;
        const char* stop = nullptr;
        // Positions in [tried, triedEnd] where the rest of the program was already tried after
        // this run, and so fails again; null when none.
        const char* tried = nullptr;
        const char* triedEnd = nullptr;
    };
    std::vector<RunExtent> m_runExtents; // per instruction, meaningful for Run only
};

} // namespace SquirrelStd
