/*
 * Expands a printf-style format against script arguments, appending to out and returning null on
 * success or static error text. Literal runs are copied in chunks found with memchr. Each
 * directive is checked and rebuilt as a C directive for snprintf through AppendPrintf, except %s,
 * which is padded by hand. Arguments are consumed left to right, one per directive, and unused
 * extras are ignored. On error, out keeps whatever was appended before the failing directive.
 */
#include <Squirrel/std/StringFormatter.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace SquirrelStd
{

namespace
{
// Limits on one conversion directive, so its C form always fits a small fixed buffer.
constexpr size_t kMaxFlags = 5;
// One '%', five flags, two width digits, '.', two precision digits and a PRI modifier stay well
// under the 32-byte directive buffer.
constexpr int kMaxWidthDigits = 2;
constexpr int kMaxPrecisionDigits = 2;

bool IsFlag(char c)
{
    return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Appends the result of snprintf with one argument.
template <typename T> void AppendPrintf(std::string& out, const char* directive, T value)
{
    char buffer[256];
    // snprintf returns the full length even when it truncates, which drives the retry below.
    int n = std::snprintf(buffer, sizeof(buffer), directive, value);
    if (n < 0)
    {
        // A negative result is an encoding error; nothing is appended.
        return;
    }
    if (static_cast<size_t>(n) < sizeof(buffer))
    {
        out.append(buffer, static_cast<size_t>(n));
        return;
    }
    // Large floats in %f form exceed the stack buffer.
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(&big[0], big.size(), directive, value);
    out.append(big.data(), static_cast<size_t>(n));
}
} // namespace

const char* StringFormatter::Format(const char* format, size_t length, const Arguments& args,
                                    std::string& out)
{
    const char* p = format;
    const char* end = format + length;
    size_t next = 0;
    while (p < end)
    {
        const char* percent = static_cast<const char*>(std::memchr(p, '%', static_cast<size_t>(end - p)));
        if (!percent)
        {
            out.append(p, static_cast<size_t>(end - p));
            break;
        }
        out.append(p, static_cast<size_t>(percent - p));
        p = percent + 1;
        if (p < end && *p == '%')
        {
            // "%%" emits one percent and consumes no argument.
            out.push_back('%');
            ++p;
            continue;
        }

        // Copy the directive into `directive`, leaving room for a 64-bit length modifier.
        char directive[32];
        size_t n = 0;
        directive[n++] = '%';
        const char* flags = p;
        bool leftAlign = false;
        while (p < end && IsFlag(*p))
        {
            leftAlign = leftAlign || *p == '-';
            directive[n++] = *p++;
            // Counted after copying, so the sixth flag is the first rejected; repeated flags count
            // each time.
            if (static_cast<size_t>(p - flags) > kMaxFlags)
            {
                return "format too long";
            }
        }
        int width = 0;
        int digits = 0;
        while (p < end && IsDigit(*p))
        {
            // Width is 0 to 99; "%100d" fails on its third digit.
            if (++digits > kMaxWidthDigits)
            {
                return "width format too long";
            }
            width = width * 10 + (*p - '0');
            directive[n++] = *p++;
        }
        int precision = -1;
        if (p < end && *p == '.')
        {
            directive[n++] = *p++;
            // A bare '.' means precision 0, as in C.
            precision = 0;
            digits = 0;
            while (p < end && IsDigit(*p))
            {
                if (++digits > kMaxPrecisionDigits)
                {
                    return "precision format too long";
                }
                precision = precision * 10 + (*p - '0');
                directive[n++] = *p++;
            }
        }
        if (p >= end)
        {
            // A directive cut off by the end of the format, such as a trailing '%', is invalid.
            return "invalid format";
        }
        char conversion = *p++;
        if (!std::strchr("diouxXcfFeEgGaAs", conversion))
        {
            return "invalid format";
        }
        if (next >= args.Count())
        {
            return "not enough parameters for the given format string";
        }
        size_t index = next++;
        switch (conversion)
        {
        case 'd':
        case 'i':
        case 'o':
        case 'u':
        case 'x':
        case 'X':
        {
            int64_t value = 0;
            if (!args.Integer(index, value))
            {
                return "integer expected for the specified format";
            }
            // Every integer is passed as int64_t, so the directive takes the matching PRI
            // modifier; "%5x" becomes "%5" followed by PRIx64.
            const char* modifier = conversion == 'd' || conversion == 'i' ? PRId64
                                   : conversion == 'o'                    ? PRIo64
                                   : conversion == 'u'                    ? PRIu64
                                   : conversion == 'x'                    ? PRIx64
                                                                          : PRIX64;
            // PRI macros include the conversion letter itself.
            std::strcpy(directive + n, modifier);
            AppendPrintf(out, directive, value);
            break;
        }
        case 'c':
        {
            int64_t value = 0;
            if (!args.Integer(index, value))
            {
                return "integer expected for the specified format";
            }
            directive[n++] = 'c';
            directive[n] = '\0';
            // Only the low byte is printed: 321 becomes 65, printed as 'A'.
            AppendPrintf(out, directive, static_cast<int>(static_cast<unsigned char>(value)));
            break;
        }
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
        {
            double value = 0;
            if (!args.Float(index, value))
            {
                return "float expected for the specified format";
            }
            directive[n++] = conversion;
            directive[n] = '\0';
            AppendPrintf(out, directive, value);
            break;
        }
        case 's':
        {
            const char* text = nullptr;
            size_t textLength = 0;
            if (!args.String(index, text, textLength))
            {
                return "string expected for the specified format";
            }
            // Done by hand: the text may hold NUL bytes that %s would cut.
            if (precision >= 0 && static_cast<size_t>(precision) < textLength)
            {
                textLength = static_cast<size_t>(precision);
            }
            size_t pad =
                static_cast<size_t>(width) > textLength ? static_cast<size_t>(width) - textLength : 0;
            if (!leftAlign)
            {
                out.append(pad, ' ');
            }
            out.append(text, textLength);
            if (leftAlign)
            {
                out.append(pad, ' ');
            }
            break;
        }
        }
    }
    // Reached when the whole format has been consumed without error.
    return nullptr;
}

} // namespace SquirrelStd
