// SPDX-License-Identifier: GPL-3.0-or-later
// The vector forms of MapLevels (LevelMap.forms.cpp, compiled once for each
// form), called from LevelMap.cpp, which keeps the plain loop.
#pragma once

#include <cstdint>

#include "ops/PointMaps.h"

namespace tessoral::levelmap {

using points::Plane;

// Every pixel v of `plane` becomes table[v] (256 entries).
TESSORAL_FORMS_DECLARE(void MapTable(const Plane& plane, const std::uint8_t* table);)

}  // namespace tessoral::levelmap
