// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/SaveFormats.h"

#include <algorithm>
#include <cctype>

#include "image/ImageFormats.h"

namespace tessoral {
namespace {

// Empty parts are kept, so "a||" gives "a", "" and "", and an empty text gives one empty part.
// SaveFilters relies on this to keep texts and patterns paired by position.
std::vector<std::string> Split(const std::string& text, char at) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t next = text.find(at, from);
        parts.push_back(text.substr(from, next == std::string::npos ? std::string::npos : next - from));
        if (next == std::string::npos) break;
        from = next + 1;
    }
    return parts;
}

std::string Lower(std::string s) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF, which a byte above 127 can be where char is signed.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string ExtensionOfName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder name: "a.b/c" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return Lower(path.substr(dot + 1));
}

bool Written(WriteFormat f) { return f != WriteFormat::ReadOnly && f != WriteFormat::Unknown; }

// Keeps the format beside its filter so that the current file's entry can be found once all are
// built.
struct Entry {
    SaveFilter filter;
    WriteFormat format;
};

}  // namespace

std::vector<SaveFilter> SaveFilters(const std::string& currentName, bool grayLevels) {
    // The open dialog's entries, "Text|patterns|", each with the written
    // extensions of its patterns; an entry of more than one written format
    // (every image) or of none (JPEG, every file) is not a save filter.
    std::vector<Entry> entries;
    const std::vector<std::string> parts = Split(kOpenFilter, '|');
    // Steps over text and pattern pairs. The closing bars leave empty parts at the end, which the
    // bound and the empty-text test drop.
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].empty()) continue;
        std::vector<std::string> extensions;
        WriteFormat format = WriteFormat::Unknown;
        bool mixed = false;
        for (const std::string& pattern : Split(parts[i + 1], ';')) {
            if (pattern.size() < 3 || pattern.compare(0, 2, "*.") != 0) continue;
            const std::string ext = Lower(pattern.substr(2));
            const WriteFormat f = WriteFormatOfName("x." + ext);
            if (!Written(f)) continue;
            // Stays set once two written formats meet, since `format` itself is overwritten by
            // each pattern.
            if (format != WriteFormat::Unknown && f != format) mixed = true;
            format = f;
            extensions.push_back(ext);
        }
        if (extensions.empty() || mixed) continue;
        // The pattern list in the text is rebuilt from the written extensions alone; a text
        // without " (" is taken whole.
        std::string text = parts[i].substr(0, parts[i].find(" ("));
        text += " (";
        for (std::size_t e = 0; e < extensions.size(); ++e) text += (e == 0 ? "*." : " *.") + extensions[e];
        text += ")";
        if (format == WriteFormat::Netpbm) {
            // Runs after the text is built, so only the extension order changes: pbm, pgm, ppm
            // would become pgm, pbm, ppm for gray levels.
            const std::string first = grayLevels ? "pgm" : "ppm";
            const auto at = std::find(extensions.begin(), extensions.end(), first);
            if (at != extensions.end()) std::rotate(extensions.begin(), at, at + 1);
        }
        entries.push_back({{text, extensions}, format});
    }

    // The current file's format first, with its own extension first.
    const std::string ext = ExtensionOfName(currentName);
    WriteFormat current = WriteFormatOfName(currentName);
    if (!Written(current)) current = WriteFormat::Bmp;
    const auto first = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.format == current; });
    if (first != entries.end()) {
        // Rotating only up to the found entry keeps the others in their order.
        std::rotate(entries.begin(), first, first + 1);
        std::vector<std::string>& exts = entries.front().filter.extensions;
        // Comes after the netpbm choice and so overrides it: a name ending in .ppm keeps ppm first
        // even with `grayLevels`. An extension not in the filter changes nothing.
        const auto own = std::find(exts.begin(), exts.end(), ext);
        if (own != exts.end()) std::rotate(exts.begin(), own, own + 1);
    }
    std::vector<SaveFilter> filters;
    filters.reserve(entries.size());
    for (Entry& e : entries) filters.push_back(std::move(e.filter));
    return filters;
}

std::string SaveFilterText(const std::vector<SaveFilter>& filters) {
    std::string out;
    for (const SaveFilter& f : filters) {
        out += f.text + "|";
        for (std::size_t e = 0; e < f.extensions.size(); ++e) out += (e == 0 ? "*." : ";*.") + f.extensions[e];
        out += "|";
    }
    // The extra bar ends the list; with no filters the result is a single "|".
    return out + "|";
}

}  // namespace tessoral
