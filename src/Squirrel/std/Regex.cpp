#include <Squirrel/std/Regex.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace SquirrelStd
{

namespace
{
// Counted repetition is emitted as copies of its operand, so both the counts and the program
// are capped to keep a hostile pattern from exhausting memory.
constexpr int kMaxRepeat = 1000;
constexpr size_t kMaxProgram = 1 << 16;
// Parsing and emitting recurse once per group and per quantifier stacked on an atom.
constexpr int kMaxNesting = 200;
constexpr int kMaxStackedQuantifiers = 8;
// Above this many (instruction, position) pairs the matcher runs without its failure memo.
constexpr size_t kMaxMemoBits = size_t(1) << 26;
// Most patterns match or fail with little backtracking, so a scan first runs without the memo
// (whose size grows with the subject) and only builds it once backtracking exceeds this per byte.
constexpr int64_t kStepsPerByte = 4;
constexpr size_t kKeptMemoWords = 4096;

bool IsWordChar(unsigned char c)
{
    return std::isalnum(c) || c == '_';
}

// Fills `set` for a class escape letter; false when the letter names no class.
bool ClassEscape(char letter, std::bitset<256>& set)
{
    int (*test)(int) = nullptr;
    bool negate = std::isupper(static_cast<unsigned char>(letter)) != 0;
    switch (letter)
    {
    case 'a':
    case 'A':
        test = std::isalpha;
        break;
    case 'w':
    case 'W':
        test = [](int c) { return IsWordChar(static_cast<unsigned char>(c)) ? 1 : 0; };
        break;
    case 's':
    case 'S':
        test = std::isspace;
        break;
    case 'd':
    case 'D':
        test = std::isdigit;
        break;
    case 'x':
    case 'X':
        test = std::isxdigit;
        break;
    case 'c':
    case 'C':
        test = std::iscntrl;
        break;
    case 'p':
    case 'P':
        test = std::ispunct;
        break;
    case 'l':
        test = std::islower;
        break;
    case 'u':
        test = std::isupper;
        break;
    default:
        return false;
    }
    for (int c = 0; c < 256; ++c)
    {
        if ((test(c) != 0) != negate)
        {
            set.set(static_cast<size_t>(c));
        }
    }
    return true;
}

// The control characters that have a letter escape; 0 when `letter` is not one of them.
char ControlEscape(char letter)
{
    switch (letter)
    {
    case 't':
        return '\t';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 'f':
        return '\f';
    default:
        return 0;
    }
}
} // namespace

struct Regex::Node
{
    enum class Kind
    {
        Literal,
        Any,
        Set,
        AtBegin,
        AtEnd,
        WordBoundary,
        NotWordBoundary,
        Group, // index: capture number, or -1 for a non-capturing group
        Concat,
        Alternate,
        Repeat // min..max times, max -1 for unbounded
    };
    Kind kind;
    unsigned char ch = 0;
    int32_t index = -1;
    int min = 0;
    int max = 0;
    std::vector<Node> children;

    explicit Node(Kind k) : kind(k) {}
};

class Regex::Parser
{
public:
    Parser(Regex& owner, const char* pattern, size_t length)
        : m_owner(owner), m_p(pattern), m_end(pattern + length)
    {
    }

    bool Parse(Node& root)
    {
        root = ParseAlternation();
        if (!m_error && m_p != m_end)
        {
            Fail("unexpected character");
        }
        return m_error == nullptr;
    }
    const char* Error() const { return m_error; }

private:
    void Fail(const char* message)
    {
        if (!m_error)
        {
            m_error = message;
        }
    }

    Node ParseAlternation()
    {
        Node first = ParseConcat();
        if (m_p == m_end || *m_p != '|')
        {
            return first;
        }
        Node alt(Node::Kind::Alternate);
        alt.children.push_back(std::move(first));
        while (!m_error && m_p != m_end && *m_p == '|')
        {
            ++m_p;
            alt.children.push_back(ParseConcat());
        }
        return alt;
    }

    Node ParseConcat()
    {
        Node seq(Node::Kind::Concat);
        while (!m_error && m_p != m_end && *m_p != '|' && *m_p != ')')
        {
            seq.children.push_back(ParseRepeat());
        }
        return seq;
    }

    Node ParseRepeat()
    {
        Node atom = ParseAtom();
        int quantifiers = 0;
        while (!m_error && m_p != m_end)
        {
            int min = 0;
            int max = -1;
            switch (*m_p)
            {
            case '*':
                ++m_p;
                break;
            case '+':
                min = 1;
                ++m_p;
                break;
            case '?':
                if (quantifiers > 0)
                {
                    // no lazy quantifiers: a '?' after a quantifier is an ordinary character
                    m_literalNext = true;
                    return atom;
                }
                max = 1;
                ++m_p;
                break;
            case '{':
                ++m_p;
                if (!ParseCounts(min, max))
                {
                    return atom;
                }
                break;
            default:
                return atom;
            }
            Node repeat(Node::Kind::Repeat);
            repeat.min = min;
            repeat.max = max;
            repeat.children.push_back(std::move(atom));
            atom = std::move(repeat);
            if (++quantifiers > kMaxStackedQuantifiers)
            {
                Fail("pattern nested too deeply");
                return atom;
            }
        }
        return atom;
    }

    // After '{': "n}", "n,}" or "n,m}".
    bool ParseCounts(int& min, int& max)
    {
        if (!ParseNumber(min))
        {
            return false;
        }
        max = min;
        if (m_p != m_end && *m_p == ',')
        {
            ++m_p;
            max = -1;
            if (m_p != m_end && std::isdigit(static_cast<unsigned char>(*m_p)) && !ParseNumber(max))
            {
                return false;
            }
        }
        if (m_p == m_end || *m_p != '}')
        {
            Fail("expected '}'");
            return false;
        }
        ++m_p;
        if (max != -1 && max < min)
        {
            Fail("invalid repetition count");
            return false;
        }
        return true;
    }

    bool ParseNumber(int& value)
    {
        if (m_p == m_end || !std::isdigit(static_cast<unsigned char>(*m_p)))
        {
            Fail("number expected in repetition");
            return false;
        }
        value = 0;
        while (m_p != m_end && std::isdigit(static_cast<unsigned char>(*m_p)))
        {
            value = value * 10 + (*m_p++ - '0');
            if (value > kMaxRepeat)
            {
                Fail("repetition count too large");
                return false;
            }
        }
        return true;
    }

    Node ParseAtom()
    {
        char c = *m_p++;
        if (m_literalNext)
        {
            m_literalNext = false;
            return Literal(c);
        }
        switch (c)
        {
        case '(':
            return ParseGroup();
        case '[':
            return ParseSet();
        case '.':
            return Node(Node::Kind::Any);
        case '^':
            return Node(Node::Kind::AtBegin);
        case '$':
            return Node(Node::Kind::AtEnd);
        case '*':
        case '+':
        case '?':
        case '{':
            Fail("nothing to repeat");
            return Node(Node::Kind::Concat);
        case '\\':
            return ParseEscape();
        default:
            return Literal(c);
        }
    }

    static Node Literal(char c)
    {
        Node node(Node::Kind::Literal);
        node.ch = static_cast<unsigned char>(c);
        return node;
    }

    Node ParseGroup()
    {
        Node group(Node::Kind::Group);
        if (++m_depth > kMaxNesting)
        {
            Fail("pattern nested too deeply");
            return group;
        }
        if (m_end - m_p >= 2 && m_p[0] == '?' && m_p[1] == ':')
        {
            m_p += 2;
        }
        else
        {
            group.index = static_cast<int32_t>(++m_owner.m_groupCount);
        }
        group.children.push_back(ParseAlternation());
        if (m_p == m_end || *m_p != ')')
        {
            Fail("expected ')'");
        }
        else
        {
            ++m_p;
        }
        --m_depth;
        return group;
    }

    Node ParseEscape()
    {
        if (m_p == m_end)
        {
            Fail("pattern ends with '\\'");
            return Node(Node::Kind::Concat);
        }
        char letter = *m_p++;
        if (letter == 'b')
        {
            return Node(Node::Kind::WordBoundary);
        }
        if (letter == 'B')
        {
            return Node(Node::Kind::NotWordBoundary);
        }
        if (char control = ControlEscape(letter))
        {
            return Literal(control);
        }
        std::bitset<256> set;
        if (ClassEscape(letter, set))
        {
            return SetNode(set);
        }
        return Literal(letter);
    }

    Node SetNode(const std::bitset<256>& set)
    {
        Node node(Node::Kind::Set);
        node.index = static_cast<int32_t>(m_owner.m_sets.size());
        m_owner.m_sets.push_back(set);
        return node;
    }

    // After '[': members up to the closing ']', optionally negated with a leading '^'.
    Node ParseSet()
    {
        std::bitset<256> set;
        bool negate = false;
        if (m_p != m_end && *m_p == '^')
        {
            negate = true;
            ++m_p;
        }
        if (m_p != m_end && *m_p == ']')
        {
            Fail("empty character class");
            return Node(Node::Kind::Concat);
        }
        while (m_p != m_end && *m_p != ']')
        {
            unsigned char first = static_cast<unsigned char>(*m_p++);
            if (first == '\\')
            {
                if (m_p == m_end)
                {
                    break;
                }
                char letter = *m_p++;
                std::bitset<256> named;
                if (ClassEscape(letter, named))
                {
                    set |= named;
                    continue;
                }
                char control = ControlEscape(letter);
                first = static_cast<unsigned char>(control ? control : letter);
            }
            // A '-' that is first, last or follows a range is an ordinary member.
            if (m_end - m_p >= 2 && m_p[0] == '-' && m_p[1] != ']')
            {
                m_p++;
                unsigned char last = static_cast<unsigned char>(*m_p++);
                if (last == '\\')
                {
                    if (m_p == m_end)
                    {
                        break;
                    }
                    char letter = *m_p++;
                    char control = ControlEscape(letter);
                    last = static_cast<unsigned char>(control ? control : letter);
                }
                if (last < first)
                {
                    Fail("invalid range in character class");
                    return Node(Node::Kind::Concat);
                }
                for (unsigned c = first; c <= last; ++c)
                {
                    set.set(c);
                }
                continue;
            }
            set.set(first);
        }
        if (m_p == m_end)
        {
            Fail("letter expected");
            return Node(Node::Kind::Concat);
        }
        ++m_p;
        if (negate)
        {
            set.flip();
        }
        return SetNode(set);
    }

    Regex& m_owner;
    const char* m_p;
    const char* m_end;
    const char* m_error = nullptr;
    int m_depth = 0;
    bool m_literalNext = false;
};

bool Regex::Compile(const char* pattern, size_t length)
{
    m_program.clear();
    m_sets.clear();
    m_result.clear();
    m_groupCount = 0;
    m_tooLarge = false;

    Node root(Node::Kind::Concat);
    Parser parser(*this, pattern, length);
    if (!parser.Parse(root))
    {
        m_error = parser.Error();
        m_program.clear();
        m_groupCount = 0;
        return false;
    }
    m_slotCount = 2 * (m_groupCount + 1);
    Emit(root);
    Add(Op::Accept);
    if (m_tooLarge)
    {
        m_error = "pattern too complex";
        m_program.clear();
        m_groupCount = 0;
        return false;
    }
    m_error = nullptr;
    return true;
}

int32_t Regex::Add(Op op, int32_t a, int32_t b, unsigned char ch, int32_t c)
{
    if (m_program.size() >= kMaxProgram)
    {
        m_tooLarge = true;
        return static_cast<int32_t>(m_program.size()) - 1;
    }
    m_program.push_back({op, ch, a, b, c});
    return static_cast<int32_t>(m_program.size()) - 1;
}

bool Regex::CanMatchEmpty(const Node& node)
{
    switch (node.kind)
    {
    case Node::Kind::Literal:
    case Node::Kind::Any:
    case Node::Kind::Set:
        return false;
    case Node::Kind::AtBegin:
    case Node::Kind::AtEnd:
    case Node::Kind::WordBoundary:
    case Node::Kind::NotWordBoundary:
        return true;
    case Node::Kind::Group:
        return CanMatchEmpty(node.children[0]);
    case Node::Kind::Concat:
        for (const Node& child : node.children)
        {
            if (!CanMatchEmpty(child))
            {
                return false;
            }
        }
        return true;
    case Node::Kind::Alternate:
        for (const Node& child : node.children)
        {
            if (CanMatchEmpty(child))
            {
                return true;
            }
        }
        return false;
    case Node::Kind::Repeat:
        return node.min == 0 || CanMatchEmpty(node.children[0]);
    }
    return true;
}

void Regex::Emit(const Node& node)
{
    if (m_tooLarge)
    {
        return;
    }
    auto here = [this] { return static_cast<int32_t>(m_program.size()); };
    switch (node.kind)
    {
    case Node::Kind::Literal:
        Add(Op::Char, 0, 0, node.ch);
        break;
    case Node::Kind::Any:
        Add(Op::Any);
        break;
    case Node::Kind::Set:
        Add(Op::Set, node.index);
        break;
    case Node::Kind::AtBegin:
        Add(Op::AtBegin);
        break;
    case Node::Kind::AtEnd:
        Add(Op::AtEnd);
        break;
    case Node::Kind::WordBoundary:
        Add(Op::WordBoundary);
        break;
    case Node::Kind::NotWordBoundary:
        Add(Op::NotWordBoundary);
        break;
    case Node::Kind::Group:
        if (node.index >= 0)
        {
            Add(Op::Save, 2 * node.index);
        }
        Emit(node.children[0]);
        if (node.index >= 0)
        {
            Add(Op::Save, 2 * node.index + 1);
        }
        break;
    case Node::Kind::Concat:
        for (const Node& child : node.children)
        {
            Emit(child);
        }
        break;
    case Node::Kind::Alternate:
    {
        std::vector<int32_t> exits;
        for (size_t i = 0; i + 1 < node.children.size(); ++i)
        {
            int32_t split = Add(Op::Split, here() + 1);
            Emit(node.children[i]);
            exits.push_back(Add(Op::Jump));
            m_program[split].b = here();
        }
        Emit(node.children.back());
        for (int32_t exit : exits)
        {
            m_program[exit].a = here();
        }
        break;
    }
    case Node::Kind::Repeat:
    {
        const Node& body = node.children[0];
        // Repeating a single character test needs no program loop and one backtrack entry in all.
        if (body.kind == Node::Kind::Literal || body.kind == Node::Kind::Any || body.kind == Node::Kind::Set)
        {
            int32_t test = body.kind == Node::Kind::Literal ? 0 : body.kind == Node::Kind::Any ? 1 : 2;
            int32_t max = node.max < 0 ? INT32_MAX : node.max;
            Add(Op::Run, node.min, max, body.ch, test == 2 ? (body.index << 2) | 2 : test);
            break;
        }
        for (int i = 0; i < node.min && !m_tooLarge; ++i)
        {
            Emit(body);
        }
        if (node.max < 0)
        {
            // A body that can match nothing gets a guard slot, which stops an iteration that
            // consumed nothing from looping forever.
            bool guarded = CanMatchEmpty(body);
            int32_t guard = guarded ? static_cast<int32_t>(m_slotCount++) : 0;
            int32_t loop = Add(Op::Split, here() + 1);
            if (guarded)
            {
                Add(Op::Save, guard);
            }
            Emit(body);
            if (guarded)
            {
                Add(Op::Progress, guard);
            }
            Add(Op::Jump, loop);
            m_program[loop].b = here();
        }
        else
        {
            // Optional copies nest: once one is skipped, so are all after it.
            std::vector<int32_t> splits;
            for (int i = node.min; i < node.max && !m_tooLarge; ++i)
            {
                splits.push_back(Add(Op::Split, here() + 1));
                Emit(body);
            }
            for (int32_t split : splits)
            {
                m_program[split].b = here();
            }
        }
        break;
    }
    }
}

Regex::Outcome Regex::Run(const char* begin, const char* end, const char* start, bool whole, int64_t& steps)
{
    const size_t width = static_cast<size_t>(end - begin) + 1;
    const bool memo = !m_visited.empty();
    m_slots.assign(m_slotCount, nullptr);
    m_stack.clear();
    int32_t pc = 0;
    const char* pos = start;
    for (;;)
    {
        const Instruction& in = m_program[static_cast<size_t>(pc)];
        bool ok = true;
        switch (in.op)
        {
        case Op::Char:
            ok = pos < end && static_cast<unsigned char>(*pos) == in.ch;
            pos += ok ? 1 : 0;
            ++pc;
            break;
        case Op::Any:
            ok = pos < end;
            pos += ok ? 1 : 0;
            ++pc;
            break;
        case Op::Set:
            ok = pos < end && m_sets[static_cast<size_t>(in.a)].test(static_cast<unsigned char>(*pos));
            pos += ok ? 1 : 0;
            ++pc;
            break;
        case Op::AtBegin:
            ok = pos == begin;
            ++pc;
            break;
        case Op::AtEnd:
            ok = pos == end;
            ++pc;
            break;
        case Op::WordBoundary:
        case Op::NotWordBoundary:
        {
            bool before = pos > begin && IsWordChar(static_cast<unsigned char>(pos[-1]));
            bool after = pos < end && IsWordChar(static_cast<unsigned char>(*pos));
            ok = (before != after) == (in.op == Op::WordBoundary);
            ++pc;
            break;
        }
        case Op::Split:
        {
            // A (split, position) pair that was already explored failed then and fails again:
            // the outcome of the rest of the program depends only on where it resumes.
            if (memo)
            {
                size_t bit = static_cast<size_t>(pc) * width + static_cast<size_t>(pos - begin);
                uint64_t mask = uint64_t(1) << (bit & 63);
                if (m_visited[bit >> 6] & mask)
                {
                    ok = false;
                    break;
                }
                m_visited[bit >> 6] |= mask;
            }
            else if (--steps < 0)
            {
                return Outcome::OutOfSteps;
            }
            m_stack.push_back({in.b, pos, nullptr});
            pc = in.a;
            break;
        }
        case Op::Run:
        {
            // Where the accepted characters starting here stop. Each run remembers the last stretch
            // it scanned, so entering again inside it (the next start of a search) costs nothing.
            RunExtent& extent = m_runExtents[static_cast<size_t>(pc)];
            if (!extent.from || pos < extent.from || pos > extent.stop)
            {
                // Scanning from just before the known stretch only needs to reach it.
                bool joins = extent.from && pos < extent.from;
                const char* stop = pos;
                while (stop < end && Accepts(in, static_cast<unsigned char>(*stop)))
                {
                    ++stop;
                    if (joins && stop == extent.from)
                    {
                        stop = extent.stop;
                        break;
                    }
                }
                extent.from = pos;
                extent.stop = stop;
            }
            ptrdiff_t available = extent.stop - pos;
            if (available < in.a)
            {
                ok = false;
                break;
            }
            const char* low = pos + in.a;
            const char* high = pos + std::min<ptrdiff_t>(available, in.b);
            // Enter through the backtrack path, which tries the longest length first.
            m_stack.push_back({pc, high, low});
            ok = false;
            break;
        }
        case Op::Jump:
            pc = in.a;
            break;
        case Op::Save:
            m_stack.push_back({~in.a, m_slots[static_cast<size_t>(in.a)], nullptr});
            m_slots[static_cast<size_t>(in.a)] = pos;
            ++pc;
            break;
        case Op::Progress:
            ok = m_slots[static_cast<size_t>(in.a)] != pos;
            ++pc;
            break;
        case Op::Accept:
            if (whole && pos != end)
            {
                ok = false;
                break;
            }
            m_slots[0] = start;
            m_slots[1] = pos;
            m_result.assign(m_slots.begin(),
                            m_slots.begin() + static_cast<std::ptrdiff_t>(2 * (m_groupCount + 1)));
            return Outcome::Matched;
        }
        if (ok)
        {
            continue;
        }
        // Unwind to the most recent alternative, undoing slot writes made since it was taken.
        for (;;)
        {
            if (m_stack.empty())
            {
                return Outcome::NoMatch;
            }
            Backtrack frame = m_stack.back();
            m_stack.pop_back();
            if (frame.pc < 0)
            {
                m_slots[static_cast<size_t>(~frame.pc)] = frame.pos;
                continue;
            }
            if (frame.low)
            {
                // The memo rule of a split, kept as one interval per run because a run's lengths are
                // tried from the longest down: skip the lengths whose continuation was tried.
                RunExtent& extent = m_runExtents[static_cast<size_t>(frame.pc)];
                const char* at = frame.pos;
                if (extent.tried && at >= extent.tried && at <= extent.triedEnd)
                {
                    at = extent.tried - 1;
                    if (at < frame.low)
                    {
                        continue;
                    }
                }
                if (extent.tried && at + 1 == extent.tried)
                {
                    extent.tried = at;
                }
                else
                {
                    extent.tried = extent.triedEnd = at;
                }
                if (at > frame.low)
                {
                    m_stack.push_back({frame.pc, at - 1, frame.low});
                }
                if (!memo && --steps < 0)
                {
                    return Outcome::OutOfSteps;
                }
                pc = frame.pc + 1;
                pos = at;
                break;
            }
            pc = frame.pc;
            pos = frame.pos;
            break;
        }
    }
}

bool Regex::Accepts(const Instruction& run, unsigned char c) const
{
    switch (run.c & 3)
    {
    case 0:
        return c == run.ch;
    case 1:
        return true;
    default:
        return m_sets[static_cast<size_t>(run.c >> 2)].test(c);
    }
}

bool Regex::Match(const char* begin, const char* end)
{
    return Scan(begin, end, true);
}

bool Regex::Search(const char* begin, const char* end)
{
    return Scan(begin, end, false);
}

bool Regex::Scan(const char* begin, const char* end, bool whole)
{
    m_result.clear();
    if (m_program.empty())
    {
        return false;
    }
    const size_t width = static_cast<size_t>(end - begin) + 1;
    int64_t steps = kStepsPerByte * static_cast<int64_t>(width) + 1024;
    m_visited.clear();
    for (bool memo = false;; memo = true)
    {
        // What an aborted pass marked as tried was not necessarily finished.
        m_runExtents.assign(m_program.size(), RunExtent{});
        if (memo)
        {
            // A failed (split, position) stays failed from any start, so the memo is shared by all.
            size_t bits = m_program.size() * width;
            if (bits > kMaxMemoBits)
            {
                steps = INT64_MAX;
            }
            else
            {
                m_visited.assign((bits + 63) / 64, 0);
            }
        }
        const Instruction& first = m_program[0];
        // A match can only start at this character: skip ahead to it.
        const bool leadingChar = first.op == Op::Char || (first.op == Op::Run && first.c == 0 && first.a > 0);
        Outcome outcome = Outcome::NoMatch;
        for (const char* start = begin; start <= end; ++start)
        {
            if (leadingChar && !whole)
            {
                const void* next = std::memchr(start, first.ch, static_cast<size_t>(end - start));
                if (!next)
                {
                    break;
                }
                start = static_cast<const char*>(next);
            }
            outcome = Run(begin, end, start, whole, steps);
            if (outcome != Outcome::NoMatch || whole || first.op == Op::AtBegin)
            {
                break;
            }
        }
        if (outcome != Outcome::OutOfSteps)
        {
            // A memo sized for a long subject is not kept around between searches.
            if (m_visited.capacity() > kKeptMemoWords)
            {
                std::vector<uint64_t>().swap(m_visited);
            }
            return outcome == Outcome::Matched;
        }
    }
}

Regex::Span Regex::Capture(size_t n) const
{
    if (2 * n + 1 >= m_result.size() || !m_result[2 * n] || !m_result[2 * n + 1])
    {
        return {};
    }
    return {m_result[2 * n], m_result[2 * n + 1]};
}

} // namespace SquirrelStd
