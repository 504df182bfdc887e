// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DialogService.h"
#include "platform/TemplateDialog.h"
#include "resources/DialogTemplates.h"

namespace tessoral {

void QtDialogService::About(QWidget* owner) {
    // OK ends it, and so does the cancel key; the result is not used.
    TemplateDialog dialog(AboutTemplate(), owner);
    dialog.Execute();
}

}  // namespace tessoral
