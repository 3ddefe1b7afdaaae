// Hands items from a producer thread to the consumer thread, which handles them in posting order.
#pragma once

#include <Engine/CLockable.h>
#include <Engine/Signalable.h>

#include <mutex>
#include <utility>
#include <vector>

namespace Zenthic3D
{
template <class T> class CPumpedEventLoop
{
public:
    // Producer side.
    void Post(T item)
    {
        std::lock_guard<CLockable> guard(m_IncomingLock);
        m_Incoming.push_back(std::move(item));
        m_Signal.Signal();
    }

    // Consumer side: handles every item, including those posted while earlier ones are handled.
    template <class Handler> void Pump(Handler&& handler)
    {
        size_t position = 0;
        for (;;)
        {
            while (position < m_Processing.size())
                handler(m_Processing[position++]);
            if (!m_Signal.Test())
                break;
            std::lock_guard<CLockable> guard(m_IncomingLock);
            for (T& item : m_Incoming)
                m_Processing.push_back(std::move(item));
            m_Incoming.clear();
            m_Signal.Reset();
        }
        m_Processing.clear();
    }

    // Drops everything not yet handled.
    void Clear()
    {
        std::lock_guard<CLockable> guard(m_IncomingLock);
        m_Incoming.clear();
        m_Processing.clear();
        m_Signal.Reset();
    }

private:
    CLockable m_IncomingLock;
    Signalable m_Signal;
    std::vector<T> m_Incoming;
    std::vector<T> m_Processing;
};
} // namespace Zenthic3D
