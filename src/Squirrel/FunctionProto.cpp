#include <Squirrel/FunctionProto.h>

namespace SquirrelEngine
{

int FunctionProto::lineAt(int pc) const
{
    int line = lines.empty() ? 0 : lines.front().line;
    for (const LineInfo& li : lines)
    {
        if (li.pc > pc)
            break;
        line = li.line;
    }
    return line;
}

} // namespace SquirrelEngine
