// A callable script or module function, held by FUNCTION values; each script engine implements it.
#pragma once

#include <Engine/CBaseObject.h>

namespace Zenthic3D
{
class CArgumentArray;
class CReturnValue;

class CFunction : public CBaseObject
{
public:
    // False when the call raised a script error.
    virtual bool Call(const CArgumentArray& arguments, CReturnValue* result) = 0;
};
} // namespace Zenthic3D
