// Doubly linked list whose nodes know their list, so a node can unlink itself.
#pragma once

#include <cstddef>
#include <utility>

namespace Zenthic3D
{
template <class T> class LinkedList
{
public:
    struct Node
    {
        LinkedList* m_pList;
        Node* m_pNext;
        Node* m_pPrevious;
        T m_Payload;
    };

    LinkedList() = default;
    LinkedList(const LinkedList&) = delete;
    LinkedList& operator=(const LinkedList&) = delete;
    ~LinkedList() { ClearNodes(m_pHead); }

    Node* Append(T payload)
    {
        Node* node = new Node{this, nullptr, m_pTail, std::move(payload)};
        if (m_pTail)
            m_pTail->m_pNext = node;
        else
            m_pHead = node;
        m_pTail = node;
        ++m_Count;
        return node;
    }

    void Remove(Node* node)
    {
        Unlink(node);
        delete node;
    }

    // Unlinks and deletes every node from `node` to the tail.
    void ClearNodes(Node* node)
    {
        while (node)
        {
            Node* next = node->m_pNext;
            Remove(node);
            node = next;
        }
    }

    Node* GetHead() const { return m_pHead; }
    Node* GetTail() const { return m_pTail; }
    size_t GetCount() const { return m_Count; }

private:
    void Unlink(Node* node)
    {
        if (node->m_pPrevious)
            node->m_pPrevious->m_pNext = node->m_pNext;
        else
            m_pHead = node->m_pNext;
        if (node->m_pNext)
            node->m_pNext->m_pPrevious = node->m_pPrevious;
        else
            m_pTail = node->m_pPrevious;
        --m_Count;
    }

    Node* m_pHead = nullptr;
    Node* m_pTail = nullptr;
    size_t m_Count = 0;
};
} // namespace Zenthic3D
