// A VM with every standard library registered whose print and error output are captured, for
// running short scripts and comparing what they print.
#pragma once

#include <Squirrel/sqstdlib.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

class ScriptFixture : public testing::Test
{
protected:
    struct Output
    {
        std::string printed;
        std::string errors;
    };

    void SetUp() override
    {
        m_vm = sq_open(1024);
        sq_setforeignptr(m_vm, &m_output);
        sq_setprintfunc(m_vm, Print, PrintError);
        sq_pushroottable(m_vm);
        ASSERT_TRUE(SQ_SUCCEEDED(sqstd_register_bloblib(m_vm)));
        ASSERT_TRUE(SQ_SUCCEEDED(sqstd_register_iolib(m_vm)));
        ASSERT_TRUE(SQ_SUCCEEDED(sqstd_register_mathlib(m_vm)));
        ASSERT_TRUE(SQ_SUCCEEDED(sqstd_register_systemlib(m_vm)));
        ASSERT_TRUE(SQ_SUCCEEDED(sqstd_register_stringlib(m_vm)));
        sq_pop(m_vm, 1);
        sqstd_seterrorhandlers(m_vm);
        ASSERT_EQ(sq_gettop(m_vm), 0);
    }

    void TearDown() override { sq_close(m_vm); }

    // Compiles and runs `source` with the root table as `this`; true when it ran to the end.
    bool Run(const std::string& source, const char* name = "test.nut")
    {
        m_output = {};
        SQInteger top = sq_gettop(m_vm);
        if (SQ_FAILED(
                sq_compilebuffer(m_vm, source.data(), static_cast<SQInteger>(source.size()), name, SQTrue)))
        {
            sq_settop(m_vm, top);
            return false;
        }
        sq_pushroottable(m_vm);
        bool ok = SQ_SUCCEEDED(sq_call(m_vm, 1, SQFalse, SQTrue));
        sq_settop(m_vm, top);
        return ok;
    }

    // Runs a script that must succeed and returns what it printed.
    std::string Printed(const std::string& source)
    {
        EXPECT_TRUE(Run(source)) << source << "\n" << m_output.errors;
        return m_output.printed;
    }

    // The message of the error a statement raises, caught inside the script.
    std::string ErrorOf(const std::string& statement)
    {
        return Printed("try { " + statement + "; print(\"no error\"); } catch (e) { print(e); }");
    }

    HSQUIRRELVM m_vm = nullptr;
    Output m_output;

private:
    static void Append(HSQUIRRELVM v, bool error, const SQChar* format, va_list args)
    {
        auto* output = static_cast<Output*>(sq_getforeignptr(v));
        va_list copy;
        va_copy(copy, args);
        int n = std::vsnprintf(nullptr, 0, format, copy);
        va_end(copy);
        if (n <= 0)
        {
            return;
        }
        std::string text(static_cast<size_t>(n) + 1, '\0');
        std::vsnprintf(&text[0], text.size(), format, args);
        text.resize(static_cast<size_t>(n));
        (error ? output->errors : output->printed) += text;
    }
    static void Print(HSQUIRRELVM v, const SQChar* format, ...)
    {
        va_list args;
        va_start(args, format);
        Append(v, false, format, args);
        va_end(args);
    }
    static void PrintError(HSQUIRRELVM v, const SQChar* format, ...)
    {
        va_list args;
        va_start(args, format);
        Append(v, true, format, args);
        va_end(args);
    }
};
