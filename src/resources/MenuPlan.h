// SPDX-License-Identifier: GPL-3.0-or-later
// The menu bar as the main window builds it: the menus of the layout
// (Commands.h) in their order with their items exactly as laid out, and
// each operation of the operations table whose command the layout does not
// place at the end of the menu its row names, in the table's order; a menu
// of that title is made after the others when there is none.
#pragma once

#include <string>
#include <vector>

#include "operations/Operations.h"
#include "resources/Commands.h"

namespace tessoral {

struct PlannedItem {
    int id = 0;        // 0 for a separator
    std::string text;  // with its mnemonic; "\t" separates the key text
    // The layout's row of the item, or null for an operation it does not place.
    const MenuItemSpec* layout = nullptr;
    // The operation row of the item's command, or null.
    const OperationRow* operation = nullptr;
};

struct PlannedMenu {
    std::string title;
    std::vector<PlannedItem> items;
};

// `rows` must outlive the plan.
std::vector<PlannedMenu> PlanMenus(const std::vector<OperationRow>& rows);

}  // namespace tessoral
