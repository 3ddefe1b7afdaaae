// Empty root of all engine classes.
#pragma once

namespace Zenthic3D
{
class CBase
{
};
} // namespace Zenthic3D
