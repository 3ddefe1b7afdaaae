// The element type ids: bit sets in which a derived type holds every bit of its bases, so an element is
// of type T exactly when (its type & T) == T.
#pragma once

#include <cstdint>

namespace Zenthic3D
{
enum eElementType : uint32_t
{
    ELEMENT_ELEMENT = 0,
    ELEMENT_TRANSFORMABLE = 2,
    ELEMENT_ENTITY = 6,
    ELEMENT_PHYSICAL = 14,
    ELEMENT_PED = 30,
    ELEMENT_PLAYER = 94,
    ELEMENT_VEHICLE = 142,
    ELEMENT_BLIP = 258,
    ELEMENT_OBJECT = 526,
    ELEMENT_BUILDING = 1030,
    ELEMENT_TRAIN = 2190,
    ELEMENT_PICKUP = 4098,
    ELEMENT_MARKER = 8194,
};

// The script classes of the game's elements, in the order they are registered.
enum eElementClass : uint8_t
{
    CLASS_WORLD,
    CLASS_ENTITY,
    CLASS_PHYSICAL,
    CLASS_PED,
    CLASS_PLAYER,
    CLASS_VEHICLE,
    CLASS_TRAIN,
    CLASS_BLIP,
    CLASS_OBJECT,
    CLASS_BUILDING,
    CLASS_PICKUP,
    CLASS_MARKER,
    CLASS_CAR_GENERATOR,
    ELEMENT_CLASS_COUNT,
};
} // namespace Zenthic3D
