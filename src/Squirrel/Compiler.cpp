#include <Squirrel/Compiler.h>

#include <Squirrel/ClosureObject.h>
#include <Squirrel/Runtime.h>
#include <Squirrel/StringObject.h>
#include <Squirrel/Vm.h>

#include <cstring>
#include <map>

namespace SquirrelEngine
{

namespace
{

struct Local
{
    Value name;
    int slot;
    int startPc;
};

struct Loop
{
    std::vector<int> breaks;
    std::vector<int> continues;
    int depth;
    int tryCount;
    bool isSwitch;
};

} // namespace

struct FuncState
{
    FuncState* parent = nullptr;
    Value protoRef;
    FunctionProto* proto = nullptr;
    std::vector<Local> locals;
    std::vector<bool> captured;
    std::vector<Loop> loops;
    std::map<std::pair<int, int64_t>, int> constIndex;
    int depth = 0;
    int tryCount = 0;
    int lastLine = -1;
    int lastTarget = -1; // highest pc a jump has been patched to
};

// What a parsed expression refers to before its value is needed: assignment targets stay
// unevaluated so the same parse serves reads, writes and calls.
struct Compiler::Expr
{
    enum Kind
    {
        Value,
        Local,
        Outer,
        Env,
        Field,
        BaseField,
        This,
        Base
    } kind = Value;
    int index = 0;
};

Compiler::Compiler(Vm* v, std::function<int()> reader, const std::string& sourceName)
    : vm(v), lex(std::move(reader)), source(v->rt->intern(sourceName))
{
}

Compiler::~Compiler() {}

// Function states live until the compiler goes away, so an error anywhere frees them all.
FuncState* Compiler::newFuncState()
{
    states.push_back(std::make_unique<FuncState>());
    return states.back().get();
}

void Compiler::fail(const std::string& msg)
{
    throw CompileError{msg};
}

// Source nesting is bounded so that the recursive descent cannot exhaust the C stack.
struct Compiler::NestingCheck
{
    Compiler* c;
    explicit NestingCheck(Compiler* compiler) : c(compiler)
    {
        if (++c->nesting > 400)
            c->fail("script too deeply nested");
    }
    ~NestingCheck() { --c->nesting; }
};

void Compiler::next()
{
    consumedLine = lex.tokenLine;
    try
    {
        lex.next();
    }
    catch (Lexer::Error& e)
    {
        // malformed input is reported where the scanner stopped, not where the token began
        lex.tokenLine = lex.line;
        lex.tokenColumn = lex.column;
        fail(e.message);
    }
}

void Compiler::expectChar(int c)
{
    if (!isChar(c))
    {
        std::string m = "expected '";
        m += char(c);
        m += "'";
        fail(m);
    }
    next();
}

Value Compiler::expectIdentifier()
{
    if (lex.tok != Tok::Identifier && lex.tok != Tok::Constructor)
        fail("expected 'IDENTIFIER'");
    Value v = vm->rt->intern(lex.text);
    next();
    return v;
}

bool Compiler::endOfStatementAhead() const
{
    return lex.newlineBefore || lex.tok == Tok::End || isChar('}') || isChar(';') || lex.tok == Tok::Case ||
           lex.tok == Tok::Default || lex.tok == Tok::Else || (inDoBody && lex.tok == Tok::While);
}

void Compiler::endStatement()
{
    if (isChar(';'))
    {
        next();
        return;
    }
    if (!endOfStatementAhead())
        fail("end of statement expected (; or lf)");
}

int Compiler::pc() const
{
    return int(fs->proto->code.size());
}

void Compiler::adjust(int delta)
{
    fs->depth += delta;
    if (fs->depth > fs->proto->stackSize)
        fs->proto->stackSize = fs->depth;
}

int Compiler::emit(Op op, int32_t arg, int a, int b, int delta)
{
    if ((op == Op::JumpIfFalse || op == Op::Arith) && fuse(op, arg, a, delta))
        return pc() - 1;
    // code belongs to the last token read; the lookahead may already sit on the next line
    int line = consumedLine;
    if (line != fs->lastLine)
    {
        fs->proto->lines.push_back({pc(), line});
        fs->lastLine = line;
    }
    fs->proto->code.push_back(Instruction{op, uint8_t(a), uint16_t(b), arg});
    adjust(delta);
    return pc() - 1;
}

void Compiler::patchJump(int at)
{
    patchJumpTo(at, pc());
}

void Compiler::patchJumpTo(int at, int target)
{
    fs->proto->code[size_t(at)].arg = target - at - 1;
    if (target > fs->lastTarget)
        fs->lastTarget = target;
}

bool Compiler::fuse(Op op, int32_t arg, int a, int delta)
{
    auto& code = fs->proto->code;
    if (code.empty() || fs->lastTarget >= pc())
        return false;
    Instruction& prev = code.back();
    if (op == Op::JumpIfFalse)
    {
        switch (prev.op)
        {
        case Op::Lt:
        case Op::Le:
        case Op::Gt:
        case Op::Ge:
        case Op::Eq:
        case Op::Ne:
        {
            prev.a = uint8_t(prev.op);
            prev.op = Op::JumpIfNotCompare;
            prev.arg = arg;
            adjust(delta);
            // a comparison with a small constant tests and jumps in one instruction
            size_t n = code.size();
            if (n >= 2 && code[n - 2].op == Op::PushInt && code[n - 2].arg >= INT16_MIN &&
                code[n - 2].arg <= INT16_MAX && canMergeLastTwo())
            {
                Instruction fused{Op::JumpIfNotCompareInt, code[n - 1].a, uint16_t(int16_t(code[n - 2].arg)),
                                  code[n - 1].arg};
                code.pop_back();
                code.back() = fused;
            }
            return true;
        }
        default:
            return false;
        }
    }
    if (op == Op::Arith && prev.op == Op::PushInt && a <= kMod)
    {
        prev.op = Op::ArithInt;
        prev.a = uint8_t(a);
        adjust(delta);
        // 'local OP constant' reads the local and computes in one instruction
        size_t n = code.size();
        if (n >= 2 && code[n - 2].op == Op::GetLocal && code[n - 2].arg <= UINT16_MAX && canMergeLastTwo())
        {
            Instruction fused{Op::LocalArithInt, uint8_t(a), uint16_t(code[n - 2].arg), code[n - 1].arg};
            code.pop_back();
            code.back() = fused;
        }
        return true;
    }
    return false;
}

// The last two instructions may become one when nothing jumps to the second and it starts no line.
bool Compiler::canMergeLastTwo() const
{
    int second = int(fs->proto->code.size()) - 1;
    if (second < 1 || fs->lastTarget >= second)
        return false;
    const auto& lines = fs->proto->lines;
    return lines.empty() || lines.back().pc < second;
}

// A jump to a return returns at once. Left alone with debug information on, so that the debug
// hook reports returns at the return's own line.
void Compiler::threadJumps()
{
    if (vm->rt->debugInfo)
        return;
    auto& code = fs->proto->code;
    for (size_t i = 0; i < code.size(); ++i)
    {
        if (code[i].op != Op::Jump)
            continue;
        const Instruction& target = code[size_t(int64_t(i) + 1 + code[i].arg)];
        if (target.op == Op::Return || target.op == Op::ReturnNull)
            code[i] = target;
    }
}

int Compiler::constant(const Value& v)
{
    std::pair<int, int64_t> key{int(v.type), v.value.integer};
    if (v.type == OT_FLOAT)
    {
        key.second = 0;
        std::memcpy(&key.second, &v.value.number, sizeof(SQFloat));
    }
    bool keyed = v.type == OT_INTEGER || v.type == OT_FLOAT || v.type == OT_STRING;
    if (keyed)
    {
        auto it = fs->constIndex.find(key);
        if (it != fs->constIndex.end())
            return it->second;
    }
    fs->proto->constants.push_back(v);
    int idx = int(fs->proto->constants.size() - 1);
    if (keyed)
        fs->constIndex[key] = idx;
    return idx;
}

void Compiler::pushValue(const Value& v)
{
    switch (v.type)
    {
    case OT_NULL:
        emit(Op::PushNull, 0, 0, 0, 1);
        break;
    case OT_BOOL:
        emit(v.value.boolean ? Op::PushTrue : Op::PushFalse, 0, 0, 0, 1);
        break;
    case OT_INTEGER:
        if (v.i() >= INT32_MIN && v.i() <= INT32_MAX)
        {
            emit(Op::PushInt, int32_t(v.i()), 0, 0, 1);
            break;
        }
        [[fallthrough]];
    default:
        emit(Op::PushConst, constant(v), 0, 0, 1);
        break;
    }
}

int Compiler::declareLocal(const Value& name)
{
    int slot = fs->depth - 1;
    fs->locals.push_back(Local{name, slot, pc()});
    if (int(fs->captured.size()) <= slot)
        fs->captured.resize(size_t(slot + 1), false);
    fs->captured[size_t(slot)] = false;
    return slot;
}

void Compiler::closeAbove(int slot)
{
    for (size_t s = size_t(slot); s < fs->captured.size() && int(s) < fs->depth; ++s)
    {
        if (fs->captured[s])
        {
            emit(Op::Close, slot);
            return;
        }
    }
}

// Ends the scope of locals above count; their debug ranges end here.
void Compiler::popLocalsTo(int count, bool emitPop)
{
    int n = int(fs->locals.size()) - count;
    if (n <= 0)
        return;
    int firstSlot = fs->locals[size_t(count)].slot;
    if (emitPop)
    {
        closeAbove(firstSlot);
        emit(Op::Pop, fs->depth - firstSlot, 0, 0, -(fs->depth - firstSlot));
    }
    for (int i = int(fs->locals.size()) - 1; i >= count; --i)
    {
        const Local& l = fs->locals[size_t(i)];
        if (l.name.type == OT_STRING && l.name.as<StringObject>()->chars[0] != '@')
            fs->proto->locals.push_back(LocalInfo{l.name, l.slot, l.startPc, pc()});
        if (size_t(l.slot) < fs->captured.size())
            fs->captured[size_t(l.slot)] = false;
    }
    fs->locals.resize(size_t(count));
}

int Compiler::findLocal(FuncState* f, const Value& name)
{
    for (int i = int(f->locals.size()) - 1; i >= 0; --i)
    {
        if (f->locals[size_t(i)].name.obj() == name.obj())
            return f->locals[size_t(i)].slot;
    }
    return -1;
}

int Compiler::findOuter(FuncState* f, const Value& name)
{
    auto& outers = f->proto->outers;
    for (size_t i = 0; i < outers.size(); ++i)
        if (outers[i].name.obj() == name.obj())
            return int(i);
    if (!f->parent)
        return -1;
    int slot = findLocal(f->parent, name);
    if (slot >= 0)
    {
        f->parent->captured[size_t(slot)] = true;
        outers.push_back(OuterInfo{name, true, slot});
        return int(outers.size() - 1);
    }
    int idx = findOuter(f->parent, name);
    if (idx < 0)
        return -1;
    outers.push_back(OuterInfo{name, false, idx});
    return int(outers.size() - 1);
}

Compiler::Result Compiler::compile()
{
    Result r;
    fs = newFuncState();
    FunctionProto* proto = new (vm->rt) FunctionProto(vm->rt);
    fs->protoRef = Value(proto, OT_PROTOTYPE);
    fs->proto = proto;
    proto->source = source;
    proto->name = vm->rt->intern("main");
    proto->varargs = true;
    proto->paramCount = 1;
    try
    {
        adjust(1);
        fs->locals.push_back(Local{vm->rt->intern("this"), 0, 0});
        adjust(1);
        fs->locals.push_back(Local{vm->rt->intern("vargv"), 1, 0});
        fs->captured.assign(2, false);
        next();
        while (lex.tok != Tok::End)
        {
            statement();
            if (isChar(';'))
                next();
        }
        popLocalsTo(0, false);
        emit(Op::ReturnNull);
        threadJumps();
        r.proto = fs->protoRef;
    }
    catch (CompileError& e)
    {
        r.error = e.message;
        r.line = lex.tokenLine;
        r.column = lex.tokenColumn;
    }
    fs = nullptr;
    return r;
}

// ---------------------------------------------------------------- statements

void Compiler::statement()
{
    NestingCheck check(this);
    if (vm->rt->debugInfo)
        emit(Op::LineMark, lex.tokenLine);
    if (lex.tok == Tok::Char)
    {
        switch (lex.ch)
        {
        case '{':
            block();
            return;
        case ';':
            next();
            return;
        default:
            break;
        }
    }
    switch (lex.tok)
    {
    case Tok::Local:
        localStatement();
        return;
    case Tok::If:
        ifStatement();
        return;
    case Tok::While:
        whileStatement();
        return;
    case Tok::Identifier:
        if (lex.text == "do")
        {
            doWhileStatement();
            return;
        }
        break;
    case Tok::For:
        forStatement();
        return;
    case Tok::Foreach:
        foreachStatement();
        return;
    case Tok::Switch:
        switchStatement();
        return;
    case Tok::Try:
        tryStatement();
        return;
    case Tok::Return:
        returnStatement(false);
        return;
    case Tok::Yield:
        returnStatement(true);
        return;
    case Tok::Break:
        breakContinue(true);
        return;
    case Tok::Continue:
        breakContinue(false);
        return;
    case Tok::Function:
        functionStatement();
        return;
    case Tok::Class:
        classStatement();
        return;
    case Tok::Const:
        constStatement();
        return;
    case Tok::Enum:
        enumStatement();
        return;
    case Tok::Throw:
        next();
        expression();
        emit(Op::Throw, 0, 0, 0, -1);
        endStatement();
        return;
    default:
        break;
    }
    expression();
    emit(Op::Pop, 1, 0, 0, -1);
    endStatement();
}

void Compiler::block()
{
    expectChar('{');
    int count = int(fs->locals.size());
    bool savedDoBody = inDoBody;
    inDoBody = false;
    while (!isChar('}'))
    {
        if (lex.tok == Tok::End)
            fail("expected '}'");
        statement();
    }
    inDoBody = savedDoBody;
    next();
    popLocalsTo(count, true);
}

// A statement that opens its own scope for locals it declares (bodies of if/while/for).
void Compiler::scopedStatement()
{
    int count = int(fs->locals.size());
    statement();
    popLocalsTo(count, true);
}

void Compiler::localStatement(bool inFor)
{
    next();
    if (lex.tok == Tok::Function)
    {
        next();
        Value name = expectIdentifier();
        emit(Op::PushNull, 0, 0, 0, 1);
        int slot = declareLocal(name);
        functionBody(name, false);
        emit(Op::SetLocal, slot, 0, 0, 0);
        emit(Op::Pop, 1, 0, 0, -1);
        return;
    }
    if (lex.tok == Tok::Class)
        fail("cannot create a class in a local with the syntax(class <local>)");
    for (;;)
    {
        Value name = expectIdentifier();
        if (isChar('='))
        {
            next();
            assignExpression();
        }
        else
        {
            emit(Op::PushNull, 0, 0, 0, 1);
        }
        declareLocal(name);
        if (!isChar(','))
            break;
        next();
    }
    if (!inFor)
        endStatement();
}

void Compiler::ifStatement()
{
    next();
    expectChar('(');
    expression();
    expectChar(')');
    int jf = emit(Op::JumpIfFalse, 0, 0, 0, -1);
    scopedStatement();
    if (isChar(';'))
        next(); // "if (x) a; else b": the separator belongs to the first branch
    if (lex.tok == Tok::Else)
    {
        int jend = emit(Op::Jump);
        patchJump(jf);
        next();
        scopedStatement();
        patchJump(jend);
    }
    else
    {
        patchJump(jf);
    }
}

void Compiler::whileStatement()
{
    next();
    int start = pc();
    expectChar('(');
    expression();
    expectChar(')');
    int jf = emit(Op::JumpIfFalse, 0, 0, 0, -1);
    fs->loops.push_back(Loop{{}, {}, fs->depth, fs->tryCount, false});
    scopedStatement();
    Loop loop = fs->loops.back();
    fs->loops.pop_back();
    for (int c : loop.continues)
        patchJumpTo(c, start);
    int back = emit(Op::Jump);
    patchJumpTo(back, start);
    patchJump(jf);
    for (int b : loop.breaks)
        patchJump(b);
}

void Compiler::doWhileStatement()
{
    next();
    int start = pc();
    fs->loops.push_back(Loop{{}, {}, fs->depth, fs->tryCount, false});
    bool savedDoBody = inDoBody;
    inDoBody = true;
    scopedStatement();
    inDoBody = savedDoBody;
    Loop loop = fs->loops.back();
    fs->loops.pop_back();
    for (int c : loop.continues)
        patchJump(c);
    if (lex.tok != Tok::While)
        fail("expected 'while'");
    next();
    expectChar('(');
    expression();
    expectChar(')');
    int jt = emit(Op::JumpIfTrue, 0, 0, 0, -1);
    patchJumpTo(jt, start);
    for (int b : loop.breaks)
        patchJump(b);
}

void Compiler::forStatement()
{
    next();
    int count = int(fs->locals.size());
    expectChar('(');
    if (lex.tok == Tok::Local)
    {
        localStatement(true);
    }
    else if (!isChar(';'))
    {
        expression();
        emit(Op::Pop, 1, 0, 0, -1);
    }
    expectChar(';');
    int start = pc();
    int jf = -1;
    if (!isChar(';'))
    {
        expression();
        jf = emit(Op::JumpIfFalse, 0, 0, 0, -1);
    }
    expectChar(';');
    // The increment is compiled now but must run after the body: emit it behind a jump.
    int skipIncrement = emit(Op::Jump);
    int incrementAt = pc();
    if (!isChar(')'))
    {
        expression();
        emit(Op::Pop, 1, 0, 0, -1);
        while (isChar(','))
        {
            next();
            expression();
            emit(Op::Pop, 1, 0, 0, -1);
        }
    }
    int toStart = emit(Op::Jump);
    patchJumpTo(toStart, start);
    expectChar(')');
    patchJump(skipIncrement);
    fs->loops.push_back(Loop{{}, {}, fs->depth, fs->tryCount, false});
    scopedStatement();
    Loop loop = fs->loops.back();
    fs->loops.pop_back();
    for (int c : loop.continues)
        patchJumpTo(c, incrementAt);
    int back = emit(Op::Jump);
    patchJumpTo(back, incrementAt);
    if (jf >= 0)
        patchJump(jf);
    for (int b : loop.breaks)
        patchJump(b);
    popLocalsTo(count, true);
}

void Compiler::foreachStatement()
{
    next();
    expectChar('(');
    Value first = expectIdentifier();
    Value keyName, valName;
    if (isChar(','))
    {
        next();
        keyName = first;
        valName = expectIdentifier();
    }
    else
    {
        valName = first;
        keyName = vm->rt->intern("@key");
    }
    if (lex.tok != Tok::In)
        fail("expected 'in'");
    next();
    int count = int(fs->locals.size());
    expression();
    expectChar(')');
    int containerSlot = declareLocal(vm->rt->intern("@container"));
    emit(Op::ForeachInit, containerSlot, 0, 0, 3);
    declareLocal(vm->rt->intern("@iterator"));
    fs->locals.push_back(Local{keyName, containerSlot + 2, pc()});
    fs->locals.push_back(Local{valName, containerSlot + 3, pc()});
    if (int(fs->captured.size()) <= containerSlot + 3)
        fs->captured.resize(size_t(containerSlot + 4), false);
    fs->captured[size_t(containerSlot + 2)] = fs->captured[size_t(containerSlot + 3)] = false;
    int loopStart = pc();
    int nextAt = emit(Op::ForeachNext, 0, containerSlot);
    fs->loops.push_back(Loop{{}, {}, fs->depth, fs->tryCount, false});
    scopedStatement();
    Loop loop = fs->loops.back();
    fs->loops.pop_back();
    // key and value stay one variable for the whole loop: closures made in the body share them
    for (int c : loop.continues)
        patchJump(c);
    int back = emit(Op::Jump);
    patchJumpTo(back, loopStart);
    patchJump(nextAt);
    for (int b : loop.breaks)
        patchJump(b);
    popLocalsTo(count, true);
}

void Compiler::switchStatement()
{
    next();
    expectChar('(');
    int count = int(fs->locals.size());
    expression();
    expectChar(')');
    int slot = declareLocal(vm->rt->intern("@switch"));
    expectChar('{');
    fs->loops.push_back(Loop{{}, {}, fs->depth, fs->tryCount, true});
    int pendingTest = -1; // jump to the next case test
    bool hadDefault = false;
    bool firstCase = true;
    while (isChar('}') == false)
    {
        if (lex.tok == Tok::Case)
        {
            if (hadDefault)
                fail("expected '}'");
            next();
            int skipTest = firstCase ? -1 : emit(Op::Jump); // bodies fall through past the test
            firstCase = false;
            if (pendingTest >= 0)
                patchJump(pendingTest);
            emit(Op::GetLocal, slot, 0, 0, 1);
            expression();
            emit(Op::Eq, 0, 0, 0, -1);
            expectChar(':');
            pendingTest = emit(Op::JumpIfFalse, 0, 0, 0, -1);
            if (skipTest >= 0)
                patchJump(skipTest);
            int inner = int(fs->locals.size());
            while (lex.tok != Tok::Case && lex.tok != Tok::Default && !isChar('}'))
            {
                if (lex.tok == Tok::End)
                    fail("expected '}'");
                statement();
            }
            popLocalsTo(inner, true);
        }
        else if (lex.tok == Tok::Default)
        {
            next();
            expectChar(':');
            hadDefault = true;
            int skipTest = emit(Op::Jump);
            if (pendingTest >= 0)
                patchJump(pendingTest);
            pendingTest = -1;
            patchJump(skipTest);
            int inner = int(fs->locals.size());
            while (lex.tok != Tok::Case && lex.tok != Tok::Default && !isChar('}'))
            {
                if (lex.tok == Tok::End)
                    fail("expected '}'");
                statement();
            }
            popLocalsTo(inner, true);
        }
        else
        {
            fail("expected 'case'");
        }
    }
    next();
    if (pendingTest >= 0)
        patchJump(pendingTest);
    Loop loop = fs->loops.back();
    fs->loops.pop_back();
    for (int b : loop.breaks)
        patchJump(b);
    popLocalsTo(count, true);
}

void Compiler::tryStatement()
{
    next();
    int tryAt = emit(Op::Try);
    fs->tryCount++;
    scopedStatement();
    fs->tryCount--;
    emit(Op::PopTry);
    int jend = emit(Op::Jump);
    patchJump(tryAt);
    if (lex.tok != Tok::Catch)
        fail("expected 'catch'");
    next();
    expectChar('(');
    int count = int(fs->locals.size());
    Value name = expectIdentifier();
    expectChar(')');
    adjust(1); // the VM pushes the thrown value
    declareLocal(name);
    scopedStatement();
    popLocalsTo(count, true);
    patchJump(jend);
}

void Compiler::returnStatement(bool isYield)
{
    next();
    if (isYield)
        fs->proto->generator = true;
    bool hasValue = !endOfStatementAhead();
    if (hasValue)
        expression();
    else
        emit(Op::PushNull, 0, 0, 0, 1);
    if (isYield)
    {
        emit(Op::Yield, 0, 0, 0, 0);
        emit(Op::Pop, 1, 0, 0, -1);
    }
    else
    {
        // 'return f(...)' reuses the frame so that recursion in tail position does not grow the stack
        Instruction& last = fs->proto->code.back();
        if (hasValue && last.op == Op::Call && last.a == 0 && fs->tryCount == 0)
            last.op = Op::TailCall;
        emit(Op::Return, 0, 0, 0, -1);
    }
    endStatement();
}

void Compiler::breakContinue(bool isBreak)
{
    int i = int(fs->loops.size()) - 1;
    if (!isBreak)
    {
        while (i >= 0 && fs->loops[size_t(i)].isSwitch)
            --i;
    }
    if (i < 0)
        fail(isBreak ? "'break' has to be in a loop block" : "'continue' has to be in a loop block");
    next();
    Loop& loop = fs->loops[size_t(i)];
    for (int t = loop.tryCount; t < fs->tryCount; ++t)
        emit(Op::PopTry);
    if (fs->depth > loop.depth)
    {
        closeAbove(loop.depth);
        emit(Op::Pop, fs->depth - loop.depth);
    }
    int j = emit(Op::Jump);
    (isBreak ? loop.breaks : loop.continues).push_back(j);
    endStatement();
}

void Compiler::functionStatement()
{
    next();
    Value name = expectIdentifier();
    Expr target;
    target.kind = Expr::Env;
    // function a::b::c() declares c in a::b
    if (lex.tok == Tok::DoubleColon)
    {
        int k = constant(name);
        emit(Op::GetEnv, k, 0, 0, 1);
        while (lex.tok == Tok::DoubleColon)
        {
            next();
            name = expectIdentifier();
            if (lex.tok == Tok::DoubleColon)
                emit(Op::GetK, constant(name));
        }
    }
    else
    {
        emit(Op::GetLocal, 0, 0, 0, 1);
    }
    pushValue(name);
    functionBody(name, false);
    emit(Op::NewSlot, 0, 0, 0, -2);
    emit(Op::Pop, 1, 0, 0, -1);
}

void Compiler::classStatement()
{
    next();
    if (lex.tok != Tok::Identifier)
        fail("invalid class name");
    Expr e = primary();
    if (isChar('.'))
    {
        // class a.b.C declares C in the table a.b
        discharge(e);
        for (;;)
        {
            next();
            Value name = expectIdentifier();
            if (!isChar('.'))
            {
                pushValue(name);
                break;
            }
            emit(Op::GetK, constant(name));
        }
    }
    else if (e.kind == Expr::Env)
    {
        emit(Op::GetLocal, 0, 0, 0, 1);
        pushValue(fs->proto->constants[size_t(e.index)]);
    }
    else
    {
        fail("invalid class name");
    }
    classBody();
    emit(Op::NewSlot, 0, 0, 0, -2);
    emit(Op::Pop, 1, 0, 0, -1);
}

Value Compiler::scalarConstant()
{
    Value v;
    bool negate = false;
    if (isChar('-'))
    {
        negate = true;
        next();
    }
    switch (lex.tok)
    {
    case Tok::Integer:
        v = Value(negate ? SQInteger(0 - uint64_t(lex.intValue)) : lex.intValue);
        break;
    case Tok::Float:
        v = Value(negate ? -lex.floatValue : lex.floatValue);
        break;
    case Tok::StringLit:
        if (negate)
            fail("scalar expected : integer, float");
        v = vm->rt->intern(lex.text);
        break;
    case Tok::True:
        v = Value::boolean(true);
        break;
    case Tok::False:
        v = Value::boolean(false);
        break;
    default:
        fail(negate ? "scalar expected : integer, float" : "scalar expected : integer, float, or string");
    }
    next();
    return v;
}

void Compiler::constStatement()
{
    next();
    Value name = expectIdentifier();
    expectChar('=');
    Value v = scalarConstant();
    vm->rt->consttable.as<TableObject>()->set(name, v);
    endStatement();
}

void Compiler::enumStatement()
{
    next();
    Value name = expectIdentifier();
    TableObject* t = new (vm->rt) TableObject(vm->rt);
    Value table(t, OT_TABLE);
    expectChar('{');
    SQInteger nextValue = 0;
    while (!isChar('}'))
    {
        Value key = expectIdentifier();
        Value v;
        if (isChar('='))
        {
            next();
            // an explicit value does not move the counter of implicit members
            v = scalarConstant();
        }
        else
        {
            v = Value(nextValue++);
        }
        t->set(key, v);
        if (isChar(','))
            next();
    }
    next();
    vm->rt->consttable.as<TableObject>()->set(name, table);
}

// ---------------------------------------------------------------- expressions

void Compiler::expression()
{
    assignExpression();
    while (isChar(','))
    {
        next();
        emit(Op::Pop, 1, 0, 0, -1);
        assignExpression();
    }
}

void Compiler::assignExpression()
{
    Expr e = binary(0);
    switch (lex.tok)
    {
    case Tok::NewSlot:
    case Tok::PlusEq:
    case Tok::MinusEq:
    case Tok::MulEq:
    case Tok::DivEq:
    case Tok::ModEq:
        emitStore(e, int(lex.tok));
        return;
    case Tok::Char:
        if (lex.ch == '=')
        {
            emitStore(e, '=');
            return;
        }
        if (lex.ch == '?')
        {
            ternary(e);
            return;
        }
        break;
    default:
        break;
    }
    discharge(e);
}

void Compiler::ternary(Expr& e)
{
    discharge(e);
    next();
    int jf = emit(Op::JumpIfFalse, 0, 0, 0, -1);
    assignExpression();
    int jend = emit(Op::Jump);
    adjust(-1);
    patchJump(jf);
    expectChar(':');
    assignExpression();
    patchJump(jend);
}

void Compiler::emitStore(Expr& e, int kind)
{
    int arith = -1;
    switch (kind)
    {
    case int(Tok::PlusEq):
        arith = kAdd;
        break;
    case int(Tok::MinusEq):
        arith = kSub;
        break;
    case int(Tok::MulEq):
        arith = kMul;
        break;
    case int(Tok::DivEq):
        arith = kDiv;
        break;
    case int(Tok::ModEq):
        arith = kMod;
        break;
    default:
        break;
    }
    if (e.kind == Expr::Base)
        fail("'base' cannot be modified");
    if (e.kind == Expr::Value || e.kind == Expr::This || e.kind == Expr::BaseField)
        fail("can't assign expression");
    next();
    if (kind == int(Tok::NewSlot))
    {
        if (e.kind == Expr::Local || e.kind == Expr::Outer)
            fail("can't 'create' a local slot");
        if (e.kind == Expr::Env)
        {
            emit(Op::GetLocal, 0, 0, 0, 1);
            pushValue(fs->proto->constants[size_t(e.index)]);
        }
        assignExpression();
        emit(Op::NewSlot, 0, 0, 0, -2);
        return;
    }
    switch (e.kind)
    {
    case Expr::Local:
        if (arith >= 0)
        {
            assignExpression();
            emit(Op::ArithLocal, e.index, arith, 0, 0);
        }
        else
        {
            assignExpression();
            emit(Op::SetLocal, e.index);
        }
        return;
    case Expr::Outer:
    case Expr::Env:
    {
        bool outer = e.kind == Expr::Outer;
        if (arith >= 0)
        {
            emit(outer ? Op::GetOuter : Op::GetEnv, e.index, 0, 0, 1);
            assignExpression();
            emit(Op::Arith, 0, arith, 0, -1);
        }
        else
        {
            assignExpression();
        }
        emit(outer ? Op::SetOuter : Op::SetEnv, e.index);
        return;
    }
    case Expr::Field:
        assignExpression();
        if (arith >= 0)
            emit(Op::ArithField, 0, arith, 0, -2);
        else
            emit(Op::Set, 0, 0, 0, -2);
        return;
    default:
        fail("can't assign expression");
    }
}

namespace
{
struct BinOp
{
    int level;
    Op op;
    int arith;
};
} // namespace

Compiler::Expr Compiler::binary(int level)
{
    if (level > 10)
    {
        NestingCheck check(this);
        return unary();
    }
    Expr lhs = binary(level + 1);
    for (;;)
    {
        BinOp b{-1, Op::Arith, 0};
        switch (lex.tok)
        {
        case Tok::Or:
            b = {0, Op::OrJump, 0};
            break;
        case Tok::And:
            b = {1, Op::AndJump, 0};
            break;
        case Tok::In:
            b = {1, Op::In, 0};
            break;
        case Tok::Eq:
            b = {5, Op::Eq, 0};
            break;
        case Tok::Ne:
            b = {5, Op::Ne, 0};
            break;
        case Tok::Cmp3:
            b = {5, Op::Cmp3, 0};
            break;
        case Tok::Le:
            b = {6, Op::Le, 0};
            break;
        case Tok::Ge:
            b = {6, Op::Ge, 0};
            break;
        case Tok::Instanceof:
            b = {6, Op::InstanceOf, 0};
            break;
        case Tok::Shl:
            b = {7, Op::Arith, kShl};
            break;
        case Tok::Shr:
            b = {7, Op::Arith, kShr};
            break;
        case Tok::UShr:
            b = {7, Op::Arith, kUShr};
            break;
        case Tok::Char:
            switch (lex.ch)
            {
            case '|':
                b = {2, Op::Arith, kOr};
                break;
            case '^':
                b = {3, Op::Arith, kXor};
                break;
            case '&':
                b = {4, Op::Arith, kAnd};
                break;
            case '<':
                b = {6, Op::Lt, 0};
                break;
            case '>':
                b = {6, Op::Gt, 0};
                break;
            case '+':
                b = {8, Op::Arith, kAdd};
                break;
            case '-':
                b = {8, Op::Arith, kSub};
                break;
            case '*':
                b = {9, Op::Arith, kMul};
                break;
            case '/':
                b = {9, Op::Arith, kDiv};
                break;
            case '%':
                b = {9, Op::Arith, kMod};
                break;
            default:
                break;
            }
            break;
        default:
            break;
        }
        if (b.level != level)
            return lhs;
        discharge(lhs);
        next();
        if (b.op == Op::OrJump || b.op == Op::AndJump)
        {
            int j = emit(b.op, 0, 0, 0, -1);
            Expr rhs = binary(level + 1);
            discharge(rhs);
            patchJump(j);
        }
        else
        {
            Expr rhs = binary(level + 1);
            discharge(rhs);
            emit(b.op, 0, b.arith, 0, -1);
        }
        lhs = Expr();
    }
}

Compiler::Expr Compiler::unary()
{
    NestingCheck check(this);
    Expr e;
    if (lex.tok == Tok::Char)
    {
        int c = lex.ch;
        if (c == '-' || c == '!' || c == '~')
        {
            next();
            if (c == '-' && (lex.tok == Tok::Integer || lex.tok == Tok::Float))
            {
                // fold negative literals so that the minimum integer is representable
                Value v = lex.tok == Tok::Integer ? Value(SQInteger(0 - uint64_t(lex.intValue)))
                                                  : Value(-lex.floatValue);
                next();
                pushValue(v);
                return postfix(e);
            }
            Expr operand = unary();
            discharge(operand);
            emit(c == '-' ? Op::Neg : c == '!' ? Op::Not : Op::BitNot);
            return e;
        }
    }
    switch (lex.tok)
    {
    case Tok::Typeof:
    case Tok::Clone:
    case Tok::Resume:
    {
        Op op = lex.tok == Tok::Typeof ? Op::TypeOf : lex.tok == Tok::Clone ? Op::Clone : Op::Resume;
        next();
        Expr operand = unary();
        discharge(operand);
        emit(op);
        return e;
    }
    case Tok::Delete:
    {
        next();
        Expr operand = unary();
        if (operand.kind == Expr::Env)
        {
            emit(Op::GetLocal, 0, 0, 0, 1);
            pushValue(fs->proto->constants[size_t(operand.index)]);
        }
        else if (operand.kind == Expr::Local || operand.kind == Expr::Outer)
        {
            fail("cannot delete an (outer) local");
        }
        else if (operand.kind == Expr::Base)
        {
            fail("can't delete 'base'");
        }
        else if (operand.kind != Expr::Field)
        {
            fail("can't delete an expression");
        }
        emit(Op::Delete, 0, 0, 0, -1);
        return e;
    }
    case Tok::Inc:
    case Tok::Dec:
    {
        int delta = lex.tok == Tok::Inc ? 2 : 0;
        next();
        Expr operand = unary();
        switch (operand.kind)
        {
        case Expr::Local:
            emit(Op::IncLocal, operand.index, delta, 2, 1);
            break;
        case Expr::Outer:
            emit(Op::IncOuter, operand.index, delta, 2, 1);
            break;
        case Expr::Env:
            emit(Op::IncEnv, operand.index, delta, 2, 1);
            break;
        case Expr::Field:
            emit(Op::IncField, 0, delta, 2, -1);
            break;
        case Expr::Base:
            fail("can't '++' or '--' a base");
        default:
            fail("can't '++' or '--' an expression");
        }
        return e;
    }
    default:
        break;
    }
    return postfix(primary());
}

void Compiler::discharge(Expr& e)
{
    switch (e.kind)
    {
    case Expr::Value:
        break;
    case Expr::Local:
        emit(Op::GetLocal, e.index, 0, 0, 1);
        break;
    case Expr::Outer:
        emit(Op::GetOuter, e.index, 0, 0, 1);
        break;
    case Expr::Env:
        emit(Op::GetEnv, e.index, 0, 0, 1);
        break;
    case Expr::Field:
        emit(Op::Get, 0, 0, 0, -1);
        break;
    case Expr::This:
        emit(Op::GetLocal, 0, 0, 0, 1);
        break;
    case Expr::Base:
        emit(Op::GetBase, 0, 0, 0, 1);
        break;
    case Expr::BaseField:
        emit(Op::Get, 0, 0, 0, -1);
        break;
    }
    e.kind = Expr::Value;
}

void Compiler::callArguments(int extraArgs, Op after)
{
    // '(' already consumed; the callee and 'this' are on the stack
    int n = extraArgs;
    while (!isChar(')'))
    {
        assignExpression();
        n++;
        if (isChar(','))
        {
            next();
            if (isChar(')'))
                fail("expression expected, found ')'");
        }
        else if (!isChar(')'))
        {
            fail("expected ')' or ','");
        }
    }
    next();
    emit(after, n + 1, 0, 0, -(n + 1));
}

Compiler::Expr Compiler::postfix(Expr e)
{
    for (;;)
    {
        if (isChar('.'))
        {
            discharge(e);
            next();
            Value key = expectIdentifier();
            pushValue(key);
            e.kind = Expr::Field;
            continue;
        }
        if (isChar('[') && !lex.newlineBefore)
        {
            discharge(e);
            next();
            expression();
            expectChar(']');
            e.kind = Expr::Field;
            continue;
        }
        if (isChar('('))
        {
            next();
            if (e.kind == Expr::Field)
            {
                emit(Op::PrepMethod);
            }
            else if (e.kind == Expr::BaseField)
            {
                emit(Op::Get, 0, 0, 0, -1);
                emit(Op::GetLocal, 0, 0, 0, 1);
            }
            else if (e.kind == Expr::Env)
            {
                emit(Op::GetEnvThis, e.index, 0, 0, 2);
            }
            else
            {
                discharge(e);
                emit(Op::GetLocal, 0, 0, 0, 1);
            }
            callArguments(0);
            e.kind = Expr::Value;
            if (isChar('{') && !lex.newlineBefore)
                callInitializer();
            continue;
        }
        if ((lex.tok == Tok::Inc || lex.tok == Tok::Dec) && !lex.newlineBefore)
        {
            int delta = lex.tok == Tok::Inc ? 2 : 0;
            switch (e.kind)
            {
            case Expr::Local:
                emit(Op::IncLocal, e.index, delta, 1, 1);
                break;
            case Expr::Outer:
                emit(Op::IncOuter, e.index, delta, 1, 1);
                break;
            case Expr::Env:
                emit(Op::IncEnv, e.index, delta, 1, 1);
                break;
            case Expr::Field:
                emit(Op::IncField, 0, delta, 1, -1);
                break;
            case Expr::Base:
                fail("can't '++' or '--' a base");
            default:
                fail("can't '++' or '--' an expression");
            }
            next();
            e.kind = Expr::Value;
            return e;
        }
        return e;
    }
}

Compiler::Expr Compiler::primary()
{
    Expr e;
    switch (lex.tok)
    {
    case Tok::Integer:
        pushValue(Value(lex.intValue));
        next();
        return e;
    case Tok::Float:
        pushValue(Value(lex.floatValue));
        next();
        return e;
    case Tok::StringLit:
        pushValue(vm->rt->intern(lex.text));
        next();
        return e;
    case Tok::Null:
        pushValue(Value());
        next();
        return e;
    case Tok::True:
        pushValue(Value::boolean(true));
        next();
        return e;
    case Tok::False:
        pushValue(Value::boolean(false));
        next();
        return e;
    case Tok::Line:
        pushValue(Value(SQInteger(lex.tokenLine)));
        next();
        return e;
    case Tok::File:
        pushValue(source);
        next();
        return e;
    case Tok::This:
        next();
        e.kind = Expr::This;
        return e;
    case Tok::Base:
        next();
        if (isChar('.'))
        {
            next();
            emit(Op::GetBase, 0, 0, 0, 1);
            pushValue(expectIdentifier());
            e.kind = Expr::BaseField;
            return e;
        }
        e.kind = Expr::Base;
        return e;
    case Tok::DoubleColon:
        next();
        emit(Op::PushRoot, 0, 0, 0, 1);
        pushValue(expectIdentifier());
        e.kind = Expr::Field;
        return e;
    case Tok::Identifier:
    case Tok::Constructor:
    {
        Value name = vm->rt->intern(lex.text);
        next();
        int slot = findLocal(fs, name);
        if (slot >= 0)
        {
            e.kind = Expr::Local;
            e.index = slot;
            return e;
        }
        int outer = findOuter(fs, name);
        if (outer >= 0)
        {
            e.kind = Expr::Outer;
            e.index = outer;
            return e;
        }
        Value c;
        if (vm->rt->consttable.as<TableObject>()->get(name, c))
        {
            if (c.type == OT_TABLE && isChar('.'))
            {
                // enum member: fold to its value
                next();
                Value member = expectIdentifier();
                Value v;
                if (!c.as<TableObject>()->get(member, v))
                    fail(std::string("invalid constant [") + name.as<StringObject>()->c_str() + "." +
                         member.as<StringObject>()->c_str() + "]");
                pushValue(v);
                return e;
            }
            pushValue(c);
            return e;
        }
        e.kind = Expr::Env;
        e.index = constant(name);
        return e;
    }
    case Tok::Char:
        switch (lex.ch)
        {
        case '(':
        {
            next();
            expression();
            expectChar(')');
            return e;
        }
        case '[':
            next();
            arrayLiteral();
            return e;
        case '{':
            next();
            tableLiteral();
            return e;
        case '@':
            next();
            functionBody(Value(), true);
            return e;
        default:
            break;
        }
        break;
    case Tok::Function:
        next();
        functionBody(Value(), false);
        return e;
    case Tok::Class:
        next();
        classBody();
        return e;
    case Tok::Rawcall:
    {
        next();
        expectChar('(');
        int n = 0;
        while (!isChar(')'))
        {
            assignExpression();
            n++;
            if (isChar(','))
                next();
            else if (!isChar(')'))
                fail("expected ')' or ','");
        }
        next();
        if (n < 2)
            fail("rawcall requires at least 2 parameters (callee and this)");
        emit(Op::Call, n - 1, 1, 0, -(n - 1));
        return e;
    }
    case Tok::Typeof:
    case Tok::Clone:
    case Tok::Resume:
    case Tok::Delete:
    case Tok::Inc:
    case Tok::Dec:
    {
        Expr u = unary();
        return u;
    }
    default:
        break;
    }
    if (lex.tok == Tok::Char && lex.ch == ')')
        fail("expression expected, found ')'");
    fail("expression expected");
}

// f(...) { a = 1, [k] = 2 } assigns the listed slots of the call's result.
void Compiler::callInitializer()
{
    next();
    while (!isChar('}'))
    {
        if (lex.tok == Tok::End)
            fail("expected '}'");
        emit(Op::Dup, 0, 0, 0, 1);
        if (isChar('['))
        {
            next();
            expression();
            expectChar(']');
        }
        else
        {
            pushValue(expectIdentifier());
        }
        expectChar('=');
        assignExpression();
        emit(Op::Set, 0, 0, 0, -2);
        emit(Op::Pop, 1, 0, 0, -1);
        if (isChar(','))
            next();
    }
    next();
}

void Compiler::arrayLiteral()
{
    emit(Op::NewArray, 0, 0, 0, 1);
    int at = pc() - 1;
    int n = 0;
    while (!isChar(']'))
    {
        assignExpression();
        emit(Op::ArrayPush, 0, 0, 0, -1);
        n++;
        if (isChar(','))
            next();
        else if (!isChar(']'))
            fail("expected ']'");
    }
    fs->proto->code[size_t(at)].arg = n;
    next();
}

void Compiler::tableLiteral()
{
    emit(Op::NewTable, 0, 0, 0, 1);
    int at = pc() - 1;
    int n = 0;
    while (!isChar('}'))
    {
        if (lex.tok == Tok::End)
            fail("expected '}'");
        if (lex.tok == Tok::Function)
        {
            next();
            Value name = expectIdentifier();
            pushValue(name);
            functionBody(name, false);
        }
        else if (isChar('['))
        {
            next();
            expression();
            expectChar(']');
            expectChar('=');
            assignExpression();
        }
        else if (lex.tok == Tok::StringLit)
        {
            // JSON-style "key": value
            pushValue(vm->rt->intern(lex.text));
            next();
            if (isChar(':'))
                next();
            else
                expectChar('=');
            assignExpression();
        }
        else
        {
            Value name = expectIdentifier();
            pushValue(name);
            expectChar('=');
            assignExpression();
        }
        emit(Op::TableSlot, 0, 0, 0, -2);
        n++;
        if (isChar(','))
            next();
    }
    fs->proto->code[size_t(at)].arg = n;
    next();
}

void Compiler::attributes()
{
    // </ key = value, ... /> : a table literal closed by '/>'
    emit(Op::NewTable, 0, 0, 0, 1);
    while (lex.tok != Tok::AttrClose)
    {
        if (lex.tok == Tok::End)
            fail("expected '/>'");
        Value name = expectIdentifier();
        pushValue(name);
        if (isChar('='))
        {
            next();
            assignExpression();
        }
        else
        {
            emit(Op::PushNull, 0, 0, 0, 1);
        }
        emit(Op::TableSlot, 0, 0, 0, -2);
        if (isChar(','))
            next();
    }
    next();
}

void Compiler::classBody()
{
    int hasBase = 0, hasAttrs = 0;
    if (lex.tok == Tok::Extends)
    {
        next();
        Expr b = primary();
        while (isChar('.'))
        {
            discharge(b);
            next();
            pushValue(expectIdentifier());
            b.kind = Expr::Field;
        }
        discharge(b);
        hasBase = 1;
    }
    if (lex.tok == Tok::AttrOpen)
    {
        next();
        attributes();
        hasAttrs = 1;
    }
    emit(Op::NewClass, 0, hasBase, hasAttrs, 1 - hasBase - hasAttrs);
    expectChar('{');
    while (!isChar('}'))
    {
        int memberAttrs = 0;
        if (lex.tok == Tok::AttrOpen)
        {
            next();
            // attributes come first on the stack, below the member's key and value
            attributes();
            memberAttrs = 1;
        }
        bool isStatic = false;
        if (lex.tok == Tok::Static)
        {
            isStatic = true;
            next();
        }
        if (lex.tok == Tok::Function)
        {
            next();
            Value name = expectIdentifier();
            pushValue(name);
            functionBody(name, false);
        }
        else if (lex.tok == Tok::Constructor)
        {
            next();
            Value name = vm->rt->intern("constructor");
            pushValue(name);
            functionBody(name, false);
        }
        else if (isChar('['))
        {
            next();
            expression();
            expectChar(']');
            expectChar('=');
            assignExpression();
        }
        else
        {
            Value name = expectIdentifier();
            pushValue(name);
            expectChar('=');
            assignExpression();
        }
        emit(Op::ClassMember, 0, isStatic ? 1 : 0, memberAttrs, -(2 + memberAttrs));
        if (isChar(';') || isChar(','))
            next();
    }
    next();
}

void Compiler::functionBody(const Value& name, bool lambda)
{
    FuncState* parent = fs;
    FuncState* child = newFuncState();
    child->parent = parent;
    FunctionProto* proto = new (vm->rt) FunctionProto(vm->rt);
    child->protoRef = Value(proto, OT_PROTOTYPE);
    child->proto = proto;
    proto->source = source;
    proto->name = name;
    bool bindsEnv = false;
    if (isChar('[') && !lambda)
    {
        // function name[env](...) binds 'this' for every call; env is evaluated here
        next();
        expression();
        expectChar(']');
        bindsEnv = true;
    }
    fs = child;
    adjust(1);
    fs->locals.push_back(Local{vm->rt->intern("this"), 0, 0});
    fs->captured.assign(1, false);
    expectChar('(');
    int defaults = 0;
    while (!isChar(')'))
    {
        if (lex.tok == Tok::Varargs)
        {
            if (defaults > 0)
                fail("function with default parameters cannot have variable number of parameters");
            next();
            proto->varargs = true;
            if (!isChar(')'))
                fail("expected ')'");
            break;
        }
        Value pname = expectIdentifier();
        adjust(1);
        declareLocal(pname);
        proto->paramCount++;
        proto->paramNames.push_back(pname);
        if (isChar('='))
        {
            next();
            // Defaults are evaluated in the enclosing function; a compile error must leave the chain
            // intact so the child state is freed with the rest.
            fs = parent;
            try
            {
                assignExpression();
            }
            catch (...)
            {
                fs = child;
                throw;
            }
            fs = child;
            defaults++;
        }
        else if (defaults > 0)
        {
            fail("expected '='");
        }
        if (isChar(','))
            next();
        else if (!isChar(')'))
            fail("expected ')' or ','");
    }
    next();
    proto->defaultCount = defaults;
    if (proto->varargs)
    {
        adjust(1);
        declareLocal(vm->rt->intern("vargv"));
    }
    if (lambda)
    {
        assignExpression();
        emit(Op::Return, 0, 0, 0, -1);
        threadJumps();
    }
    else
    {
        // the body is a block; its statements share the parameters' scope
        expectChar('{');
        while (!isChar('}'))
        {
            if (lex.tok == Tok::End)
                fail("expected '}'");
            statement();
        }
        next();
        emit(Op::ReturnNull);
        threadJumps();
    }
    popLocalsTo(0, false);
    fs = parent;
    parent->proto->children.push_back(child->protoRef);
    int idx = int(parent->proto->children.size() - 1);
    emit(Op::MakeClosure, idx, 0, defaults, 1 - defaults);
    if (bindsEnv)
        emit(Op::BindEnv, 0, 0, 0, -1);
}

} // namespace SquirrelEngine
