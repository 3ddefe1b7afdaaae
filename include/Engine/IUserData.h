// An attachment to a CBaseObject (a script engine's or a native module's); owned by the object.
#pragma once

namespace Zenthic3D
{
class IUserData
{
public:
    virtual ~IUserData() = default;
    // True vetoes destroying the object whose count dropped to zero (the owner's collector decides).
    virtual bool Destruct() { return false; }
};
} // namespace Zenthic3D
