// Ports nothing on loopback uses right now, for servers started by tests.
#pragma once

#include <cstdint>

uint16_t FindFreeUdpPort();
uint16_t FindFreeTcpPort();
