#include "app/TSLWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMoveEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStatusBar>
#include <QWheelEvent>
#include <QWindowStateChangeEvent>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "image/ImageFormats.h"
#include "resources/Commands.h"
#include "resources/Icon.h"
#include "transforms/Fft.h"
#include "transforms/gui/SubWindow.h"
#include "view/ViewModel.h"

namespace tessoral {

namespace {
// How long after the first show a window manager's frame is waited for.
constexpr qint64 kFrameWaitMs = 3000;
}  // namespace

// ---------------------------------------------------------------- ClientArea

ClientArea::ClientArea(TSLWindow* window) : QAbstractScrollArea(window), window_(window) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Window, TSLWindow::Background());
    pal.setColor(QPalette::Base, TSLWindow::Background());
    viewport()->setPalette(pal);
    viewport()->setBackgroundRole(QPalette::Window);
    viewport()->setAutoFillBackground(true);  // the erase in blue before each paint
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, false);
    setFocusPolicy(Qt::StrongFocus);  // arrows and page keys scroll
    viewport()->setMouseTracking(true);  // the readout follows the pointer
}

void ClientArea::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QPoint pos = window_->ScrollPosition();
    painter.translate(-pos);
    window_->PaintClient(painter, event->rect().translated(pos));
}

bool ClientArea::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::Resize: {
        const auto* resize = static_cast<QResizeEvent*>(event);
        window_->SizeChanged(window_->isMinimized() ? 1 : 0, resize->size().width(), resize->size().height());
        break;
    }
    case QEvent::MouseMove:
        window_->PointerMoved(static_cast<QMouseEvent*>(event)->position().toPoint());
        break;
    case QEvent::Leave:
        window_->PointerLeft();
        break;
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (!(wheel->modifiers() & Qt::ControlModifier)) {
            wheelRemainder_ = 0;
            break;
        }
        // Ctrl+wheel zooms about the pointer, one step per notch (120
        // eighths of a degree), finer wheels adding up to a notch.
        wheelRemainder_ += wheel->angleDelta().y();
        const int steps = wheelRemainder_ / 120;
        wheelRemainder_ -= steps * 120;
        if (steps != 0 && window_->ImageLoaded) window_->ZoomAbout(steps, wheel->position().toPoint());
        wheel->accept();
        return true;
    }
    default:
        break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void ClientArea::scrollContentsBy(int dx, int dy) {
    // Move what is already drawn and repaint only the uncovered part.
    viewport()->scroll(dx, dy);
    window_->UpdateReadout();
}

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
    client_ = new ClientArea(this);
    setCentralWidget(client_);
    client_->setFocus();
    // The status line with the readout appears once an image is open; until
    // then the client area has the whole window below the menu bar.
    auto* status = new QStatusBar(this);
    status->setSizeGripEnabled(false);
    readout_ = new QLabel(status);
    readout_->setTextFormat(Qt::PlainText);
    // Whatever the text, the status line keeps its size: a change of the
    // readout never resizes the window or the client area.
    readout_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    readout_->setText(QStringLiteral("zoom 1x"));
    status->setFixedHeight(status->sizeHint().height());
    status->addWidget(readout_, 1);
    setStatusBar(status);
    status->hide();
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

QColor TSLWindow::Background() { return QColor(0, 0, 255); }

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
    f.zoomInRoom = Zoom.Step() < kLastStep;
    f.zoomOutRoom = Zoom.Step() > 0;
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

// ------------------------------------------------------- Scrolling and zoom

QPoint TSLWindow::ScrollPosition() const {
    return {client_->horizontalScrollBar()->value(), client_->verticalScrollBar()->value()};
}

void TSLWindow::UpdateScrollRanges() {
    const QSize client = client_->viewport()->size();
    const ScrollGeometry g = ComputeScrollGeometry(ImageWidth, ImageHeight, Zoom.Current(), client.width(), client.height());
    QScrollBar* h = client_->horizontalScrollBar();
    QScrollBar* v = client_->verticalScrollBar();
    h->setRange(0, g.xRange);
    v->setRange(0, g.yRange);
    h->setSingleStep(1);
    v->setSingleStep(1);
    h->setPageStep(g.xPage);
    v->setPageStep(g.yPage);
    h->setValue(0);
    v->setValue(0);
}

void TSLWindow::SizeChanged(int /*sizeType*/, int /*width*/, int /*height*/) {
    UpdateScrollRanges();
    RepaintView();
}

void TSLWindow::CmZoom() {
    Zoom.Toggle();
    Zoomed = Zoom.IsDouble();
    UpdateScrollRanges();
    RepaintView();
}

void TSLWindow::SetZoomStep(int step, QPoint anchor) {
    const Scale from = Zoom.Current();
    const QPoint scroll = ScrollPosition();
    Zoom.SetStep(step);
    Zoomed = Zoom.IsDouble();
    const Scale to = Zoom.Current();
    // The new ranges first (the scroll bars they bring change the client
    // area), then the position that keeps the anchor's point in place.
    UpdateScrollRanges();
    // The scroll area shows or hides its bars for the new ranges in a
    // queued call; have it now, so the size event it brings (which returns
    // to the origin) comes before the position is set.
    QCoreApplication::sendPostedEvents(client_, QEvent::MetaCall);
    QScrollBar* h = client_->horizontalScrollBar();
    QScrollBar* v = client_->verticalScrollBar();
    h->setValue(static_cast<int>(ScrollAfterZoom(scroll.x(), anchor.x(), from, to, h->maximum())));
    v->setValue(static_cast<int>(ScrollAfterZoom(scroll.y(), anchor.y(), from, to, v->maximum())));
    RepaintView();
}

void TSLWindow::ZoomAbout(int steps, QPoint anchor) {
    const int step = std::clamp(Zoom.Step() + steps, 0, kLastStep);
    if (step != Zoom.Step()) SetZoomStep(step, anchor);
}

void TSLWindow::CmZoomIn() { ZoomAbout(1, client_->viewport()->rect().center()); }

void TSLWindow::CmZoomOut() { ZoomAbout(-1, client_->viewport()->rect().center()); }

void TSLWindow::CmFitToWindow() {
    // The whole image fits, so no scroll bar takes room from the client area.
    const QSize room = client_->maximumViewportSize();
    Zoom.SetStep(FitStep(ImageWidth, ImageHeight, room.width(), room.height()));
    Zoomed = Zoom.IsDouble();
    UpdateScrollRanges();
    RepaintView();
}

// ------------------------------------------------------------ Pixel readout

void TSLWindow::PointerMoved(QPoint pos) {
    pointer_ = pos;
    UpdateReadout();
}

void TSLWindow::PointerLeft() {
    pointer_.reset();
    UpdateReadout();
}

void TSLWindow::UpdateReadout() {
    if (!ImageLoaded) return;
    const Scale scale = Zoom.Current();
    std::string text;
    if (pointer_) {
        const QPoint drawn = *pointer_ + ScrollPosition();
        const std::int64_t x = ImageCoordinateAt(drawn.x(), scale);
        const std::int64_t y = ImageCoordinateAt(drawn.y(), scale);
        const int w = std::min<int>(ImageWidth, DibImage.Width);
        const int h = std::min<int>(ImageHeight, DibImage.Height);
        const bool held = DibImage.Pixels.size() >= DibImage.RowLength() * static_cast<std::size_t>(std::max(h, 0));
        // Only the drawn pixels: a reduced view's last block may be partial.
        const bool over = drawn.x() >= 0 && drawn.y() >= 0 && drawn.x() < DrawnExtent(w, scale) &&
                          drawn.y() < DrawnExtent(h, scale);
        if (held && over) {
            text = tessoral::ReadoutText(DibImage, static_cast<int>(std::min<std::int64_t>(x, w - 1)),
                                         static_cast<int>(std::min<std::int64_t>(y, h - 1)), scale);
        }
    }
    if (text.empty()) text = tessoral::ReadoutText(scale);
    const QString shown = QString::fromStdString(text);
    if (readout_->text() != shown) readout_->setText(shown);
}

QString TSLWindow::ReadoutShown() const { return readout_->text(); }

void TSLWindow::RepaintView() {
    UpdateReadout();
    client_->viewport()->update();
}

void TSLWindow::InvalidateClient(bool now) {
    reduced_.Clear();
    UpdateReadout();
    if (now) {
        client_->viewport()->repaint();
    } else {
        client_->viewport()->update();
    }
}

void TSLWindow::RepaintInvalid() {
    // Widget updates are posted to the top-level window as one request.
    QCoreApplication::sendPostedEvents(this, QEvent::UpdateRequest);
}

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
        SizeChanged(1, client_->viewport()->width(), client_->viewport()->height());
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
