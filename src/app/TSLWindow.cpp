// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/TSLWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QMoveEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QResizeEvent>
#include <QStatusBar>
#include <QThread>
#include <QWindow>
#include <QWindowStateChangeEvent>

#include <stdexcept>
#include <string>

#include "app/FileCommands.h"
#include "app/Settings.h"
#include "image/ImageFormats.h"
#include "ops/gui/OperationCommands.h"
#include "resources/Commands.h"
#include "resources/Icon.h"
#include "resources/MenuPlan.h"
#include "resources/StandardKeys.h"
#include "transforms/Fft.h"
#include "transforms/gui/FrequencyCommands.h"
#include "transforms/gui/SubWindow.h"
#include "transforms/gui/TransformCommands.h"
#include "view/ViewModel.h"
#include "view/gui/HistogramWindow.h"
#include "view/gui/ImageView.h"
#include "view/gui/InfoCommands.h"
#include "view/gui/ProfileWindow.h"

namespace tessoral {

namespace {
// How long after the first show a window manager's frame is waited for.
constexpr qint64 kFrameWaitMs = 3000;

const char* const kFormatWarning =
    "Please note that most functions are available only for 256-color bitmaps, "
    "and that transforms operate only on 256-color\n256 x 256 images.";
const char* const kFormatCaption = "Bitmap Format";

// The settings kept between runs.
const char* const kTextbookKey = "TextbookFilters";
const char* const kStandardKeysKey = "StandardShortcuts";
const char* const kCompareSavedKey = "CompareWithSaved";

// Sets `title` as it is. Qt reads "[*]" in a window title as the place of
// the modified mark and drops it from the title shown; "[*][*]" shows one
// "[*]". Every "[*]" of a file name is doubled so that it is shown.
void SetLiteralTitle(QWidget* window, const QString& title) {
    QString escaped = title;
    escaped.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    window->setWindowTitle(escaped);
}
}  // namespace

// ----------------------------------------------------------------- TSLWindow

namespace {

// The keys of an item: the layout's accelerator and further keys, or the
// operation row's keys for a command the layout does not place.
QList<QKeySequence> Shortcuts(const PlannedItem& planned) {
    if (planned.layout == nullptr) {
        return QKeySequence::listFromString(QString::fromStdString(planned.operation->keys),
                                            QKeySequence::PortableText);
    }
    const MenuItemSpec& item = *planned.layout;
    QList<QKeySequence> keys;
    switch (item.accel.kind) {
    case Accelerator::Ctrl:
        keys << QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_A + (item.accel.code - 'A')));
        // Backspace produces character 8, the character of Ctrl+H, as well.
        if (item.accel.code == 'H') keys << QKeySequence(Qt::Key_Backspace);
        break;
    case Accelerator::Function:
        keys << QKeySequence(static_cast<Qt::Key>(Qt::Key_F1 + (item.accel.code - 1)));
        break;
    case Accelerator::None:
        break;
    }
    if (item.extraKeys != nullptr) {
        keys << QKeySequence::listFromString(QString::fromLatin1(item.extraKeys), QKeySequence::PortableText);
    }
    return keys;
}

}  // namespace

TSLWindow::TSLWindow(std::unique_ptr<DialogService> dialogs, const std::vector<OperationRow>& moreOperations)
    : dialogs_(dialogs ? std::move(dialogs) : std::make_unique<QtDialogService>()), operations_(Operations()) {
    operations_.insert(operations_.end(), moreOperations.begin(), moreOperations.end());
    setWindowTitle(QStringLiteral("Tessoral"));
    view_ = new ImageView(this);
    setCentralWidget(view_);
    view_->setFocus();
    // The status line with the view's readout appears once an image is
    // open; until then the client area has the whole window below the menu
    // bar. Its height is that of the line alone.
    auto* status = new QStatusBar(this);
    status->setSizeGripEnabled(false);
    status->setFixedHeight(status->sizeHint().height());
    status->addWidget(view_->Readout(), 1);
    status->addPermanentWidget(view_->CompareLabel());
    status->addPermanentWidget(view_->SelectionLabel());
    // The histogram follows the selection once it is made; the profile
    // window follows the line as it is dragged.
    connect(view_, &ImageView::SelectionChanged, this, [this](bool finished) {
        if (finished && histogram_ != nullptr) histogram_->SetRegion(view_->Selection());
    });
    connect(view_, &ImageView::ProfileChanged, this, [this](bool) {
        if (view_->ProfileLine() && profile_ == nullptr) ShowProfileWindow();
        if (profile_ != nullptr) {
            const auto& line = view_->ProfileLine();
            profile_->SetLine(line ? std::optional<ProfileWindow::Ends>(ProfileWindow::Ends{
                                         {line->first.x, line->first.y}, {line->second.x, line->second.y}})
                                   : std::nullopt);
            if (line && !profile_->isVisible()) profile_->show();
        }
    });
    setStatusBar(status);
    status->hide();
    connect(view_, &ImageView::FewColoursDisplay, this,
            [this] { MessageBox(kDisplayWarning, kDisplayWarningCaption, MB_OK_EXCLAMATION); });
    // Zoom In and Zoom Out follow the room the zoom leaves, however it changed.
    connect(view_, &ImageView::ZoomChanged, this, [this] {
        for (const int id : {CM_ZOOMIN, CM_ZOOMOUT}) {
            if (QAction* action = Action(id)) action->setEnabled(IsCommandEnabled(id));
        }
    });
    (void)Twiddles();  // the transforms' tables, made once before any is needed
    FileData = std::make_unique<tessoral::FileData>();
    doc_.Listen([this](DocumentEvent event) { DocumentEventHappened(event); });
    RegisterHandlers();
    BuildMenus();
    setWindowIcon(TessoralIcon());
    resize(540, 370);
    move(50, 50);
    setAcceptDrops(true);  // a file dropped on the window opens
    AddRecentFilesMenu();
    LoadRecentFiles();
    TextbookFilters = settings::Value(QString::fromLatin1(kTextbookKey), false).toBool();
    standardKeys_ = settings::Value(QString::fromLatin1(kStandardKeysKey), false).toBool();
    compareSaved_ = settings::Value(QString::fromLatin1(kCompareSavedKey), false).toBool();
    ApplyKeys();
    UpdateActions();
}

TSLWindow::~TSLWindow() {
    // The histogram, profile and spectrum windows follow the document: they
    // go first.
    delete histogram_;
    histogram_ = nullptr;
    delete profile_;
    profile_ = nullptr;
    DeleteSpectrumWindow(this);
    FileData.reset();
    ProgressWindow.reset();
}

void TSLWindow::BuildMenus() {
    QMenuBar* bar = menuBar();
    for (const PlannedMenu& planned : PlanMenus(operations_)) {
        QMenu* menu = bar->addMenu(QString::fromStdString(planned.title));
        connect(menu, &QMenu::aboutToShow, this, &TSLWindow::UpdateActions);
        menus_.push_back(menu);
        // Adjacent radio items form one group, one of them marked.
        QActionGroup* radios = nullptr;
        for (const PlannedItem& item : planned.items) {
            const unsigned itemOptions = item.layout != nullptr ? item.layout->options : kPlainItem;
            if ((itemOptions & kRadio) == 0) radios = nullptr;
            if (item.id == 0) {
                menu->addSeparator();
                continue;
            }
            if (handlers_.count(item.id) == 0) {
                throw std::logic_error("command " + std::to_string(item.id) + " has no handler");
            }
            auto* action = new QAction(QString::fromStdString(item.text), this);
            ownKeys_[item.id] = Shortcuts(item);
            ownText_[item.id] = action->text();
            text_[item.id] = action->text();
            action->setShortcuts(ownKeys_[item.id]);
            action->setShortcutContext(Qt::WindowShortcut);
            const unsigned options = item.layout != nullptr ? item.layout->options : kPlainItem;
            action->setCheckable((options & (kCheckable | kRadio)) != 0);
            action->setEnabled((options & kInitiallyGrayed) == 0);
            if ((options & kRadio) != 0) {
                if (radios == nullptr) radios = new QActionGroup(menu);
                radios->addAction(action);
            }
            const int id = item.id;
            connect(action, &QAction::triggered, this, [this, id] { RunCommand(id); });
            menu->addAction(action);
            addAction(action);  // the shortcut works while the menus are closed
            actions_[id] = action;
        }
    }
}

namespace {

// A key as the menu items show it: "Ctrl-Shift-Z", "Alt-Backspace".
QString KeyText(const QKeySequence& key) {
    QString text = key.toString(QKeySequence::PortableText);
    const bool plusKey = text.endsWith(QStringLiteral("++"));
    if (plusKey) text.chop(1);
    text.replace(QLatin1Char('+'), QLatin1Char('-'));
    if (plusKey) text += QLatin1Char('+');
    return text;
}

bool HasStandardKeys(int id) {
    for (const StandardKeys& s : kStandardKeys) {
        if (s.id == id) return true;
    }
    return false;
}

}  // namespace

void TSLWindow::ApplyKeys() {
    std::map<int, QList<QKeySequence>> keys = ownKeys_;
    if (standardKeys_) {
        QList<QKeySequence> handedOut;
        for (const StandardKeys& s : kStandardKeys) {
            if (keys.count(s.id) == 0) continue;
            keys[s.id] = QKeySequence::listFromString(QString::fromLatin1(s.keys), QKeySequence::PortableText);
            handedOut += keys[s.id];
        }
        for (auto& [id, list] : keys) {
            if (!HasStandardKeys(id)) list.removeIf([&](const QKeySequence& k) { return handedOut.contains(k); });
        }
    }
    for (const auto& [id, action] : actions_) {
        const QList<QKeySequence>& now = keys[id];
        action->setShortcuts(now);
        // The item's text with the key in force after the tab; the own text
        // while the keys are the own ones.
        QString text = ownText_[id];
        if (now != ownKeys_[id]) {
            text = text.section(QLatin1Char('\t'), 0, 0);
            if (!now.isEmpty()) text += QLatin1Char('\t') + KeyText(now.front());
        }
        text_[id] = text;
        action->setText(text);
    }
    UpdateHistoryItems();
}

void TSLWindow::SetStandardShortcuts(bool on) {
    standardKeys_ = on;
    settings::SetValue(QString::fromLatin1(kStandardKeysKey), on);
    ApplyKeys();
}

void TSLWindow::ShareKeys(QWidget* window) {
    if (window == nullptr) return;
    for (const auto& [id, action] : actions_) window->addAction(action);
}

QAction* TSLWindow::Action(int id) const {
    const auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

QMenu* TSLWindow::Menu(int index) const { return menus_.at(static_cast<std::size_t>(index)); }

const OperationRow* TSLWindow::OperationOf(int id) const {
    if (id == 0) return nullptr;
    for (const OperationRow& row : operations_) {
        if (row.command == id) return &row;
    }
    return nullptr;
}

void TSLWindow::RegisterHandlers() {
    CommandContext& context = *this;
    tessoral::FileData& files = *FileData;
    handlers_ = {
        {CM_OPEN, [&context, &files] { OpenFileCommand(context, files); }},
        {CM_SAVE, [&context, &files] { SaveFileCommand(context, files); }},
        {CM_SAVEAS, [&context, &files] { SaveFileAsCommand(context, files); }},
        {CM_REVERT, [&context] { RevertToSavedCommand(context); }},
        {CM_EXIT, [this, &context, &files] {
             if (ExitAllowed(context, files)) LeaveMessageLoop(0);
         }},
        {CM_UNDO, [&context] { UndoCommand(context); }},
        {CM_REDO, [&context] { RedoCommand(context); }},
        {CM_ZOOM, [this] { CmZoom(); }},
        {CM_ZOOMIN, [this] { CmZoomIn(); }},
        {CM_ZOOMOUT, [this] { CmZoomOut(); }},
        {CM_FITWINDOW, [this] { CmFitToWindow(); }},
        {CM_STATISTICS, [&context] { ImageStatisticsCommand(context); }},
        {CM_ABOUT, [&context] { AboutCommand(context); }},
        {CM_HISTOGRAM, [this, &context] {
             histogram_ = HistogramCommand(context, histogram_);
             histogram_->SetRegion(view_->Selection());
         }},
        {CM_PROFILE, [this] { CmProfile(); }},
        {CM_COMPARE, [this] { CmCompare(); }},
        {CM_COMPARESTEP, [this] { SetCompareSaved(false); }},
        {CM_COMPARESAVED, [this] { SetCompareSaved(true); }},
        {CM_SELECT256, [this] { CmSelect256(); }},
        {CM_COPYCOMMAND, [this] { CmCopyCommand(); }},
        {CM_TEXTBOOK, [this] {
             TextbookFilters = !TextbookFilters;
             settings::SetValue(QString::fromLatin1(kTextbookKey), TextbookFilters);
             UpdateHistoryItems();
         }},
        {CM_STANDARDKEYS, [this] { SetStandardShortcuts(!standardKeys_); }},
    };
    // Every operation with a command runs its row: through its own flow
    // where it has one, through the generic one otherwise.
    OperationFlows flows;
    AddPointFlows(flows);
    AddFilterFlows(flows);
    AddTransformFlows(flows);
    AddRegionFlows(flows);
    AddFrequencyFlows(flows, operations_);
    for (const OperationRow& row : operations_) {
        if (row.command == 0) continue;
        const auto flow = flows.find(row.command);
        if (flow != flows.end()) {
            handlers_[row.command] = [&context, &row, run = flow->second] { run(context, row); };
        } else {
            handlers_[row.command] = [&context, &row] { RunOperationCommand(context, row); };
        }
    }
}

DocumentFlags TSLWindow::Flags() const {
    DocumentFlags f;
    f.imageLoaded = doc_.ImageLoaded;
    f.imageModified = doc_.ImageModified;
    f.readOnly = doc_.ReadOnly;
    f.grayImage = doc_.GrayImage;
    f.square256 = doc_.Square256;
    f.canUndo = doc_.ImageLoaded && doc_.History.CanUndo();
    f.canRedo = doc_.ImageLoaded && doc_.History.CanRedo();
    f.grayLevels = HasIdentityGrayRamp(doc_.DibImage);
    f.zoomInRoom = view_->Zoom().Step() < kLastStep;
    f.zoomOutRoom = view_->Zoom().Step() > 0;
    return f;
}

bool TSLWindow::IsCommandEnabled(int id) const {
    if (const OperationRow* row = OperationOf(id)) return Enabled(row->offer, doc_.Facts());
    const MenuItemSpec* item = FindCommand(id);
    return item != nullptr && IsEnabled(item->enabledWhen, Flags());
}

void TSLWindow::UpdateActions() {
    for (const auto& [id, action] : actions_) action->setEnabled(IsCommandEnabled(id));
    UpdateHistoryItems();
    if (doc_.ImageLoaded && statusBar()->isHidden()) {
        statusBar()->show();
        // Lay out now, so the client area has its new size (and the scroll
        // ranges follow it) before anything is drawn.
        if (layout() != nullptr) layout()->activate();
    }
}

void TSLWindow::UpdateHistoryItems() {
    // The key text in force, after the tab of the item's text.
    const auto label = [this](const char* verb, const std::string& step, int id) {
        std::string text = std::string("&") + verb;
        if (!step.empty()) text += " " + step;
        const QString key = text_[id].section(QLatin1Char('\t'), 1);
        return QString::fromStdString(text) + (key.isEmpty() ? QString() : QLatin1Char('\t') + key);
    };
    if (QAction* undo = Action(CM_UNDO)) {
        undo->setText(label("Undo", doc_.ImageLoaded ? doc_.History.UndoName() : std::string(), CM_UNDO));
    }
    if (QAction* redo = Action(CM_REDO)) {
        redo->setText(label("Redo", doc_.ImageLoaded ? doc_.History.RedoName() : std::string(), CM_REDO));
    }
    if (QAction* textbook = Action(CM_TEXTBOOK)) textbook->setChecked(TextbookFilters);
    if (QAction* standard = Action(CM_STANDARDKEYS)) standard->setChecked(standardKeys_);
    if (QAction* compare = Action(CM_COMPARE)) compare->setChecked(view_->CompareBefore() != nullptr);
    if (QAction* step = Action(CM_COMPARESTEP)) step->setChecked(!compareSaved_);
    if (QAction* saved = Action(CM_COMPARESAVED)) saved->setChecked(compareSaved_);
    if (QAction* profile = Action(CM_PROFILE)) profile->setChecked(view_->ProfileTool());
}

bool TSLWindow::RunCommand(int id) {
    UpdateActions();
    if (!IsCommandEnabled(id)) return false;
    const auto it = handlers_.find(id);
    if (it == handlers_.end()) return false;
    it->second();
    UpdateActions();
    return true;
}

void TSLWindow::OpenFromOutside(const std::string& path) {
    OpenFileFromOutside(*this, *FileData, path);
    UpdateActions();
}

// ------------------------------------------------------------ The document

void TSLWindow::ShowDocumentTitle() { SetLiteralTitle(this, QFile::decodeName(doc_.DocumentTitle().c_str())); }

void TSLWindow::DocumentEventHappened(DocumentEvent event) {
    switch (event) {
    case DocumentEvent::Opened:
        // A newly read image: natural size, the one-time format warning, the
        // title, and the view back at the image's top-left corner.
        view_->ResetZoom();
        if (view_->Image() != &doc_.DibImage) view_->SetImage(&doc_.DibImage);
        if (!doc_.FormatWarningShown && !(doc_.GrayImage && doc_.Square256)) {
            MessageBox(kFormatWarning, kFormatCaption, MB_OK_EXCLAMATION);
            doc_.FormatWarningShown = true;
        }
        ShowDocumentTitle();
        view_->ImageOpened();
        AddRecentFile(doc_.FileName);
        RefreshCompare();
        break;
    case DocumentEvent::Changed:
        // The title's notice follows the colour table; the scroll ranges
        // follow an image of another size.
        ShowDocumentTitle();
        view_->FollowImageSize();
        view_->ImageChanged();
        RefreshCompare();
        break;
    case DocumentEvent::Saved:
        ShowDocumentTitle();
        // The content last saved is now the image.
        RefreshCompare();
        break;
    }
    UpdateActions();
}

// ------------------------------------------------------------- The notice

void TSLWindow::ShowProgressNotice() {
    if (!ProgressWindow) ProgressWindow = std::make_unique<SubWindow>(this);
    ProgressWindow->show();
    ProgressWindow->setFocus(Qt::OtherFocusReason);
    ProgressWindow->activateWindow();
    // Puts the notice and whatever the confirmation box uncovered on the
    // screen before the operation holds the thread. A newly shown window can
    // be drawn only once the window system has mapped it, so wait a little
    // for that; user input stays queued until the operation has finished.
    constexpr auto kNoInput = QEventLoop::ExcludeUserInputEvents;
    const QWindow* handle = ProgressWindow->windowHandle();
    QElapsedTimer waited;
    waited.start();
    QApplication::processEvents(kNoInput);
    while (handle != nullptr && !handle->isExposed() && waited.elapsed() < 500) {
        QThread::msleep(2);
        QApplication::processEvents(kNoInput);
    }
    ProgressWindow->repaint();
    // The main window's invalid area (and the delivery of both drawings).
    QApplication::processEvents(kNoInput);
}

void TSLWindow::CloseProgressNotice() {
    if (!ProgressWindow) return;
    ProgressWindow->close();
    ProgressWindow.reset();
}

void TSLWindow::RunUnderNotice(int command, const std::function<void()>& operation) {
    if (TransformRunner) {
        TransformRunner(command, operation);
    } else {
        operation();
    }
}

void TSLWindow::ShowPreview(const tessoral::DibImage* image) { view_->ShowPreview(image); }

void TSLWindow::ShowLevels(const LevelTable* table) { view_->ShowLevels(table); }

void TSLWindow::ShowOverlay(int level) { view_->ShowOverlay(level); }

void TSLWindow::ClearOverlay() { view_->ClearOverlay(); }

void TSLWindow::ShowTransfer(const LevelTable* table, int marked) {
    if (histogram_ != nullptr) histogram_->ShowTransfer(table, marked);
}

// --------------------------------------------------- Selection, profile, compare

std::optional<PixelRect> TSLWindow::Selection() const { return view_->Selection(); }

void TSLWindow::CmSelect256() {
    const int width = doc_.DibImage.Width;
    const int height = doc_.DibImage.Height;
    // About the pixel last under the pointer; the middle of what is in view
    // when the pointer has not been over the image.
    PixelPoint at;
    if (const auto last = view_->LastPixel()) {
        at = *last;
    } else {
        at = view_->PixelAt(view_->viewport()->rect().center());
    }
    const std::optional<PixelRect> rect = Select256At(at, width, height);
    if (!rect) {
        MessageBox("The image is smaller than 256 x 256 pixels.", "Select 256 x 256", MB_OK_EXCLAMATION);
        return;
    }
    view_->SetSelection(rect);
}

void TSLWindow::CmCopyCommand() {
    std::string problem;
    const std::string line = doc_.CommandLine(&problem);
    if (line.empty()) {
        MessageBox(problem, "Copy as Command", MB_OK_EXCLAMATION);
        return;
    }
    QApplication::clipboard()->setText(QString::fromStdString(line));
}

void TSLWindow::ShowProfileWindow() {
    if (profile_ == nullptr) {
        profile_ = new ProfileWindow(this, doc_);
        profile_->resize(profile_->sizeHint());
        const QRect frame = frameGeometry();
        profile_->move(frame.left(), frame.bottom() + 8);
        ShareKeys(profile_);
        connect(profile_, &ProfileWindow::Closed, this, [this] {
            view_->SetProfileTool(false);
            UpdateHistoryItems();
        });
    }
    profile_->show();
    profile_->raise();
}

void TSLWindow::CmProfile() {
    // The tool draws lines with a plain drag while it is on.
    view_->SetProfileTool(!view_->ProfileTool());
    if (view_->ProfileTool()) {
        ShowProfileWindow();
    } else if (profile_ != nullptr) {
        profile_->hide();
    }
    UpdateHistoryItems();
}

void TSLWindow::CmCompare() {
    if (view_->CompareBefore() != nullptr) {
        view_->ShowCompare(nullptr);
        view_->SetCompareText(QString());
        ImageState none;
        SwapImage(compareImage_, none);
        compareFileContent_ = 0;
    } else {
        view_->ShowCompare(&compareImage_);
        RefreshCompare();
    }
    UpdateHistoryItems();
}

void TSLWindow::SetCompareSaved(bool saved) {
    compareSaved_ = saved;
    settings::SetValue(QString::fromLatin1(kCompareSavedKey), saved);
    RefreshCompare();
    UpdateHistoryItems();
}

void TSLWindow::RefreshCompare() {
    if (view_->CompareBefore() == nullptr) return;
    // The images the document holds are shown where they are; only a
    // content it no longer holds is read from the file, once.
    const DibImage* before = nullptr;
    std::string text;
    if (!compareSaved_) {
        if (const ImageState* last = doc_.History.UndoState()) {
            before = last;
            text = "Before " + doc_.History.UndoName();
        }
    }
    if (before == nullptr) {
        text = doc_.SavedSinceOpen() ? "As last saved" : "As opened";
        before = doc_.SavedImage();
    }
    if (before == nullptr) {
        const std::uint64_t content = doc_.History.SavedContent();
        if (compareFileContent_ != content || compareFileName_ != doc_.FileName) {
            compareFileContent_ = 0;
            if (LoadImageFile(compareImage_, doc_.FileName)) {
                compareFileContent_ = content;
                compareFileName_ = doc_.FileName;
            } else if (CopyImage(doc_.DibImage, compareImage_)) {
                // The file cannot be read: the image now on both sides.
                text = "Now";
            } else {
                view_->ShowCompare(nullptr);
                view_->SetCompareText(QString());
                return;
            }
        }
        before = &compareImage_;
    } else if (compareFileContent_ != 0) {
        // The copy read from the file is no longer wanted.
        ImageState none;
        SwapImage(compareImage_, none);
        compareFileContent_ = 0;
    }
    view_->ShowCompare(before);
    view_->SetCompareText(QString::fromStdString(text));
}

// --------------------------------------------------------------- The view

bool TSLWindow::Zoomed() const { return view_->Zoomed(); }

bool TSLWindow::DisplayChecked() const { return view_->DisplayChecked(); }

void TSLWindow::UpdateScrollRanges() { view_->UpdateScrollRanges(); }

void TSLWindow::InvalidateClient(bool now) { view_->ImageChanged(now); }

void TSLWindow::RepaintInvalid() { view_->RepaintInvalid(); }

void TSLWindow::CmZoom() { view_->ToggleZoom(); }

void TSLWindow::CmZoomIn() { view_->ZoomIn(); }

void TSLWindow::CmZoomOut() { view_->ZoomOut(); }

void TSLWindow::CmFitToWindow() { view_->FitToWindow(); }

// ------------------------------------------------------------ Window events

void TSLWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The outer frame, decorations included, is 540 x 370 at 50, 50. A window
    // manager frames the window only after it is shown, so the frame is
    // looked for at every move and resize, and on a short timer, for a
    // while; without a window manager there is none and nothing changes.
    if (placingTimer_ == nullptr) {
        placing_ = true;
        placingSince_.start();
        placingTimer_ = new QTimer(this);
        placingTimer_->setInterval(20);
        connect(placingTimer_, &QTimer::timeout, this, &TSLWindow::PlaceFrame);
        placingTimer_->start();
        PlaceFrame();
    }
}

void TSLWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    PlaceFrame();
}

void TSLWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    PlaceFrame();
}

void TSLWindow::PlaceFrame() {
    if (!placing_) return;
    const QRect frame = frameGeometry();
    const QRect inner = geometry();
    if (frame.size() == inner.size()) {
        if (placingSince_.elapsed() > kFrameWaitMs) {
            placing_ = false;
            placingTimer_->stop();
        }
        return;
    }
    placing_ = false;
    placingTimer_->stop();
    resize(540 - (frame.width() - inner.width()), 370 - (frame.height() - inner.height()));
    move(50, 50);
}

void TSLWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized()) {
        view_->SizeChanged(1, view_->viewport()->width(), view_->viewport()->height());
    }
}

void TSLWindow::closeEvent(QCloseEvent* event) {
    // Closing the frame asks the same question as Exit when changes would be lost.
    if (!exiting_ && AskSaveChangesIfChanged(*this, *FileData) == AskResult::Abandon) {
        event->ignore();
        return;
    }
    event->accept();
    if (!exiting_) QApplication::exit(0);
}

// ---------------------------------------------------------- Message boxes

int TSLWindow::MessageBox(const std::string& text, const std::string& caption, int type) {
    return dialogs_->MessageBox(this, text, caption, type);
}

void TSLWindow::LeaveMessageLoop(int code) {
    exiting_ = true;
    close();
    QApplication::exit(code);
}

void TSLWindow::SetupHook() { AboutCommand(*this); }

}  // namespace tessoral
