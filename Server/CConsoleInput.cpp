#include <Server/CConsoleInput.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <utility>

namespace Zenthic3D
{
namespace
{
constexpr size_t LINE_BUFFER = 4096;
constexpr useconds_t PAUSE_AFTER_LINE = 100000;
// Standard input at its end is polled, not spun on.
constexpr unsigned int PAUSE_AT_END = 1;
} // namespace

std::unique_ptr<Thread> CConsoleInput::StartThread(const std::shared_ptr<CConsoleInput>& input)
{
    auto* shared = new std::shared_ptr<CConsoleInput>(input);
    auto thread = std::make_unique<CThreadCB>("InputThread", ReadLoop, shared);
    if (!thread->Start())
    {
        delete shared;
        return nullptr;
    }
    return thread;
}

int CConsoleInput::ReadLoop(CThreadCB*, void* userData)
{
    std::unique_ptr<std::shared_ptr<CConsoleInput>> owner(
        static_cast<std::shared_ptr<CConsoleInput>*>(userData));
    std::shared_ptr<CConsoleInput> input = *owner;
    char line[LINE_BUFFER];
    // Inside a line longer than the buffer: its pieces are dropped up to its end, so no tail of
    // an over-long line ever runs as a command of its own.
    bool discarding = false;
    while (!input->m_Stop.Test())
    {
        if (!fgets(line, sizeof(line), stdin))
        {
            sleep(PAUSE_AT_END);
            continue;
        }
        size_t length = strlen(line);
        bool ended = length > 0 && line[length - 1] == '\n';
        if (!ended && !feof(stdin))
        {
            discarding = true;
            continue;
        }
        if (std::exchange(discarding, false))
            continue;
        while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r'))
            line[--length] = '\0';
        if (length == 0)
            continue;
        input->m_Queue.Post(line);
        usleep(PAUSE_AFTER_LINE);
    }
    return 0;
}
} // namespace Zenthic3D
