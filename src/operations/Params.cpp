// SPDX-License-Identifier: GPL-3.0-or-later
#include <cmath>
#include <stdexcept>

#include "operations/Operations.h"

namespace tessoral {

// Holds one run's values in a map by key, each entry with a number, a text and whether the user
// gave it; setting one form clears the other, so no stale half upsets a comparison of two sets.
void Params::Set(const std::string& key, double number) {
    Value& v = values_[key];
    v.number = number;
    v.text.clear();
    v.given = true;
}

void Params::Set(const std::string& key, const std::string& text) {
    Value& v = values_[key];
    v.number = 0;
    v.text = text;
    v.given = true;
}

void Params::SetDefault(const std::string& key, double number) {
    // Set marks the entry as given, so the mark comes off after it.
    Set(key, number);
    values_[key].given = false;
}

void Params::SetDefault(const std::string& key, const std::string& text) {
    Set(key, text);
    values_[key].given = false;
}

// The key stays, with 0 and empty text, so Number does not throw; Given tells this from a 0 the
// user set.
void Params::Unset(const std::string& key) { values_[key] = Value{}; }

bool Params::Given(const std::string& key) const {
    const auto it = values_.find(key);
    return it != values_.end() && it->second.given;
}

double Params::Number(const std::string& key) const {
    const auto it = values_.find(key);
    if (it == values_.end()) throw std::out_of_range("no parameter " + key);
    return it->second.number;
}

// Rounds halves away from zero: 2.5 gives 3, where a bare cast would give 2.
int Params::Integer(const std::string& key) const { return static_cast<int>(std::lround(Number(key))); }

const std::string& Params::Text(const std::string& key) const {
    const auto it = values_.find(key);
    if (it == values_.end()) throw std::out_of_range("no parameter " + key);
    return it->second.text;
}

}  // namespace tessoral
