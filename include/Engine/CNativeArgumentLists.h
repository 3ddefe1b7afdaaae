// The argument lists of the native calls in progress, one per nesting level. A list that ends its call
// holding only numbers nobody else holds is kept, so that the next call at its level with numbers of
// the same kinds in the same places refills those values instead of making new ones.
#pragma once

#include <cstddef>
#include <vector>

namespace Zenthic3D
{
class CArgumentArray;

class CNativeArgumentLists
{
public:
    CNativeArgumentLists() = default;
    ~CNativeArgumentLists();
    CNativeArgumentLists(const CNativeArgumentLists&) = delete;
    CNativeArgumentLists& operator=(const CNativeArgumentLists&) = delete;

    // The list for a call one level deeper: empty, or holding the numbers of the previous call there.
    CArgumentArray& Enter();
    // Back one level, emptying the list unless it can be refilled.
    void Leave();

private:
    std::vector<CArgumentArray*> m_Lists;
    size_t m_Depth = 0;
};

// Enters a level for the lifetime of a call.
class CNativeArgumentLevel
{
public:
    explicit CNativeArgumentLevel(CNativeArgumentLists& lists) : m_Lists(lists), m_Arguments(lists.Enter()) {}
    ~CNativeArgumentLevel() { m_Lists.Leave(); }
    CNativeArgumentLevel(const CNativeArgumentLevel&) = delete;
    CNativeArgumentLevel& operator=(const CNativeArgumentLevel&) = delete;

    CArgumentArray& GetArguments() const { return m_Arguments; }

private:
    CNativeArgumentLists& m_Lists;
    CArgumentArray& m_Arguments;
};
} // namespace Zenthic3D
