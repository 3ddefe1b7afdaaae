// Turns source text into tokens, tracking line and column for error reports.
#pragma once

#include <Squirrel/squirrel.h>

#include <functional>
#include <string>

namespace SquirrelEngine
{

enum class Tok
{
    End,
    Identifier,
    StringLit,
    Integer,
    Float,
    // keywords
    Base,
    Break,
    Case,
    Catch,
    Class,
    Clone,
    Continue,
    Const,
    Default,
    Delete,
    Else,
    Enum,
    Extends,
    For,
    Foreach,
    Function,
    If,
    In,
    Local,
    Null,
    Resume,
    Return,
    Switch,
    This,
    Throw,
    Try,
    Typeof,
    While,
    Yield,
    Constructor,
    Instanceof,
    True,
    False,
    Static,
    Line,
    File,
    Rawcall,
    // operators
    Eq,
    Ne,
    Le,
    Ge,
    Cmp3,
    And,
    Or,
    PlusEq,
    MinusEq,
    MulEq,
    DivEq,
    ModEq,
    Inc,
    Dec,
    NewSlot,
    Shl,
    Shr,
    UShr,
    DoubleColon,
    Varargs,
    AttrOpen,
    AttrClose,
    Char // single-character token, value in ch
};

class Lexer
{
public:
    // Raised for malformed input; the compiler reports it with the current position.
    struct Error
    {
        std::string message;
    };

    Lexer(std::function<int()> reader);
    void next();

    Tok tok = Tok::End;
    int ch = 0; // the character for Tok::Char
    std::string text;
    SQInteger intValue = 0;
    SQFloat floatValue = 0;
    int line = 1, column = 0;
    int tokenLine = 1, tokenColumn = 0;
    bool newlineBefore = false; // a line break separated this token from the previous one
    int prevLine = 1;

private:
    void advance();
    void readString(int delim, bool verbatim);
    void readNumber();
    [[noreturn]] void fail(const std::string& msg) { throw Error{msg}; }

    std::function<int()> reader;
    int cur = 0;
};

} // namespace SquirrelEngine
