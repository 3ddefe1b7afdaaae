// Single-pass compiler from source to function prototypes: parses with recursive descent and
// emits stack-machine code directly, resolving locals and captured variables as it goes.
#pragma once

#include <Squirrel/FunctionProto.h>
#include <Squirrel/Lexer.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace SquirrelEngine
{

class Vm;
struct FuncState;

class Compiler
{
public:
    struct Result
    {
        Value proto;
        std::string error;
        int line = 0;
        int column = 0;
    };

    Compiler(Vm* vm, std::function<int()> reader, const std::string& sourceName);
    ~Compiler();
    Result compile();

private:
    struct Expr;
    struct NestingCheck;
    struct CompileError
    {
        std::string message;
    };

    [[noreturn]] void fail(const std::string& msg);
    void next();
    bool isChar(int c) const { return lex.tok == Tok::Char && lex.ch == c; }
    void expectChar(int c);
    Value expectIdentifier();
    bool endOfStatementAhead() const;
    void endStatement();

    // emission
    int emit(Op op, int32_t arg = 0, int a = 0, int b = 0, int delta = 0);
    // Fuses an instruction into the one before it when no jump lands between them.
    bool fuse(Op op, int32_t arg, int a, int delta);
    bool canMergeLastTwo() const;
    void threadJumps();
    int pc() const;
    void patchJump(int at);
    void patchJumpTo(int at, int target);
    void adjust(int delta);
    int constant(const Value& v);
    void pushValue(const Value& v);
    int declareLocal(const Value& name);
    void popLocalsTo(int count, bool emitPop);
    int findLocal(FuncState* f, const Value& name);
    int findOuter(FuncState* f, const Value& name);
    void closeAbove(int slot);

    // statements
    void statement();
    void block();
    void localStatement(bool inFor = false);
    void ifStatement();
    void whileStatement();
    void doWhileStatement();
    void forStatement();
    void foreachStatement();
    void switchStatement();
    void tryStatement();
    void returnStatement(bool isYield);
    void breakContinue(bool isBreak);
    void functionStatement();
    void classStatement();
    void constStatement();
    void enumStatement();
    void scopedStatement();

    // expressions
    void expression();       // with comma operator, leaves one value
    void assignExpression(); // leaves one value
    void ternary(Expr& e);
    Expr binary(int level);
    Expr unary();
    Expr postfix(Expr e);
    Expr primary();
    void discharge(Expr& e);
    void emitStore(Expr& target, int tokenKind);
    void callArguments(int extraArgs, Op after = Op::Call);
    void tableLiteral();
    void arrayLiteral();
    void functionBody(const Value& name, bool lambda);
    void callInitializer();
    void classBody();
    void attributes();
    Value scalarConstant();

    Vm* vm;
    Lexer lex;
    Value source;
    FuncState* newFuncState();

    FuncState* fs = nullptr;
    std::vector<std::unique_ptr<FuncState>> states;
    int nesting = 0;
    bool inDoBody = false; // the body of do-while may end right before its 'while'
    int consumedLine = 1;
};

} // namespace SquirrelEngine
