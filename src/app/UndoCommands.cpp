// Undo and Redo, the steps they take back and do again, and the Filter
// menu's Textbook Filters setting.
#include <QAction>
#include <QString>

#include "app/TSLWindow.h"

namespace tessoral {

bool TSLWindow::IsStep(int id) {
    switch (id) {
    case CM_REVERT:
    case CM_NEGATE:
    case CM_BITPLANE:
    case CM_GRAYSLICE:
    case CM_CONVERTGRAY:
    case CM_DCT8X8:
    case CM_DFT8X8:
    case CM_DFT256:
    case CM_LOWPASS:
    case CM_HIGHPASS:
    case CM_HIGHBOOST:
    case CM_VERTICAL:
    case CM_HORIZONTAL:
    case CM_SLOPEUP:
    case CM_SLOPEDOWN:
        return true;
    default:
        return false;
    }
}

std::string TSLWindow::StepName(int id) {
    const MenuItemSpec* item = FindCommand(id);
    if (item == nullptr || item->text == nullptr) return {};
    const std::string text = item->text;
    const std::size_t tab = text.find('\t');
    std::string name;
    for (char c : text.substr(0, tab)) {
        if (c != '&') name += c;
    }
    if (name.size() > 3 && name.compare(name.size() - 3, 3, "...") == 0) name.resize(name.size() - 3);
    // What follows the tab is a key ("Ctrl-L", "F2") or part of the name ("8 x 8").
    if (tab != std::string::npos) {
        const std::string rest = text.substr(tab + 1);
        const bool key = rest.rfind("Ctrl-", 0) == 0 || rest.rfind("Alt-", 0) == 0 ||
                         (rest.size() >= 2 && rest[0] == 'F' && rest[1] >= '0' && rest[1] <= '9');
        if (!key && !rest.empty()) name += " " + rest;
    }
    return name;
}

void TSLWindow::RunAsStep(int id, Handler handler) {
    // The image as it is before the command; if memory for the copy runs
    // short, the older steps make room.
    ImageState before;
    bool captured = CaptureImage(DibImage, before);
    if (!captured && (History.CanUndo() || History.CanRedo())) {
        History.Clear();
        captured = CaptureImage(DibImage, before);
    }
    (this->*handler)();
    if (!captured) {
        // This step cannot be taken back, and the steps before it would no
        // longer lead back to the image they were made from.
        History.Clear(!ImageModified);
        return;
    }
    // A dialog cancelled, a transform declined, a change that changed nothing.
    if (SameImage(DibImage, before)) return;
    // Revert reads the file: the image is again the one last opened or saved.
    History.Record(StepName(id), std::move(before), id == CM_REVERT && !ImageModified);
}

void TSLWindow::AfterHistoryMove() {
    const std::int16_t width = ImageWidth;
    const std::int16_t height = ImageHeight;
    // The flags follow the image as Open sets them from a newly read one.
    ClassifyImage();
    ImageModified = !History.AtSaved();
    if (ImageWidth != width || ImageHeight != height) UpdateScrollRanges();
    InvalidateClient();
}

void TSLWindow::CmUndo() {
    if (History.Undo(DibImage)) AfterHistoryMove();
}

void TSLWindow::CmRedo() {
    if (History.Redo(DibImage)) AfterHistoryMove();
}

void TSLWindow::CmTextbookFilters() {
    TextbookFilters = !TextbookFilters;
    UpdateHistoryItems();
}

void TSLWindow::UpdateHistoryItems() {
    const auto label = [](const char* verb, const std::string& step, const char* key) {
        std::string text = std::string("&") + verb;
        if (!step.empty()) text += " " + step;
        return QString::fromStdString(text + "\t" + key);
    };
    if (QAction* undo = Action(CM_UNDO)) {
        undo->setText(label("Undo", ImageLoaded ? History.UndoName() : std::string(), "Alt-Backspace"));
    }
    if (QAction* redo = Action(CM_REDO)) {
        redo->setText(label("Redo", ImageLoaded ? History.RedoName() : std::string(), "Ctrl-Y"));
    }
    if (QAction* textbook = Action(CM_TEXTBOOK)) textbook->setChecked(TextbookFilters);
}

}  // namespace tessoral
