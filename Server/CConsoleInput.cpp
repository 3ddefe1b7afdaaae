#include "CConsoleInput.h"

#include <cstdio>
#include <unistd.h>

using namespace Zenthic3D;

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
    while (!input->m_Stop.Test())
    {
        if (!fgets(line, sizeof(line), stdin))
        {
            sleep(PAUSE_AT_END);
            continue;
        }
        input->m_Queue.Post(line);
        usleep(PAUSE_AFTER_LINE);
    }
    return 0;
}
