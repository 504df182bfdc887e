#include "app/TSLWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMoveEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QResizeEvent>
#include <QStatusBar>
#include <QWindowStateChangeEvent>

#include <stdexcept>
#include <string>

#include "image/ImageFormats.h"
#include "resources/Commands.h"
#include "resources/Icon.h"
#include "transforms/Fft.h"
#include "transforms/gui/SubWindow.h"
#include "view/ViewModel.h"
#include "view/gui/ImageView.h"

namespace tessoral {

namespace {
// How long after the first show a window manager's frame is waited for.
constexpr qint64 kFrameWaitMs = 3000;
}  // namespace

// ----------------------------------------------------------------- TSLWindow

namespace {

// The keys that run a row's command.
QList<QKeySequence> Shortcuts(const MenuItemSpec& item) {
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

TSLWindow::TSLWindow(std::unique_ptr<DialogService> dialogs)
    : dialogs_(dialogs ? std::move(dialogs) : std::make_unique<QtDialogService>()) {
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
    (void)Twiddles();
    FileData = std::make_unique<tessoral::FileData>();
    BuildMenus();
    setWindowIcon(TessoralIcon());
    resize(540, 370);
    move(50, 50);
    setAcceptDrops(true);  // a file dropped on the window opens
    AddRecentFilesMenu();
    LoadRecentFiles();
    UpdateActions();
}

TSLWindow::~TSLWindow() {
    FileData.reset();
    ProgressWindow.reset();
}

void TSLWindow::BuildMenus() {
    QMenuBar* bar = menuBar();
    for (std::size_t m = 0; m < kMenuTitles.size(); ++m) {
        menus_[m] = bar->addMenu(QString::fromLatin1(kMenuTitles[m]));
        connect(menus_[m], &QMenu::aboutToShow, this, &TSLWindow::UpdateActions);
    }
    for (const MenuItemSpec& item : kMenuItems) {
        QMenu* menu = menus_[static_cast<std::size_t>(item.menu)];
        if (item.id == 0) {
            menu->addSeparator();
            continue;
        }
        if (HandlerOf(item.id) == nullptr) {
            throw std::logic_error("command " + std::to_string(item.id) + " has no handler");
        }
        auto* action = new QAction(QString::fromLatin1(item.text), this);
        action->setShortcuts(Shortcuts(item));
        action->setShortcutContext(Qt::WindowShortcut);
        action->setCheckable((item.options & kCheckable) != 0);
        action->setEnabled((item.options & kInitiallyGrayed) == 0);
        const int id = item.id;
        connect(action, &QAction::triggered, this, [this, id] { RunCommand(id); });
        menu->addAction(action);
        addAction(action);  // the shortcut works while the menus are closed
        actions_[id] = action;
    }
}

QAction* TSLWindow::Action(int id) const {
    const auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

QMenu* TSLWindow::Menu(int index) const { return menus_.at(static_cast<std::size_t>(index)); }

TSLWindow::Handler TSLWindow::HandlerOf(int id) {
    static const std::map<int, Handler> handlers = {
        {CM_OPEN, &TSLWindow::CmOpen},
        {CM_SAVE, &TSLWindow::CmSave},
        {CM_SAVEAS, &TSLWindow::CmSaveAs},
        {CM_REVERT, &TSLWindow::CmRevert},
        {CM_EXIT, &TSLWindow::CmExitApp},
        {CM_ZOOM, &TSLWindow::CmZoom},
        {CM_ZOOMIN, &TSLWindow::CmZoomIn},
        {CM_ZOOMOUT, &TSLWindow::CmZoomOut},
        {CM_FITWINDOW, &TSLWindow::CmFitToWindow},
        {CM_NEGATE, &TSLWindow::CmNegate},
        {CM_BITPLANE, &TSLWindow::CmBitplane},
        {CM_GRAYSLICE, &TSLWindow::CmGraySlice},
        {CM_CONVERTGRAY, &TSLWindow::CmConvertToGray},
        {CM_DCT8X8, &TSLWindow::CmDct8x8},
        {CM_DFT8X8, &TSLWindow::CmDft8x8},
        {CM_DFT256, &TSLWindow::CmDft256x256},
        {CM_LOWPASS, &TSLWindow::CmLowpass},
        {CM_HIGHPASS, &TSLWindow::CmHighpass},
        {CM_HIGHBOOST, &TSLWindow::CmHighBoost},
        {CM_VERTICAL, &TSLWindow::CmVertical},
        {CM_HORIZONTAL, &TSLWindow::CmHorizontal},
        {CM_SLOPEUP, &TSLWindow::CmSlopeUp},
        {CM_SLOPEDOWN, &TSLWindow::CmSlopeDown},
        {CM_STATISTICS, &TSLWindow::CmStatistics},
        {CM_ABOUT, &TSLWindow::CmAbout},
        {CM_HISTOGRAM, &TSLWindow::CmHistogram},
        {CM_UNDO, &TSLWindow::CmUndo},
        {CM_REDO, &TSLWindow::CmRedo},
        {CM_TEXTBOOK, &TSLWindow::CmTextbookFilters},
    };
    const auto it = handlers.find(id);
    return it == handlers.end() ? nullptr : it->second;
}

DocumentFlags TSLWindow::Flags() const {
    DocumentFlags f;
    f.imageLoaded = ImageLoaded;
    f.imageModified = ImageModified;
    f.readOnly = ReadOnly;
    f.grayImage = GrayImage;
    f.square256 = Square256;
    f.canUndo = ImageLoaded && History.CanUndo();
    f.canRedo = ImageLoaded && History.CanRedo();
    f.grayLevels = HasIdentityGrayRamp(DibImage);
    f.zoomInRoom = view_->Zoom().Step() < kLastStep;
    f.zoomOutRoom = view_->Zoom().Step() > 0;
    return f;
}

bool TSLWindow::IsCommandEnabled(int id) const {
    const MenuItemSpec* item = FindCommand(id);
    return item != nullptr && IsEnabled(item->enabledWhen, Flags());
}

void TSLWindow::UpdateActions() {
    const DocumentFlags flags = Flags();
    for (const auto& [id, action] : actions_) action->setEnabled(IsEnabled(FindCommand(id)->enabledWhen, flags));
    UpdateHistoryItems();
    if (ImageLoaded && statusBar()->isHidden()) {
        statusBar()->show();
        // Lay out now, so the client area has its new size (and the scroll
        // ranges follow it) before anything is drawn.
        if (layout() != nullptr) layout()->activate();
    }
}

bool TSLWindow::RunCommand(int id) {
    UpdateActions();
    if (!IsCommandEnabled(id)) return false;
    const Handler handler = HandlerOf(id);
    if (handler == nullptr) return false;
    // A newly read image arrives in a new buffer; a step or a move through
    // the history changes the history's serial.
    const std::uint8_t* pixels = DibImage.Pixels.data();
    const std::uint64_t serial = History.Serial();
    if (IsStep(id)) {
        RunAsStep(id, handler);
    } else {
        (this->*handler)();
    }
    // An image that is not changed is the one on disk.
    if (!ImageModified) History.MarkSaved();
    UpdateActions();
    if (DibImage.Pixels.data() != pixels || History.Serial() != serial) emit ImageChanged();
    return true;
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
    if (!exiting_ && AskSaveChangesIfChanged() == Abandon) {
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

void TSLWindow::SetupHook() { CmAbout(); }

}  // namespace tessoral
