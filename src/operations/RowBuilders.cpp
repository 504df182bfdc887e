// SPDX-License-Identifier: GPL-3.0-or-later
// The builders of rows and parameters that every file of rows uses.
#include "operations/RowBuilders.h"

#include <utility>

#include "ops/LevelMap.h"

namespace tessoral {

// Builds the rows and parameters that the row files put into the table. Row copies the naming
// fields and the offer and leaves run null; MapThrough and Plain supply a run, and other callers
// set their own. The parameter builders leave optional and required false for the caller to
// change. VersionOf stamps a file so that KeptForVersion can tell whether its kept value still
// holds.
OperationRow Row(const Names& n, Offer offer) {
    OperationRow row;
    row.name = n.name;
    row.syntax = n.syntax;
    row.summary = n.summary;
    row.command = n.command;
    row.menu = n.menu;
    row.itemText = n.itemText;
    row.keys = n.keys;
    row.stepName = n.stepName;
    row.offer = offer;
    return row;
}

// A row whose operation is a table of levels: its run maps the pixels
// through the table `levels` makes.
void MapThrough(OperationRow& row, std::function<LevelTable(const DibImage&, const Params&)> levels) {
    row.levels = std::move(levels);
    // The lambda keeps its own copy of the function, so the row can be copied or moved. The table
    // is complete before MapLevels starts, so a refusal thrown while making it leaves the pixels
    // alone.
    row.run = [table = row.levels](DibImage& image, const Params& values) { MapLevels(image, table(image, values)); };
}

// An operation on the image alone.
OperationRow Plain(const char* name, const char* summary, int command, const char* menu, const char* itemText,
                   const char* keys, const char* stepName, Offer offer, void (*op)(DibImage&)) {
    // The name doubles as the syntax, as there are no parameters to show.
    OperationRow row = Row({name, name, summary, command, menu, itemText, keys, stepName}, offer);
    row.run = [op](DibImage& image, const Params&) { op(image); };
    return row;
}

ParamSpec IntegerParam(const char* key, const char* label, int minimum, int maximum, int fallback,
                       const char* help) {
    ParamSpec p;
    p.key = key;
    p.label = label;
    p.kind = ParamKind::Integer;
    p.minimum = minimum;
    p.maximum = maximum;
    p.fallback = fallback;
    p.help = help;
    return p;
}

// A level, 0 to 255.
ParamSpec LevelParam(const char* key, const char* label, const char* help) {
    return IntegerParam(key, label, 0, 255, 0, help);
}

ParamSpec RealParam(const char* key, const char* label, double minimum, double maximum, double fallback,
                    int decimals, const char* help) {
    ParamSpec p;
    p.key = key;
    p.label = label;
    p.kind = ParamKind::Real;
    p.minimum = minimum;
    p.maximum = maximum;
    p.fallback = fallback;
    p.decimals = decimals;
    p.help = help;
    return p;
}

FileVersion VersionOf(const std::string& path) {
    FileVersion version;
    version.path = path;
    std::error_code error;
    // A missing file sets `error` here instead of throwing.
    version.size = std::filesystem::file_size(path, error);
    // Asked only once the size is read: a second call that succeeded would clear the first error,
    // and `known` would come out true.
    if (!error) version.changed = std::filesystem::last_write_time(path, error);
    version.known = !error;
    return version;
}

ParamSpec ChoiceParam(const char* key, const char* label, std::vector<std::string> choices, const char* fallback,
                      const char* help) {
    ParamSpec p;
    p.key = key;
    p.label = label;
    p.kind = ParamKind::Choice;
    p.choices = std::move(choices);
    p.fallbackText = fallback;
    p.help = help;
    return p;
}

}  // namespace tessoral
