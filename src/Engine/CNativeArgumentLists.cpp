#include <Engine/CNativeArgumentLists.h>

#include <Engine/CArgumentArray.h>

namespace Zenthic3D
{
namespace
{
// Numbers that only the list holds can be refilled for the next call.
bool IsRefillable(const CArgumentArray& list)
{
    if (list.GetRefCount() != 1)
        return false;
    for (size_t i = 0; i < list.GetCount(); ++i)
    {
        const CArgument* argument = list.GetAt(i);
        if ((argument->GetType() != ARGUMENT_INTEGER && argument->GetType() != ARGUMENT_DOUBLE) ||
            argument->GetRefCount() != 1)
            return false;
    }
    return true;
}
} // namespace

CNativeArgumentLists::~CNativeArgumentLists()
{
    for (CArgumentArray* list : m_Lists)
        list->Release();
}

CArgumentArray& CNativeArgumentLists::Enter()
{
    if (m_Depth == m_Lists.size())
        m_Lists.push_back(new CArgumentArray());
    return *m_Lists[m_Depth++];
}

void CNativeArgumentLists::Leave()
{
    CArgumentArray*& list = m_Lists[--m_Depth];
    if (IsRefillable(*list))
        return;
    // A native kept the list itself: it gets a new one next time.
    if (list->GetRefCount() != 1)
    {
        list->Release();
        list = new CArgumentArray();
        return;
    }
    list->Clear();
}
} // namespace Zenthic3D
