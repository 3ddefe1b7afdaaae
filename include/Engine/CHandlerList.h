// Handlers called in list order while the list may change under them: a handler added during a
// dispatch waits for the next one, and a removed handler is skipped at once but freed only when the
// outermost dispatch of the list has ended, so the handler being called stays valid. Events, key
// binds and network handlers keep their handlers in one of these.
#pragma once

#include <Engine/ZenthicAssert.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace Zenthic3D
{
template <class T> class CHandlerList
{
public:
    CHandlerList() = default;
    ~CHandlerList() { ZASSERT(m_Depth == 0); }
    CHandlerList(const CHandlerList&) = delete;
    CHandlerList& operator=(const CHandlerList&) = delete;

    // Before the others: called first.
    void AddFirst(std::unique_ptr<T> handler)
    {
        m_Nodes.insert(m_Nodes.begin(), MakeNode(std::move(handler)));
    }
    void AddLast(std::unique_ptr<T> handler) { m_Nodes.push_back(MakeNode(std::move(handler))); }

    // Removes every handler `match(const T&)` accepts; returns how many.
    template <class Match> int Remove(Match&& match)
    {
        int removed = 0;
        for (const auto& node : m_Nodes)
        {
            if (!node->m_bRemoved && match(static_cast<const T&>(*node->m_pHandler)))
            {
                node->m_bRemoved = true;
                ++removed;
            }
        }
        if (removed && m_Depth == 0)
            Compact();
        return removed;
    }

    // Calls `call(T&)` for every handler present when the dispatch began and not removed since.
    template <class Call> void Dispatch(Call&& call)
    {
        std::vector<Node*> snapshot;
        snapshot.reserve(m_Nodes.size());
        for (const auto& node : m_Nodes)
            snapshot.push_back(node.get());
        ++m_Depth;
        for (Node* node : snapshot)
        {
            if (!node->m_bRemoved)
                call(*node->m_pHandler);
        }
        if (--m_Depth == 0)
            Compact();
    }

    // Handlers not removed.
    size_t GetCount() const
    {
        return static_cast<size_t>(std::count_if(m_Nodes.begin(), m_Nodes.end(),
                                                 [](const auto& node) { return !node->m_bRemoved; }));
    }
    // Handlers kept, counting removed ones a dispatch in progress may still hold.
    size_t GetStoredCount() const { return m_Nodes.size(); }
    bool IsDispatching() const { return m_Depth > 0; }

private:
    struct Node
    {
        std::unique_ptr<T> m_pHandler;
        bool m_bRemoved = false;
    };

    static std::unique_ptr<Node> MakeNode(std::unique_ptr<T> handler)
    {
        auto node = std::make_unique<Node>();
        node->m_pHandler = std::move(handler);
        return node;
    }

    void Compact()
    {
        m_Nodes.erase(
            std::remove_if(m_Nodes.begin(), m_Nodes.end(), [](const auto& node) { return node->m_bRemoved; }),
            m_Nodes.end());
    }

    std::vector<std::unique_ptr<Node>> m_Nodes;
    // Dispatches of this list in progress.
    int m_Depth = 0;
};
} // namespace Zenthic3D
