#include "CNetEvents.h"

bool CNetEvents::ReceiveDatagram(CNetSocket*)
{
    return false;
}
