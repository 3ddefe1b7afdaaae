// The string library: format/printf, strip, split, escape, startswith/endswith, the regexp class and
// the C interface to compiled regular expressions.
#include <Squirrel/sqstdlib.h>

#include <Squirrel/std/NumberCast.h>
#include <Squirrel/std/Regex.h>
#include <Squirrel/std/Registrar.h>
#include <Squirrel/std/StringFormatter.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

using namespace SquirrelStd;

struct SQRex
{
    Regex regex;
};

namespace
{

const char kRegexTypeTag = 0;

// Format arguments read straight off the VM stack, starting at `first`.
class StackArguments : public StringFormatter::Arguments
{
public:
    StackArguments(HSQUIRRELVM v, SQInteger first) : m_v(v), m_first(first) {}

    size_t Count() const override
    {
        SQInteger n = sq_gettop(m_v) - m_first + 1;
        return n > 0 ? static_cast<size_t>(n) : 0;
    }
    bool Integer(size_t index, int64_t& value) const override
    {
        SQInteger idx = Index(index);
        switch (sq_gettype(m_v, idx))
        {
        case OT_INTEGER:
        {
            SQInteger i = 0;
            sq_getinteger(m_v, idx, &i);
            value = i;
            return true;
        }
        case OT_FLOAT:
        {
            SQFloat f = 0;
            sq_getfloat(m_v, idx, &f);
            value = NumberCast::ToInteger(f);
            return true;
        }
        case OT_BOOL:
        {
            SQBool b = SQFalse;
            sq_getbool(m_v, idx, &b);
            value = b ? 1 : 0;
            return true;
        }
        default:
            return false;
        }
    }
    bool Float(size_t index, double& value) const override
    {
        SQInteger idx = Index(index);
        switch (sq_gettype(m_v, idx))
        {
        case OT_INTEGER:
        {
            SQInteger i = 0;
            sq_getinteger(m_v, idx, &i);
            value = static_cast<SQFloat>(i);
            return true;
        }
        case OT_FLOAT:
        {
            SQFloat f = 0;
            sq_getfloat(m_v, idx, &f);
            value = f;
            return true;
        }
        default:
            return false;
        }
    }
    bool String(size_t index, const char*& text, size_t& length) const override
    {
        SQInteger idx = Index(index);
        SQInteger size = 0;
        if (sq_gettype(m_v, idx) != OT_STRING || SQ_FAILED(sq_getstringandsize(m_v, idx, &text, &size)))
        {
            return false;
        }
        length = static_cast<size_t>(size);
        return true;
    }

private:
    SQInteger Index(size_t index) const { return m_first + static_cast<SQInteger>(index); }

    HSQUIRRELVM m_v;
    SQInteger m_first;
};

std::string StringArgument(HSQUIRRELVM v, SQInteger idx)
{
    const SQChar* text = nullptr;
    SQInteger size = 0;
    if (SQ_FAILED(sq_getstringandsize(v, idx, &text, &size)))
    {
        return {};
    }
    return std::string(text, static_cast<size_t>(size));
}

SQInteger Format(HSQUIRRELVM v)
{
    SQChar* text = nullptr;
    SQInteger length = 0;
    if (SQ_FAILED(sqstd_format(v, 2, &length, &text)))
    {
        return SQ_ERROR;
    }
    sq_pushstring(v, text, length);
    return 1;
}

SQInteger Printf(HSQUIRRELVM v)
{
    SQChar* text = nullptr;
    SQInteger length = 0;
    if (SQ_FAILED(sqstd_format(v, 2, &length, &text)))
    {
        return SQ_ERROR;
    }
    if (SQPRINTFUNCTION print = sq_getprintfunc(v))
    {
        print(v, "%s", text);
    }
    return 0;
}

bool IsSpace(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Pushes the argument with leading and/or trailing white space removed.
SQInteger PushStripped(HSQUIRRELVM v, bool left, bool right)
{
    const SQChar* text = nullptr;
    SQInteger size = 0;
    sq_getstringandsize(v, 2, &text, &size);
    const SQChar* begin = text;
    const SQChar* end = text + size;
    while (left && begin < end && IsSpace(*begin))
    {
        ++begin;
    }
    while (right && end > begin && IsSpace(end[-1]))
    {
        --end;
    }
    sq_pushstring(v, begin, end - begin);
    return 1;
}

SQInteger Strip(HSQUIRRELVM v)
{
    return PushStripped(v, true, true);
}

SQInteger Lstrip(HSQUIRRELVM v)
{
    return PushStripped(v, true, false);
}

SQInteger Rstrip(HSQUIRRELVM v)
{
    return PushStripped(v, false, true);
}

SQInteger Split(HSQUIRRELVM v)
{
    std::string text = StringArgument(v, 2);
    std::string separators = StringArgument(v, 3);
    SQBool skipEmpty = SQFalse;
    if (sq_gettop(v) > 3)
    {
        sq_getbool(v, 4, &skipEmpty);
    }
    if (separators.empty())
    {
        return sq_throwerror(v, "empty separators string");
    }
    sq_newarray(v, 0);
    size_t start = 0;
    for (;;)
    {
        size_t stop = text.find_first_of(separators, start);
        size_t end = stop == std::string::npos ? text.size() : stop;
        // an empty last field is dropped, so "a," and "" give one and no fields
        bool last = stop == std::string::npos;
        if (end > start || (!skipEmpty && !last))
        {
            sq_pushstring(v, text.data() + start, static_cast<SQInteger>(end - start));
            sq_arrayappend(v, -2);
        }
        if (stop == std::string::npos)
        {
            break;
        }
        start = stop + 1;
    }
    return 1;
}

SQInteger Escape(HSQUIRRELVM v)
{
    std::string text = StringArgument(v, 2);
    std::string out;
    out.reserve(text.size());
    for (char c : text)
    {
        const char* named = nullptr;
        switch (c)
        {
        // control characters, newline and tab included, are written as \xNN
        case '\\':
            named = "\\\\";
            break;
        case '"':
            named = "\\\"";
            break;
        case '\'':
            named = "\\'";
            break;
        case '\0':
            named = "\\0";
            break;
        default:
            break;
        }
        if (named)
        {
            out += named;
        }
        else if (std::isprint(static_cast<unsigned char>(c)))
        {
            out.push_back(c);
        }
        else
        {
            char hex[5];
            std::snprintf(hex, sizeof(hex), "\\x%02x", static_cast<unsigned char>(c));
            out += hex;
        }
    }
    sq_pushstring(v, out.data(), static_cast<SQInteger>(out.size()));
    return 1;
}

SQInteger StartsWith(HSQUIRRELVM v)
{
    std::string text = StringArgument(v, 2);
    std::string prefix = StringArgument(v, 3);
    sq_pushbool(v, text.compare(0, prefix.size(), prefix) == 0 && prefix.size() <= text.size());
    return 1;
}

SQInteger EndsWith(HSQUIRRELVM v)
{
    std::string text = StringArgument(v, 2);
    std::string suffix = StringArgument(v, 3);
    bool ends =
        suffix.size() <= text.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
    sq_pushbool(v, ends);
    return 1;
}

SQInteger ReleaseRegex(SQUserPointer p, SQInteger)
{
    delete static_cast<Regex*>(p);
    return 1;
}

Regex* SelfRegex(HSQUIRRELVM v)
{
    SQUserPointer p = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, 1, &p, const_cast<char*>(&kRegexTypeTag))) || !p)
    {
        sq_throwerror(v, "invalid regexp object");
        return nullptr;
    }
    return static_cast<Regex*>(p);
}

SQInteger RegexConstructor(HSQUIRRELVM v)
{
    SQUserPointer old = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, 1, &old, const_cast<char*>(&kRegexTypeTag))))
    {
        return sq_throwerror(v, "invalid type");
    }
    std::string pattern = StringArgument(v, 2);
    auto* regex = new Regex();
    if (!regex->Compile(pattern))
    {
        std::string error = regex->Error();
        delete regex;
        return sq_throwerror(v, error.c_str());
    }
    if (old)
    {
        ReleaseRegex(old, 0);
    }
    sq_setinstanceup(v, 1, regex);
    sq_setreleasehook(v, 1, ReleaseRegex);
    return 0;
}

// A match may visit every instruction at every position: that is its cost to the execution budget.
bool ChargeRun(HSQUIRRELVM v, const Regex& regex, SQInteger length)
{
    // the matcher costs far more per byte than a copy
    return SQ_SUCCEEDED(sq_chargeexecutionbudget(v, (length + 1) * SQInteger(regex.ProgramSize() + 4) * 16));
}

// Searches the string argument from the optional start index, where the search range (and so "^")
// begins. False after raising an error for a start outside the string.
bool RunSearch(HSQUIRRELVM v, Regex& regex, const SQChar*& text, SQInteger& size, bool& found)
{
    sq_getstringandsize(v, 2, &text, &size);
    SQInteger start = 0;
    if (sq_gettop(v) > 2)
    {
        SQInteger n = 0;
        if (sq_gettype(v, 3) == OT_FLOAT)
        {
            SQFloat f = 0;
            sq_getfloat(v, 3, &f);
            n = NumberCast::ToInteger(f);
        }
        else
        {
            sq_getinteger(v, 3, &n);
        }
        start = n;
    }
    if (start < 0 || start > size)
    {
        sq_throwerror(v, "invalid param");
        return false;
    }
    if (!ChargeRun(v, regex, size - start))
    {
        return false;
    }
    found = regex.Search(text + start, text + size);
    return true;
}

void PushSpan(HSQUIRRELVM v, SQInteger begin, SQInteger end)
{
    sq_newtable(v);
    sq_pushstring(v, "begin", -1);
    sq_pushinteger(v, begin);
    sq_newslot(v, -3, SQFalse);
    sq_pushstring(v, "end", -1);
    sq_pushinteger(v, end);
    sq_newslot(v, -3, SQFalse);
}

// A group that took no part reads -1, -1.
void PushSpan(HSQUIRRELVM v, const SQChar* text, const Regex::Span& span)
{
    PushSpan(v, span.begin ? span.begin - text : -1, span.end ? span.end - text : -1);
}

SQInteger RegexSearch(HSQUIRRELVM v)
{
    Regex* regex = SelfRegex(v);
    if (!regex)
    {
        return SQ_ERROR;
    }
    const SQChar* text = nullptr;
    SQInteger size = 0;
    bool found = false;
    if (!RunSearch(v, *regex, text, size, found))
    {
        return SQ_ERROR;
    }
    if (!found)
    {
        return 0;
    }
    PushSpan(v, text, regex->Capture(0));
    return 1;
}

SQInteger RegexCapture(HSQUIRRELVM v)
{
    Regex* regex = SelfRegex(v);
    if (!regex)
    {
        return SQ_ERROR;
    }
    const SQChar* text = nullptr;
    SQInteger size = 0;
    bool found = false;
    if (!RunSearch(v, *regex, text, size, found))
    {
        return SQ_ERROR;
    }
    if (!found)
    {
        return 0;
    }
    sq_newarray(v, 0);
    for (size_t i = 0; i < regex->CaptureCount(); ++i)
    {
        const Regex::Span& span = regex->Capture(i);
        if (span.begin && span.begin == span.end)
            PushSpan(v, 0, 0); // an empty capture has no position
        else
            PushSpan(v, text, span);
        sq_arrayappend(v, -2);
    }
    return 1;
}

SQInteger RegexMatch(HSQUIRRELVM v)
{
    Regex* regex = SelfRegex(v);
    if (!regex)
    {
        return SQ_ERROR;
    }
    const SQChar* text = nullptr;
    SQInteger size = 0;
    sq_getstringandsize(v, 2, &text, &size);
    if (!ChargeRun(v, *regex, size))
    {
        return SQ_ERROR;
    }
    sq_pushbool(v, regex->Match(text, text + size));
    return 1;
}

SQInteger RegexTypeOf(HSQUIRRELVM v)
{
    sq_pushstring(v, "regexp", -1);
    return 1;
}

SQInteger RegexSubexpCount(HSQUIRRELVM v)
{
    Regex* regex = SelfRegex(v);
    if (!regex)
    {
        return SQ_ERROR;
    }
    sq_pushinteger(v, static_cast<SQInteger>(regex->CaptureCount()));
    return 1;
}

} // namespace

SQRESULT sqstd_format(HSQUIRRELVM v, SQInteger nformatstringidx, SQInteger* outlen, SQChar** output)
{
    if (nformatstringidx < 0)
    {
        nformatstringidx = sq_gettop(v) + nformatstringidx + 1;
    }
    const SQChar* format = nullptr;
    SQInteger formatLength = 0;
    if (SQ_FAILED(sq_getstringandsize(v, nformatstringidx, &format, &formatLength)))
    {
        return sq_throwerror(v, "invalid format");
    }
    std::string out;
    StackArguments args(v, nformatstringidx + 1);
    if (const char* error = StringFormatter::Format(format, static_cast<size_t>(formatLength), args, out))
    {
        return sq_throwerror(v, error);
    }
    SQChar* buffer = sq_getscratchpad(v, static_cast<SQInteger>(out.size() + 1));
    std::memcpy(buffer, out.data(), out.size());
    buffer[out.size()] = '\0';
    *outlen = static_cast<SQInteger>(out.size());
    *output = buffer;
    return SQ_OK;
}

SQRESULT sqstd_register_stringlib(HSQUIRRELVM v)
{
    static const SQRegFunction regexMethods[] = {
        {"constructor", RegexConstructor, 2, "xs"},
        {"search", RegexSearch, -2, "xsn"},
        {"match", RegexMatch, 2, "xs"},
        {"capture", RegexCapture, -2, "xsn"},
        {"subexpcount", RegexSubexpCount, 1, "x"},
        {"_typeof", RegexTypeOf, 1, "x"},
        {nullptr, nullptr, 0, nullptr},
    };
    static const SQRegFunction globals[] = {
        {"format", Format, -2, ".s"},     {"printf", Printf, -2, ".s"},
        {"strip", Strip, 2, ".s"},        {"lstrip", Lstrip, 2, ".s"},
        {"rstrip", Rstrip, 2, ".s"},      {"split", Split, -3, ".ssb"},
        {"escape", Escape, 2, ".s"},      {"startswith", StartsWith, 3, ".ss"},
        {"endswith", EndsWith, 3, ".ss"}, {nullptr, nullptr, 0, nullptr},
    };

    SQInteger top = sq_gettop(v);
    sq_pushstring(v, "regexp", -1);
    if (SQ_FAILED(sq_newclass(v, SQFalse)))
    {
        sq_settop(v, top);
        return SQ_ERROR;
    }
    sq_settypetag(v, -1, const_cast<char*>(&kRegexTypeTag));
    Registrar::Functions(v, regexMethods);
    sq_newslot(v, -3, SQFalse);
    Registrar::Functions(v, globals);
    sq_settop(v, top);
    return SQ_OK;
}

SQRex* sqstd_rex_compile(const SQChar* pattern, const SQChar** error)
{
    auto* exp = new SQRex();
    if (!exp->regex.Compile(pattern, std::strlen(pattern)))
    {
        if (error)
        {
            *error = exp->regex.Error();
        }
        delete exp;
        return nullptr;
    }
    return exp;
}

void sqstd_rex_free(SQRex* exp)
{
    delete exp;
}

SQBool sqstd_rex_match(SQRex* exp, const SQChar* text)
{
    return exp->regex.Match(text, text + std::strlen(text)) ? SQTrue : SQFalse;
}

SQBool sqstd_rex_searchrange(SQRex* exp, const SQChar* text_begin, const SQChar* text_end,
                             const SQChar** out_begin, const SQChar** out_end)
{
    if (!exp->regex.Search(text_begin, text_end))
    {
        return SQFalse;
    }
    Regex::Span whole = exp->regex.Capture(0);
    if (out_begin)
    {
        *out_begin = whole.begin;
    }
    if (out_end)
    {
        *out_end = whole.end;
    }
    return SQTrue;
}

SQBool sqstd_rex_search(SQRex* exp, const SQChar* text, const SQChar** out_begin, const SQChar** out_end)
{
    return sqstd_rex_searchrange(exp, text, text + std::strlen(text), out_begin, out_end);
}

SQInteger sqstd_rex_getsubexpcount(SQRex* exp)
{
    return static_cast<SQInteger>(exp->regex.CaptureCount());
}

SQBool sqstd_rex_getsubexp(SQRex* exp, SQInteger n, SQRexMatch* subexp)
{
    if (n < 0 || static_cast<size_t>(n) >= exp->regex.CaptureCount())
    {
        return SQFalse;
    }
    Regex::Span span = exp->regex.Capture(static_cast<size_t>(n));
    subexp->begin = span.begin;
    subexp->len = span.begin ? span.end - span.begin : 0;
    return SQTrue;
}
