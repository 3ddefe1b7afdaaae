// The printf-like formatting behind the string library's format() and printf(): one conversion per
// argument, each checked against the argument's type. Stateless; arguments come through an adapter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace SquirrelStd
{

class StringFormatter
{
public:
    // Access to the values after the format string; each getter fails on a value of the wrong type.
    class Arguments
    {
    public:
        virtual ~Arguments() = default;
        virtual size_t Count() const = 0;
        virtual bool Integer(size_t index, int64_t& value) const = 0;
        virtual bool Float(size_t index, double& value) const = 0;
        virtual bool String(size_t index, const char*& text, size_t& length) const = 0;
    };

    // Appends the formatted text to `out`; returns null, or the error message when the format or
    // an argument is unacceptable.
    static const char* Format(const char* format, size_t length, const Arguments& args, std::string& out);
};

} // namespace SquirrelStd
