// A TCP port nothing on loopback listens on right now, for servers started by tests.
#pragma once

#include <cstdint>

uint16_t FindFreeTcpPort();
