// A UDP port nothing on loopback is bound to right now, for servers started by tests and benchmarks.
#pragma once

#include <cstdint>

uint16_t FindFreeUdpPort();
