#include "app/TSLWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFile>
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
#include <QThread>
#include <QWheelEvent>
#include <QWindow>
#include <QWindowStateChangeEvent>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "app/FileCommands.h"
#include "image/ImageFormats.h"
#include "ops/gui/OperationCommands.h"
#include "resources/Commands.h"
#include "resources/Icon.h"
#include "resources/MenuPlan.h"
#include "transforms/Fft.h"
#include "transforms/gui/SubWindow.h"
#include "transforms/gui/TransformCommands.h"
#include "view/ViewModel.h"
#include "view/gui/HistogramWindow.h"
#include "view/gui/InfoCommands.h"

namespace tessoral {

namespace {
// How long after the first show a window manager's frame is waited for.
constexpr qint64 kFrameWaitMs = 3000;

const char* const kFormatWarning =
    "Please note that most functions are available only for 256-color bitmaps, "
    "and that transforms operate only on 256-color\n256 x 256 images.";
const char* const kFormatCaption = "Bitmap Format";

// Sets `title` as it is. Qt reads "[*]" in a window title as the place of
// the modified mark and drops it from the title shown; "[*][*]" shows one
// "[*]". Every "[*]" of a file name is doubled so that it is shown.
void SetLiteralTitle(QWidget* window, const QString& title) {
    QString escaped = title;
    escaped.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    window->setWindowTitle(escaped);
}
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
        if (steps != 0 && window_->Doc().ImageLoaded) window_->ZoomAbout(steps, wheel->position().toPoint());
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
    UpdateActions();
}

TSLWindow::~TSLWindow() {
    // The histogram window follows the document: it goes first.
    delete histogram_;
    histogram_ = nullptr;
    FileData.reset();
    ProgressWindow.reset();
}

QColor TSLWindow::Background() { return QColor(0, 0, 255); }

void TSLWindow::BuildMenus() {
    QMenuBar* bar = menuBar();
    for (const PlannedMenu& planned : PlanMenus(operations_)) {
        QMenu* menu = bar->addMenu(QString::fromStdString(planned.title));
        connect(menu, &QMenu::aboutToShow, this, &TSLWindow::UpdateActions);
        menus_.push_back(menu);
        for (const PlannedItem& item : planned.items) {
            if (item.id == 0) {
                menu->addSeparator();
                continue;
            }
            if (handlers_.count(item.id) == 0) {
                throw std::logic_error("command " + std::to_string(item.id) + " has no handler");
            }
            auto* action = new QAction(QString::fromStdString(item.text), this);
            action->setShortcuts(Shortcuts(item));
            action->setShortcutContext(Qt::WindowShortcut);
            const unsigned options = item.layout != nullptr ? item.layout->options : kPlainItem;
            action->setCheckable((options & kCheckable) != 0);
            action->setEnabled((options & kInitiallyGrayed) == 0);
            const int id = item.id;
            connect(action, &QAction::triggered, this, [this, id] { RunCommand(id); });
            menu->addAction(action);
            addAction(action);  // the shortcut works while the menus are closed
            actions_[id] = action;
        }
    }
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
        {CM_SAVE, [&context] { SaveFileCommand(context); }},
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
        {CM_HISTOGRAM, [this, &context] { histogram_ = HistogramCommand(context, histogram_); }},
        {CM_TEXTBOOK, [this] {
             TextbookFilters = !TextbookFilters;
             UpdateHistoryItems();
         }},
    };
    // Every operation with a command runs its row: through its own flow
    // where it has one, through the generic one otherwise.
    OperationFlows flows;
    AddPointFlows(flows);
    AddFilterFlows(flows);
    AddTransformFlows(flows);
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
    f.zoomInRoom = Zoom.Step() < kLastStep;
    f.zoomOutRoom = Zoom.Step() > 0;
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
    const auto label = [](const char* verb, const std::string& step, const char* key) {
        std::string text = std::string("&") + verb;
        if (!step.empty()) text += " " + step;
        return QString::fromStdString(text + "\t" + key);
    };
    if (QAction* undo = Action(CM_UNDO)) {
        undo->setText(label("Undo", doc_.ImageLoaded ? doc_.History.UndoName() : std::string(), "Alt-Backspace"));
    }
    if (QAction* redo = Action(CM_REDO)) {
        redo->setText(label("Redo", doc_.ImageLoaded ? doc_.History.RedoName() : std::string(), "Ctrl-Y"));
    }
    if (QAction* textbook = Action(CM_TEXTBOOK)) textbook->setChecked(TextbookFilters);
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
        Zoomed = false;
        Zoom = ViewZoom{};
        if (!doc_.FormatWarningShown && !(doc_.GrayImage && doc_.Square256)) {
            MessageBox(kFormatWarning, kFormatCaption, MB_OK_EXCLAMATION);
            doc_.FormatWarningShown = true;
        }
        ShowDocumentTitle();
        shownWidth_ = doc_.ImageWidth;
        shownHeight_ = doc_.ImageHeight;
        UpdateScrollRanges();
        AddRecentFile(doc_.FileName);
        break;
    case DocumentEvent::Changed:
        // The title's notice follows the colour table; the scroll ranges
        // follow an image of another size.
        ShowDocumentTitle();
        if (doc_.ImageWidth != shownWidth_ || doc_.ImageHeight != shownHeight_) {
            shownWidth_ = doc_.ImageWidth;
            shownHeight_ = doc_.ImageHeight;
            UpdateScrollRanges();
        }
        InvalidateClient();
        break;
    case DocumentEvent::Saved:
        ShowDocumentTitle();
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

void TSLWindow::ShowPreview(const tessoral::DibImage* image) {
    preview_ = image;
    InvalidateClient();
}

// ------------------------------------------------------- Scrolling and zoom

QPoint TSLWindow::ScrollPosition() const {
    return {client_->horizontalScrollBar()->value(), client_->verticalScrollBar()->value()};
}

void TSLWindow::UpdateScrollRanges() {
    const QSize client = client_->viewport()->size();
    const ScrollGeometry g = ComputeScrollGeometry(doc_.ImageWidth, doc_.ImageHeight, Zoom.Current(), client.width(), client.height());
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
    Zoom.SetStep(FitStep(doc_.ImageWidth, doc_.ImageHeight, room.width(), room.height()));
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
    if (!doc_.ImageLoaded) return;
    const tessoral::DibImage& image = ShownImage();
    const Scale scale = Zoom.Current();
    std::string text;
    if (pointer_) {
        const QPoint drawn = *pointer_ + ScrollPosition();
        const std::int64_t x = ImageCoordinateAt(drawn.x(), scale);
        const std::int64_t y = ImageCoordinateAt(drawn.y(), scale);
        const int w = std::min<int>(doc_.ImageWidth, image.Width);
        const int h = std::min<int>(doc_.ImageHeight, image.Height);
        const bool held = image.Pixels.size() >= image.RowLength() * static_cast<std::size_t>(std::max(h, 0));
        // Only the drawn pixels: a reduced view's last block may be partial.
        const bool over = drawn.x() >= 0 && drawn.y() >= 0 && drawn.x() < DrawnExtent(w, scale) &&
                          drawn.y() < DrawnExtent(h, scale);
        if (held && over) {
            text = tessoral::ReadoutText(image, static_cast<int>(std::min<std::int64_t>(x, w - 1)),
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
