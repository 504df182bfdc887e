// SPDX-License-Identifier: GPL-3.0-or-later
// The vector forms of MapLevels (LevelMap.forms.cpp, compiled once for each
// form), called from LevelMap.cpp, which keeps the plain loop.
#pragma once

#include <cstdint>

#include "ops/PointMaps.h"

namespace tessoral::levelmap {

using points::Plane;

// A table of two values: `below` for the levels up to `last`, `above`
// for the levels after it.
struct Step {
    std::uint8_t last;
    std::uint8_t below;
    std::uint8_t above;
};

// Every pixel v of `plane` becomes table[v] (256 entries); or, for a table
// of two values, its step's value.
TESSORAL_FORMS_DECLARE(void MapTable(const Plane& plane, const std::uint8_t* table);
                       void MapStep(const Plane& plane, const Step& step);)

}  // namespace tessoral::levelmap
