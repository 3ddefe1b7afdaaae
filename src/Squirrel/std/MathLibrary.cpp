// The math library: C runtime mathematics over the engine's 32-bit floats, rand/srand, RAND_MAX and PI.
#include <Squirrel/sqstdlib.h>

#include <Squirrel/std/NumberCast.h>
#include <Squirrel/std/Registrar.h>
#include <Squirrel/std/StreamMethods.h>

#include <cmath>
#include <cstdlib>

using namespace SquirrelStd;

namespace
{

// Computes in double and rounds once to the engine's float.
template <double (*F)(double)> SQInteger Unary(HSQUIRRELVM v)
{
    sq_pushfloat(v, NumberCast::ToFloat(F(StreamMethods::FloatArgument(v, 2))));
    return 1;
}

template <double (*F)(double, double)> SQInteger Binary(HSQUIRRELVM v)
{
    sq_pushfloat(
        v, NumberCast::ToFloat(F(StreamMethods::FloatArgument(v, 2), StreamMethods::FloatArgument(v, 3))));
    return 1;
}

double Sqrt(double x)
{
    return std::sqrt(x);
}
double Sin(double x)
{
    return std::sin(x);
}
double Cos(double x)
{
    return std::cos(x);
}
double Tan(double x)
{
    return std::tan(x);
}
double Asin(double x)
{
    return std::asin(x);
}
double Acos(double x)
{
    return std::acos(x);
}
double Atan(double x)
{
    return std::atan(x);
}
double Atan2(double y, double x)
{
    return std::atan2(y, x);
}
double Log(double x)
{
    return std::log(x);
}
double Log10(double x)
{
    return std::log10(x);
}
double Exp(double x)
{
    return std::exp(x);
}
double Pow(double x, double y)
{
    return std::pow(x, y);
}
double Floor(double x)
{
    return std::floor(x);
}
double Ceil(double x)
{
    return std::ceil(x);
}
double Fabs(double x)
{
    return std::fabs(x);
}

SQInteger Abs(HSQUIRRELVM v)
{
    SQInteger n = StreamMethods::IntegerArgument(v, 2);
    // Negating the most negative value would overflow; it stays as it is.
    sq_pushinteger(v, n < 0 && n != INT64_MIN ? -n : n);
    return 1;
}

SQInteger Rand(HSQUIRRELVM v)
{
    sq_pushinteger(v, std::rand());
    return 1;
}

SQInteger Srand(HSQUIRRELVM v)
{
    std::srand(static_cast<unsigned>(StreamMethods::IntegerArgument(v, 2)));
    return 0;
}

} // namespace

SQRESULT sqstd_register_mathlib(HSQUIRRELVM v)
{
    static const SQRegFunction functions[] = {
        {"sqrt", Unary<Sqrt>, 2, ".n"},     {"sin", Unary<Sin>, 2, ".n"},   {"cos", Unary<Cos>, 2, ".n"},
        {"asin", Unary<Asin>, 2, ".n"},     {"acos", Unary<Acos>, 2, ".n"}, {"log", Unary<Log>, 2, ".n"},
        {"log10", Unary<Log10>, 2, ".n"},   {"tan", Unary<Tan>, 2, ".n"},   {"atan", Unary<Atan>, 2, ".n"},
        {"atan2", Binary<Atan2>, 3, ".nn"}, {"pow", Binary<Pow>, 3, ".nn"}, {"floor", Unary<Floor>, 2, ".n"},
        {"ceil", Unary<Ceil>, 2, ".n"},     {"exp", Unary<Exp>, 2, ".n"},   {"srand", Srand, 2, ".n"},
        {"rand", Rand, 1, nullptr},         {"fabs", Unary<Fabs>, 2, ".n"}, {"abs", Abs, 2, ".n"},
        {nullptr, nullptr, 0, nullptr},
    };
    SQInteger top = sq_gettop(v);
    Registrar::Functions(v, functions);
    Registrar::Integer(v, "RAND_MAX", RAND_MAX);
    Registrar::Float(v, "PI", static_cast<SQFloat>(3.14159265358979323846));
    sq_settop(v, top);
    return SQ_OK;
}
