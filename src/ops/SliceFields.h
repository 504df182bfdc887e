// SPDX-License-Identifier: GPL-3.0-or-later
// The check of the four gray-level slicing texts (range start, range end,
// level inside, level outside), shared by the gray-level slicing command and
// the command-line tool.
#pragma once

#include <cstdint>
#include <string_view>

namespace tessoral {

// A value out of range or a required field left empty.
inline constexpr const char* kSliceRangeText =
    "Please enter values between 0 to 255.\nThe Non-sliced range map level box may be left blank.";
inline constexpr const char* kSliceRangeCaption = "Value out of range.";
// The range ends below its start.
inline constexpr const char* kSliceOrderText =
    "Please enter a value for slice range end which is not below the slice range start.";
inline constexpr const char* kSliceOrderCaption = "Range limits";

// A field's number: leading white space skipped, one optional sign, then
// decimal digits up to the first other character; no digits give 0. Kept as
// a signed 16-bit value; longer digit strings stop growing at 32767 (or
// -32768), so they stay out of range instead of wrapping into it.
std::int16_t SliceFieldValue(std::string_view text);

enum class SliceCheck {
    Ok,
    ValueOutOfRange,  // kSliceRangeText
    EndBelowStart,    // kSliceOrderText
};

struct SliceSettings {
    SliceCheck check = SliceCheck::Ok;
    // The arguments of SliceGrayLevels, valid when check is Ok. `outside` is
    // NoChangeLevel when the outside field is empty or one to three spaces.
    std::int16_t start = 0;
    std::int16_t end = 0;
    std::int16_t inside = 0;
    std::int16_t outside = 0;
};

SliceSettings CheckSliceFields(std::string_view start, std::string_view end, std::string_view inside,
                               std::string_view outside);

// The text and caption of the message for a failed check.
const char* SliceCheckText(SliceCheck check);
const char* SliceCheckCaption(SliceCheck check);

}  // namespace tessoral
