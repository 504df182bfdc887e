// SPDX-License-Identifier: GPL-3.0-or-later
#include "resources/MenuPlan.h"

namespace tessoral {

// Fills the menus in two passes, first from the layout and then from the rows it leaves out, so
// added operations follow the laid-out items.
std::vector<PlannedMenu> PlanMenus(const std::vector<OperationRow>& rows) {
    const auto rowOf = [&rows](int id) -> const OperationRow* {
        for (const OperationRow& row : rows) {
            if (row.command == id) return &row;
        }
        return nullptr;
    };
    std::vector<PlannedMenu> menus;
    for (const char* title : kMenuTitles) menus.push_back({title, {}});
    for (const MenuItemSpec& item : kMenuItems) {
        PlannedItem planned;
        planned.id = item.id;
        planned.text = item.text != nullptr ? item.text : "";
        planned.layout = &item;
        planned.operation = item.id != 0 ? rowOf(item.id) : nullptr;
        // The item's menu value is an index into kMenuTitles, so this must run before further
        // menus are appended.
        menus[static_cast<std::size_t>(item.menu)].items.push_back(std::move(planned));
    }
    for (const OperationRow& row : rows) {
        // Id 0 marks a separator, so a row without a command gets no item.
        if (row.command == 0 || FindCommand(row.command) != nullptr) continue;
        PlannedMenu* menu = nullptr;
        for (PlannedMenu& m : menus) {
            if (m.title == row.menu) menu = &m;
        }
        if (menu == nullptr) {
            menus.push_back({row.menu, {}});
            // Taken after the push, which may move the elements; later rows with this title find
            // the same menu.
            menu = &menus.back();
        }
        menu->items.push_back({row.command, row.itemText, nullptr, &row});
    }
    return menus;
}

}  // namespace tessoral
