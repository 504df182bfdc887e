// SPDX-License-Identifier: GPL-3.0-or-later
// The operations table names each step as its menu item does: the item's
// text without its mnemonic and "...", and with what follows the tab when
// that is part of the name ("8 x 8") rather than a key ("Ctrl-L", "F2").
#include <gtest/gtest.h>

#include "operations/Operations.h"
#include "resources/Commands.h"

namespace tessoral {
namespace {

std::string NameOfItem(const std::string& text) {
    const std::size_t tab = text.find('\t');
    std::string name;
    for (char c : text.substr(0, tab)) {
        if (c != '&') name += c;
    }
    if (name.size() > 3 && name.compare(name.size() - 3, 3, "...") == 0) name.resize(name.size() - 3);
    if (tab != std::string::npos) {
        const std::string rest = text.substr(tab + 1);
        const bool key = rest.rfind("Ctrl-", 0) == 0 || rest.rfind("Alt-", 0) == 0 ||
                         (rest.size() >= 2 && rest[0] == 'F' && rest[1] >= '0' && rest[1] <= '9');
        if (!key && !rest.empty()) name += " " + rest;
    }
    return name;
}

TEST(OperationRows, StepNamesAreThoseOfTheUndoItems) {
    for (const OperationRow& row : Operations()) {
        ASSERT_NE(row.command, 0) << row.name;
        // The layout's item where it places the command, else the row's own.
        const MenuItemSpec* item = FindCommand(row.command);
        EXPECT_EQ(row.stepName, NameOfItem(item != nullptr ? item->text : row.itemText.c_str())) << row.name;
    }
}

}  // namespace
}  // namespace tessoral
