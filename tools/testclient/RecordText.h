// One line of text per record, as the command-line client prints them.
#pragma once

#include <testclient/ServerRecords.h>

#include <string>

namespace Zenthic3D
{
std::string DescribeRecord(const tServerRecord& record);
} // namespace Zenthic3D
