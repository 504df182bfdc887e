// SPDX-License-Identifier: GPL-3.0-or-later
// The manual page of tessoral-cli lists exactly the operations of the table,
// each in the syntax --help shows.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "operations/Operations.h"

namespace tessoral {
namespace {

// The words of a macro line's arguments, double quotes grouping.
std::vector<std::string> Arguments(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    // `any` tells a word that has begun from none at all, so that a pair of quotes with nothing
    // between them still counts as an empty word.
    bool quoted = false, any = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            // In a run of spaces only the first finds a word to store, so no empty words arise
            // between arguments.
            if (any) words.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    // The last word has no space after it to store it.
    if (any) words.push_back(word);
    return words;
}

// A line of the page as it reads: the alternating-font macros (.BI, .IR, ...)
// join their arguments, .B and .I keep their text, font escapes go.
std::string Shown(const std::string& line) {
    // Plain lines and macros not handled below keep their whole text and only pass through the
    // escape loop.
    std::string text = line;
    if (!line.empty() && line[0] == '.') {
        const std::size_t space = line.find(' ');
        // The name lies between the dot and the first space: in ".BI x" the space is at 3, so two
        // characters are taken.
        const std::string macro = line.substr(1, space == std::string::npos ? std::string::npos : space - 1);
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        if (macro == "B" || macro == "I") {
            text = rest;
        } else if (macro.size() == 2 && std::string("BIR").find(macro[0]) != std::string::npos &&
                   std::string("BIR").find(macro[1]) != std::string::npos) {
            // The arguments are joined with nothing between them, as these macros print them:
            // "slice: START ," becomes "slice:START,". A space that should show has to be inside
            // quotes.
            text.clear();
            for (const std::string& w : Arguments(rest)) text += w;
        }
    }
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            if (text[i + 1] == 'f' && i + 2 < text.size()) {
                // The escape is three characters long; two are skipped here and the third by the
                // loop's own step.
                i += 2;  // \fB, \fI, \fR
                continue;
            }
            if (text[i + 1] == '-') {
                out += '-';
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// The tags of the OPERATIONS section: the line after each .TP, split at ", ".
std::vector<std::string> ManualOperations() {
    // A page that cannot be opened gives no lines and so an empty list, which the test below
    // reports before it compares anything.
    std::ifstream in(std::string(TESSORAL_SOURCE_DIR) + "/data/tessoral-cli.1");
    std::vector<std::string> tags;
    std::string line;
    bool inSection = false, tagNext = false;
    while (std::getline(in, line)) {
        if (line.rfind(".SH", 0) == 0) {
            // Each section heading sets this afresh, so the heading after OPERATIONS ends the
            // collecting.
            inSection = line == ".SH OPERATIONS";
            continue;
        }
        if (!inSection) continue;
        if (line == ".TP") {
            tagNext = true;
            continue;
        }
        if (!tagNext) continue;
        // Only the line right after .TP is a tag; the description lines under it are passed over
        // until the next .TP.
        tagNext = false;
        const std::string shown = Shown(line);
        std::size_t start = 0;
        for (;;) {
            // The space is part of the separator: "lowpass, highpass" gives two tags, while the
            // bare commas in "slice:START,END,INSIDE[,OUTSIDE]" leave it whole.
            const std::size_t comma = shown.find(", ", start);
            tags.push_back(shown.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (comma == std::string::npos) break;
            start = comma + 2;
        }
    }
    return tags;
}

// Checks the page reader on literal lines, so that a fault in reading can be told from a page that
// differs from the table.
TEST(CliManual, ReadsTheTagsAsTheyShow) {
    EXPECT_EQ(Shown(".BI slice: START , END , INSIDE\\fR[\\fB, OUTSIDE\\fR]"), "slice:START,END,INSIDE[,OUTSIDE]");
    EXPECT_EQ(Shown(".B lowpass\\fR, \\fBhighpass"), "lowpass, highpass");
    EXPECT_EQ(Shown(".IB NAME :textbook"), "NAME:textbook");
    EXPECT_EQ(Shown(".BR \\-\\-help \" | \" \\-\\-version"), "--help | --version");
}

TEST(CliManual, ListsEveryOperationOfTheTableAndNoOther) {
    const std::vector<std::string> tags = ManualOperations();
    ASSERT_FALSE(tags.empty()) << "no OPERATIONS section in data/tessoral-cli.1";
    const std::set<std::string> listed(tags.begin(), tags.end());
    for (const OperationRow& row : Operations())
        EXPECT_EQ(listed.count(SyntaxOf(row)), 1u) << "the manual page lacks " << SyntaxOf(row);
    for (const std::string& tag : tags) {
        // A tag without a colon is taken whole: find gives npos, and substr then runs to the end.
        const std::string name = tag.substr(0, tag.find(':'));
        if (name == "NAME") {
            // A form that many rows take: each of them reads its argument.
            const std::string argument = tag.substr(tag.find(':') + 1);
            int takers = 0;
            for (const OperationRow& row : Operations()) {
                Params values;
                // An empty result means the row accepts the argument; the values start fresh for
                // each row and are not looked at.
                if (ParseArguments(row, argument, values).empty()) ++takers;
            }
            EXPECT_GE(takers, 2) << tag;
            continue;
        }
        const OperationRow* row = FindOperation(name);
        EXPECT_NE(row, nullptr) << "the manual page lists " << tag << ", which the table lacks";
        // The expectation above does not stop the test, so the null row has to be kept from the
        // dereference.
        if (row != nullptr) {
            // The name alone may be found while the page shows outdated arguments, so the whole
            // syntax is compared.
            EXPECT_EQ(tag, SyntaxOf(*row));
        }
    }
}

}  // namespace
}  // namespace tessoral
