// SPDX-License-Identifier: GPL-3.0-or-later
// What the files of rows share: the builders of rows and parameters, and the
// functions that add each chapter's rows to the table. The table lists the
// rows in the order they are added (Operations.cpp: the first rows, then
// each chapter in turn), and the menus take their new commands in that order.
// Plain C++, no Qt.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "operations/Operations.h"

namespace tessoral {

// What every row says of itself and of its menu item.
struct Names {
    const char* name;
    const char* syntax;  // "" to make it from the parameters
    const char* summary;
    int command;         // 0: a number of the row's own
    const char* menu;
    const char* itemText;
    const char* keys;
    const char* stepName;
};

OperationRow Row(const Names& n, Offer offer = Offer::Gray);

// A row whose operation is a table of levels: its run maps the pixels
// through the table `levels` makes.
void MapThrough(OperationRow& row, std::function<LevelTable(const DibImage&, const Params&)> levels);

// An operation on the image alone.
OperationRow Plain(const char* name, const char* summary, int command, const char* menu, const char* itemText,
                   const char* keys, const char* stepName, Offer offer, void (*op)(DibImage&));

ParamSpec IntegerParam(const char* key, const char* label, int minimum, int maximum, int fallback,
                       const char* help);
// A level, 0 to 255.
ParamSpec LevelParam(const char* key, const char* label, const char* help);
ParamSpec RealParam(const char* key, const char* label, double minimum, double maximum, double fallback,
                    int decimals, const char* help);
// One of `choices`, `fallback` unless given.
ParamSpec ChoiceParam(const char* key, const char* label, std::vector<std::string> choices, const char* fallback,
                      const char* help);

// A file as it is now: its size and time of change; `known` false when
// they cannot be read.
struct FileVersion {
    std::string path;
    std::uintmax_t size = 0;
    std::filesystem::file_time_type changed{};
    bool known = false;
    bool operator==(const FileVersion&) const = default;
};
FileVersion VersionOf(const std::string& path);

// What `make` gives for the file at `path`, made once for each version of
// the file and kept for the next call (one kept value for each call site),
// so that a dialog's previews do not read a second image again. Throws as
// `make` does, keeping nothing.
template <typename T, typename Make>
T KeptForVersion(const std::string& path, Make make) {
    static std::mutex lock;
    static FileVersion keptVersion;
    static std::optional<T> kept;
    const FileVersion version = VersionOf(path);
    const std::lock_guard<std::mutex> hold(lock);
    if (version.known && kept && keptVersion == version) return *kept;
    T value = make();
    if (version.known) {
        keptVersion = version;
        kept = value;
    }
    return value;
}

// Each chapter's rows, in a file of its own.
void AddFilteringRows(std::vector<OperationRow>& rows);  // FilteringRows.cpp: spatial filters, noise
void AddFrequencyRows(std::vector<OperationRow>& rows);  // FrequencyRows.cpp: the Fourier domain
void AddGeometryRows(std::vector<OperationRow>& rows);   // GeometryRows.cpp: geometry, two images, morphology
void AddRegionRows(std::vector<OperationRow>& rows);     // RegionRows.cpp: selections and what follows them

}  // namespace tessoral
