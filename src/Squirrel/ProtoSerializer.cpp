#include <Squirrel/ProtoSerializer.h>

#include <Squirrel/StringObject.h>
#include <Squirrel/Vm.h>

#include <cstring>
#include <vector>

namespace SquirrelEngine
{

namespace
{

constexpr uint32_t kMagic = 0x5A535142; // "ZSQB"
constexpr uint32_t kVersion = 1;
constexpr uint32_t kMaxCount = 1u << 20; // bounds what a corrupt count can make the reader allocate

struct Writer
{
    Vm* vm;
    SQWRITEFUNC fn;
    SQUserPointer up;
    std::string error;

    bool bytes(const void* p, size_t n)
    {
        if (n == 0)
            return true;
        if (fn(up, const_cast<void*>(p), SQInteger(n)) != SQInteger(n))
        {
            error = "io error (write function failure)";
            return false;
        }
        return true;
    }
    bool u32(uint32_t x) { return bytes(&x, 4); }
    bool i64(int64_t x) { return bytes(&x, 8); }
    bool value(const Value& v)
    {
        if (!u32(uint32_t(v.type)))
            return false;
        switch (v.type)
        {
        case OT_NULL:
            return true;
        case OT_INTEGER:
            return i64(v.i());
        case OT_BOOL:
            return u32(v.value.boolean ? 1 : 0);
        case OT_FLOAT:
            return bytes(&v.value.number, sizeof(SQFloat));
        case OT_STRING:
        {
            StringObject* s = v.as<StringObject>();
            return u32(uint32_t(s->size())) && bytes(s->c_str(), size_t(s->size()));
        }
        default:
            error = std::string("cannot serialize a ") + typeName(v.type);
            return false;
        }
    }
    bool proto(FunctionProto* p)
    {
        if (!value(p->name) || !value(p->source))
            return false;
        if (!u32(uint32_t(p->paramCount)) || !u32(uint32_t(p->defaultCount)) ||
            !u32(uint32_t(p->stackSize)) || !u32(p->varargs ? 1 : 0) || !u32(p->generator ? 1 : 0))
            return false;
        if (!u32(uint32_t(p->constants.size())))
            return false;
        for (const Value& c : p->constants)
            if (!value(c))
                return false;
        if (!u32(uint32_t(p->paramNames.size())))
            return false;
        for (const Value& n : p->paramNames)
            if (!value(n))
                return false;
        if (!u32(uint32_t(p->code.size())) || !bytes(p->code.data(), p->code.size() * sizeof(Instruction)))
            return false;
        if (!u32(uint32_t(p->lines.size())) || !bytes(p->lines.data(), p->lines.size() * sizeof(LineInfo)))
            return false;
        if (!u32(uint32_t(p->locals.size())))
            return false;
        for (const LocalInfo& l : p->locals)
            if (!value(l.name) || !u32(uint32_t(l.slot)) || !u32(uint32_t(l.startPc)) ||
                !u32(uint32_t(l.endPc)))
                return false;
        if (!u32(uint32_t(p->outers.size())))
            return false;
        for (const OuterInfo& o : p->outers)
            if (!value(o.name) || !u32(o.fromParentLocal ? 1 : 0) || !u32(uint32_t(o.index)))
                return false;
        if (!u32(uint32_t(p->children.size())))
            return false;
        for (const Value& c : p->children)
            if (!proto(c.as<FunctionProto>()))
                return false;
        return true;
    }
};

struct Reader
{
    Vm* vm;
    SQREADFUNC fn;
    SQUserPointer up;
    std::string error;
    int depth = 0;

    bool bytes(void* p, size_t n)
    {
        if (n == 0)
            return true;
        if (fn(up, p, SQInteger(n)) != SQInteger(n))
        {
            error = "io error, read function failure, the origin stream could be corrupted/trucated";
            return false;
        }
        return true;
    }
    bool corrupt()
    {
        error = "invalid or corrupted closure stream";
        return false;
    }
    bool u32(uint32_t& x) { return bytes(&x, 4); }
    bool count(uint32_t& x) { return u32(x) && (x <= kMaxCount || corrupt()); }
    bool value(Value& v)
    {
        uint32_t t;
        if (!u32(t))
            return false;
        switch (t)
        {
        case OT_NULL:
            v = Value();
            return true;
        case OT_INTEGER:
        {
            int64_t x;
            if (!bytes(&x, 8))
                return false;
            v = Value(SQInteger(x));
            return true;
        }
        case OT_BOOL:
        {
            uint32_t b;
            if (!u32(b))
                return false;
            v = Value::boolean(b != 0);
            return true;
        }
        case OT_FLOAT:
        {
            SQFloat f;
            if (!bytes(&f, sizeof f))
                return false;
            v = Value(f);
            return true;
        }
        case OT_STRING:
        {
            uint32_t n;
            if (!count(n))
                return false;
            std::string s(n, '\0');
            if (!bytes(&s[0], n))
                return false;
            v = vm->rt->intern(s);
            return true;
        }
        default:
            return corrupt();
        }
    }
    bool name(Value& v) { return value(v) && (v.type == OT_STRING || v.type == OT_NULL || corrupt()); }

    bool proto(Value& out)
    {
        if (++depth > 200)
            return corrupt();
        FunctionProto* p = new (vm->rt) FunctionProto(vm->rt);
        out = Value(p, OT_PROTOTYPE);
        uint32_t paramCount, defaultCount, stackSize, varargs, generator, n;
        if (!name(p->name) || !name(p->source))
            return false;
        if (!u32(paramCount) || !u32(defaultCount) || !u32(stackSize) || !u32(varargs) || !u32(generator))
            return false;
        if (paramCount < 1 || paramCount > 0xFFFF || defaultCount >= paramCount || stackSize > 0xFFFFF ||
            stackSize < paramCount + varargs)
            return corrupt();
        p->paramCount = int(paramCount);
        p->defaultCount = int(defaultCount);
        p->stackSize = int(stackSize);
        p->varargs = varargs != 0;
        p->generator = generator != 0;
        if (!count(n))
            return false;
        p->constants.resize(n);
        for (Value& c : p->constants)
            if (!value(c))
                return false;
        if (!count(n))
            return false;
        p->paramNames.resize(n);
        for (Value& c : p->paramNames)
            if (!name(c))
                return false;
        if (!count(n) || n == 0)
            return n == 0 ? corrupt() : false;
        p->code.resize(n);
        if (!bytes(p->code.data(), n * sizeof(Instruction)))
            return false;
        if (!count(n))
            return false;
        p->lines.resize(n);
        if (!bytes(p->lines.data(), n * sizeof(LineInfo)))
            return false;
        if (!count(n))
            return false;
        p->locals.resize(n);
        for (LocalInfo& l : p->locals)
        {
            uint32_t slot, start, end;
            if (!name(l.name) || !u32(slot) || !u32(start) || !u32(end))
                return false;
            if (slot >= stackSize)
                return corrupt();
            l.slot = int(slot);
            l.startPc = int(start);
            l.endPc = int(end);
        }
        if (!count(n))
            return false;
        p->outers.resize(n);
        for (OuterInfo& o : p->outers)
        {
            uint32_t from, index;
            if (!name(o.name) || !u32(from) || !u32(index))
                return false;
            o.fromParentLocal = from != 0;
            o.index = int(index);
        }
        if (!count(n))
            return false;
        p->children.resize(n);
        for (Value& c : p->children)
        {
            if (!proto(c))
                return false;
            for (const OuterInfo& o : c.as<FunctionProto>()->outers)
            {
                if (o.fromParentLocal ? o.index >= p->stackSize : size_t(o.index) >= p->outers.size())
                    return corrupt();
            }
        }
        depth--;
        return verify(p);
    }

    // Every operand must stay inside this function's constants, children, outers and frame.
    bool verify(FunctionProto* p)
    {
        int size = int(p->code.size());
        for (int pc = 0; pc < size; ++pc)
        {
            const Instruction& in = p->code[size_t(pc)];
            if (uint8_t(in.op) >= uint8_t(Op::OpCount))
                return corrupt();
            switch (in.op)
            {
            case Op::PushConst:
            case Op::GetEnv:
            case Op::GetEnvThis:
            case Op::SetEnv:
            case Op::GetK:
            case Op::IncEnv:
                if (in.arg < 0 || size_t(in.arg) >= p->constants.size())
                    return corrupt();
                break;
            case Op::GetLocal:
            case Op::SetLocal:
            case Op::ArithLocal:
            case Op::IncLocal:
            case Op::Close:
                if (in.arg < 0 || in.arg >= p->stackSize)
                    return corrupt();
                break;
            case Op::ForeachInit:
                if (in.arg < 0 || in.arg + 4 > p->stackSize)
                    return corrupt();
                break;
            case Op::ForeachNext:
                if (int(in.a) + 4 > p->stackSize)
                    return corrupt();
                [[fallthrough]];
            case Op::Jump:
            case Op::JumpIfFalse:
            case Op::JumpIfTrue:
            case Op::AndJump:
            case Op::OrJump:
            case Op::JumpIfNotCompare:
            case Op::JumpIfNotCompareInt:
            case Op::Try:
            {
                int64_t target = int64_t(pc) + 1 + in.arg;
                if (target < 0 || target >= size)
                    return corrupt();
                break;
            }
            case Op::GetOuter:
            case Op::SetOuter:
            case Op::IncOuter:
                if (in.arg < 0 || size_t(in.arg) >= p->outers.size())
                    return corrupt();
                break;
            case Op::MakeClosure:
                if (in.arg < 0 || size_t(in.arg) >= p->children.size())
                    return corrupt();
                break;
            case Op::Arith:
            case Op::ArithField:
            case Op::ArithInt:
                if (in.a > kUShr)
                    return corrupt();
                break;
            case Op::LocalArithInt:
                if (in.a > kMod || in.b >= p->stackSize)
                    return corrupt();
                break;
            default:
                break;
            }
        }
        Op last = p->code.back().op;
        if (last != Op::ReturnNull && last != Op::Return && last != Op::Jump)
            return corrupt();
        for (const OuterInfo& o : p->outers)
            if (o.index < 0)
                return corrupt();
        return verifyStack(p);
    }

    // Follows every path through the code with the operand stack depth it implies: each
    // instruction must find the operands it pops and stay within the frame's declared size.
    bool verifyStack(FunctionProto* p)
    {
        int size = int(p->code.size());
        std::vector<int> depthAt(size_t(size), -1);
        std::vector<int> work;
        auto reach = [&](int pc, int depth)
        {
            if (pc < 0 || pc >= size || depth < 0 || depth > p->stackSize)
                return false;
            if (depthAt[size_t(pc)] == -1)
            {
                depthAt[size_t(pc)] = depth;
                work.push_back(pc);
                return true;
            }
            return depthAt[size_t(pc)] == depth;
        };
        if (!reach(0, p->paramCount + (p->varargs ? 1 : 0)))
            return corrupt();
        while (!work.empty())
        {
            int pc = work.back();
            work.pop_back();
            const Instruction& in = p->code[size_t(pc)];
            int d = depthAt[size_t(pc)];
            int need = 0, delta = 0;
            bool next = true;
            int target = -1, targetDepth = 0;
            int jump = pc + 1 + in.arg;
            switch (in.op)
            {
            case Op::PushNull:
            case Op::PushTrue:
            case Op::PushFalse:
            case Op::PushInt:
            case Op::PushConst:
            case Op::PushRoot:
            case Op::PushConstTable:
            case Op::GetLocal:
            case Op::GetOuter:
            case Op::GetEnv:
            case Op::IncLocal:
            case Op::IncOuter:
            case Op::IncEnv:
            case Op::NewTable:
            case Op::NewArray:
            case Op::GetBase:
            case Op::LocalArithInt:
                delta = 1;
                break;
            case Op::GetEnvThis:
                delta = 2;
                break;
            case Op::SetLocal:
            case Op::SetOuter:
            case Op::SetEnv:
            case Op::GetK:
            case Op::ArithLocal:
            case Op::Neg:
            case Op::BitNot:
            case Op::Not:
            case Op::TypeOf:
            case Op::Clone:
            case Op::ArithInt:
            case Op::Yield:
            case Op::Resume:
                need = 1;
                break;
            case Op::Get:
            case Op::Delete:
            case Op::PopUnder:
            case Op::Arith:
            case Op::IncField:
            case Op::Eq:
            case Op::Ne:
            case Op::Lt:
            case Op::Le:
            case Op::Gt:
            case Op::Ge:
            case Op::Cmp3:
            case Op::In:
            case Op::InstanceOf:
            case Op::ArrayPush:
            case Op::BindEnv:
                need = 2;
                delta = -1;
                break;
            case Op::PrepMethod:
                need = 2;
                break;
            case Op::Set:
            case Op::NewSlot:
            case Op::ArithField:
            case Op::TableSlot:
                need = 3;
                delta = -2;
                break;
            case Op::Dup:
                need = in.arg + 1;
                delta = 1;
                break;
            case Op::Dup2:
                need = 2;
                delta = 2;
                break;
            case Op::Pop:
                need = in.arg;
                delta = -in.arg;
                break;
            case Op::Call:
            case Op::TailCall:
                need = in.arg + 1;
                delta = -in.arg;
                break;
            case Op::MakeClosure:
                need = in.b;
                delta = 1 - in.b;
                break;
            case Op::NewClass:
                need = in.a + in.b;
                delta = 1 - in.a - in.b;
                break;
            case Op::ClassMember:
                need = 3 + in.b;
                delta = -(2 + in.b);
                break;
            case Op::ForeachInit:
                if (in.arg != d - 1)
                    return corrupt();
                delta = 3;
                break;
            case Op::ForeachNext:
                target = jump;
                targetDepth = d;
                break;
            case Op::Jump:
                next = false;
                target = jump;
                targetDepth = d;
                break;
            case Op::JumpIfFalse:
            case Op::JumpIfTrue:
                need = 1;
                delta = -1;
                target = jump;
                targetDepth = d - 1;
                break;
            case Op::JumpIfNotCompare:
                need = 2;
                delta = -2;
                target = jump;
                targetDepth = d - 2;
                break;
            case Op::JumpIfNotCompareInt:
                need = 1;
                delta = -1;
                target = jump;
                targetDepth = d - 1;
                break;
            case Op::AndJump:
            case Op::OrJump:
                need = 1;
                delta = -1;
                target = jump;
                targetDepth = d;
                break;
            case Op::Try:
                target = jump;
                targetDepth = d + 1;
                break;
            case Op::Return:
            case Op::Throw:
                need = 1;
                next = false;
                break;
            case Op::ReturnNull:
                next = false;
                break;
            default:
                break;
            }
            if (need < 0 || d < need || d + delta < 0 || d + delta > p->stackSize)
                return corrupt();
            if (next && !reach(pc + 1, d + delta))
                return corrupt();
            if (target >= 0 && !reach(target, targetDepth))
                return corrupt();
        }
        return true;
    }
};

} // namespace

bool ProtoSerializer::write(Vm* vm, FunctionProto* proto, SQWRITEFUNC writef, SQUserPointer up,
                            std::string& error)
{
    Writer w{vm, writef, up, {}};
    bool ok = w.u32(kMagic) && w.u32(kVersion) && w.u32(sizeof(SQInteger)) && w.u32(sizeof(SQFloat)) &&
              w.proto(proto);
    error = w.error;
    return ok;
}

bool ProtoSerializer::read(Vm* vm, SQREADFUNC readf, SQUserPointer up, Value& proto, std::string& error)
{
    Reader r{vm, readf, up, {}};
    uint32_t magic = 0, version = 0, intSize = 0, floatSize = 0;
    bool ok = r.u32(magic) && r.u32(version) && r.u32(intSize) && r.u32(floatSize);
    if (ok && (magic != kMagic || version != kVersion || intSize != sizeof(SQInteger) ||
               floatSize != sizeof(SQFloat)))
        ok = r.corrupt();
    ok = ok && r.proto(proto);
    error = r.error;
    return ok;
}

} // namespace SquirrelEngine
