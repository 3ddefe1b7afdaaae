// Arbitrary bytes split into a regular expression and a subject: compiling and searching must end
// with a result inside the subject, or a compile error.
#include <Squirrel/sqstdlib.h>
#include <Squirrel/squirrel.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte says how much of the rest is the pattern.
    size_t patternLength = data[0] % (size);
    std::string pattern(reinterpret_cast<const char*>(data + 1), patternLength);
    std::string subject(reinterpret_cast<const char*>(data + 1 + patternLength), size - 1 - patternLength);

    const SQChar* error = nullptr;
    SQRex* expression = sqstd_rex_compile(pattern.c_str(), &error);
    if (!expression)
        return 0;
    const SQChar* begin = nullptr;
    const SQChar* end = nullptr;
    const char* first = subject.c_str();
    const char* last = first + subject.size();
    if (sqstd_rex_searchrange(expression, first, last, &begin, &end) &&
        (begin < first || end > last || begin > end))
        abort();
    SQInteger groups = sqstd_rex_getsubexpcount(expression);
    for (SQInteger index = 0; index < groups; ++index)
    {
        SQRexMatch match;
        if (sqstd_rex_getsubexp(expression, index, &match) && match.begin &&
            (match.begin < first || match.begin + match.len > last))
            abort();
    }
    sqstd_rex_match(expression, subject.c_str());
    sqstd_rex_free(expression);
    return 0;
}
