// SPDX-License-Identifier: GPL-3.0-or-later
#include "ops/SliceFields.h"

#include "ops/PointOps.h"

namespace tessoral {
namespace {

// Direct comparisons keep the result independent of the locale, and a negative char simply matches
// nothing.
bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool InLevelRange(std::int16_t v) { return v >= 0 && v <= 255; }

}  // namespace

std::int16_t SliceFieldValue(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsWhiteSpace(text[i])) ++i;
    bool negative = false;
    // One sign at most is taken: in "+-5" the digit loop stops at once on the '-', giving 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::int32_t value = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        value = value * 10 + (text[i] - '0');
        // Capping after each digit bounds the next step by 32768 * 10 + 9, so the 32-bit value
        // cannot overflow. 32768 itself is kept because -32768 is representable; a positive result
        // drops to 32767 below.
        if (value > 32768) value = 32768;
    }
    if (negative) return static_cast<std::int16_t>(-value);
    return static_cast<std::int16_t>(value > 32767 ? 32767 : value);
}

SliceSettings CheckSliceFields(std::string_view start, std::string_view end, std::string_view inside,
                               std::string_view outside) {
    SliceSettings s;
    s.start = SliceFieldValue(start);
    s.end = SliceFieldValue(end);
    s.inside = SliceFieldValue(inside);
    const std::int16_t outsideValue = SliceFieldValue(outside);
    // Empty required fields need their own test, since they parse to 0, which is in range. A blank
    // outside field passes as 0 for the same reason.
    if (start.empty() || end.empty() || inside.empty() || !InLevelRange(s.start) || !InLevelRange(s.end) ||
        !InLevelRange(s.inside) || !InLevelRange(outsideValue)) {
        s.check = SliceCheck::ValueOutOfRange;
        return s;
    }
    // Equal ends pass, giving a range of one level.
    if (s.end < s.start) {
        s.check = SliceCheck::EndBelowStart;
        return s;
    }
    // Decided from the text, because the parsed value is 0 for both "" and "0".
    const bool blank = outside.empty() || outside == " " || outside == "  " || outside == "   ";
    s.outside = blank ? NoChangeLevel : outsideValue;
    return s;
}

const char* SliceCheckText(SliceCheck check) {
    switch (check) {
        case SliceCheck::ValueOutOfRange: return kSliceRangeText;
        case SliceCheck::EndBelowStart: return kSliceOrderText;
        // Ok yields an empty string, not null.
        case SliceCheck::Ok: break;
    }
    return "";
}

const char* SliceCheckCaption(SliceCheck check) {
    switch (check) {
        case SliceCheck::ValueOutOfRange: return kSliceRangeCaption;
        case SliceCheck::EndBelowStart: return kSliceOrderCaption;
        case SliceCheck::Ok: break;
    }
    return "";
}

}  // namespace tessoral
