// The one main window: the menus and accelerators built from the menu
// layout and the operations table, the enabling, the dispatch of every
// command to its handler, the dialogs and message boxes, scrolling and zoom.
// The document (document/Document.h) holds the image and its state; the
// handlers reach it through the CommandContext the window implements, and
// live beside their subsystem: app/FileCommands.cpp (File, Edit), ops/gui/
// (Process, Filter, Edge Detection), transforms/gui/ (Transform), view/gui/
// (Info, and the painting of the image and the title screen).
#pragma once

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document/Document.h"
#include "image/DibImage.h"
#include "platform/CommandContext.h"
#include "platform/DialogService.h"
#include "platform/FileData.h"
#include "resources/Commands.h"
#include "view/Render.h"
#include "view/ViewModel.h"

class QAction;
class QLabel;
class QMenu;
class QPainter;

namespace tessoral {

class TSLWindow;
class SubWindow;
class HistogramWindow;

// The client area: a scroll area whose viewport the main window paints.
class ClientArea : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit ClientArea(TSLWindow* window);

protected:
    void paintEvent(QPaintEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;

private:
    TSLWindow* window_;
    int wheelRemainder_ = 0;  // Ctrl+wheel: eighths of a degree not yet turned into zoom steps
};

class TSLWindow : public QMainWindow, public CommandContext {
    Q_OBJECT
public:
    // `dialogs` null means the real Qt dialogs. The operations are the
    // operations table's and `moreOperations` after them (tests add their own).
    explicit TSLWindow(std::unique_ptr<DialogService> dialogs = nullptr,
                       const std::vector<OperationRow>& moreOperations = {});
    ~TSLWindow() override;

    // ---- State beside the document ----
    std::unique_ptr<SubWindow> ProgressWindow;
    std::unique_ptr<tessoral::FileData> FileData;
    bool Zoomed = false;
    bool DisplayChecked = false;
    // The seven 3 x 3 commands run the textbook form, from the old pixels.
    bool TextbookFilters = false;
    // The view's zoom; Zoomed tells whether it is double size.
    ViewZoom Zoom;

    // ---- Start-up ----
    // Runs once, after the window exists and before it is first shown: shows
    // the About dialog modally.
    void SetupHook();

    // ---- Commands ----
    // Runs command `id` if it is enabled now; returns whether it ran.
    bool RunCommand(int id);
    // Whether command `id` is enabled now: an operation's by the operations
    // table, every other by its row's rule on Flags().
    bool IsCommandEnabled(int id) const;
    // Derives every action's enabled state from the document.
    void UpdateActions();
    // The flags the enabling rules read.
    DocumentFlags Flags() const;
    QAction* Action(int id) const;
    QMenu* Menu(int index) const;
    // The operation row of command `id`, or null.
    const OperationRow* OperationOf(int id) const;

    // Opens a file named on the command line, dropped on the window or
    // chosen from the recent files: the changed-image question first, as
    // for Open.
    void OpenFromOutside(const std::string& path);
    // Recently opened files, newest first, kept between runs.
    const std::vector<std::string>& RecentFiles() const { return recentFiles_; }
    QMenu* RecentMenu() const { return recentMenu_; }

    // The view's commands (app/TSLWindow.cpp)
    void CmZoom();
    void CmZoomIn();
    void CmZoomOut();
    void CmFitToWindow();

    // Seam for tests: when set, a confirmed transform calls it with the
    // command id and the operation, instead of running the operation itself,
    // while the notice is up. It may run the operation or throw in its place.
    std::function<void(int, const std::function<void()>&)> TransformRunner;

    // The histogram window, once F3 has made it; null before.
    HistogramWindow* Histogram() const { return histogram_; }

    // ---- CommandContext ----
    Document& Doc() override { return doc_; }
    const Document& Doc() const { return doc_; }
    DialogService& Dialogs() override { return *dialogs_; }
    QWidget* Owner() override { return this; }
    // Every message box of the program, owned by the main window.
    int MessageBox(const std::string& text, const std::string& caption, int type) override;
    void ShowProgressNotice() override;
    void CloseProgressNotice() override;
    void RunUnderNotice(int command, const std::function<void()>& operation) override;
    bool TextbookFiltersOn() const override { return TextbookFilters; }
    void ShowPreview(const DibImage* image) override;
    void InvalidateView(bool now = false) override { InvalidateClient(now); }
    void RepaintInvalid() override;

    // ---- Scrolling and zoom ----
    void UpdateScrollRanges();
    // sizeType 1 means minimized.
    void SizeChanged(int sizeType, int width, int height);
    QPoint ScrollPosition() const;
    // Sets the zoom to `step`, keeping the point of the image at `anchor`
    // (client coordinates) where it is, as far as the scroll ranges allow.
    void SetZoomStep(int step, QPoint anchor);
    // One step in (`steps` > 0) or out per unit of `steps`, about `anchor`.
    void ZoomAbout(int steps, QPoint anchor);

    // ---- Pixel readout ----
    // The pointer moved to `pos` over the client area, or left it.
    void PointerMoved(QPoint pos);
    void PointerLeft();
    // Shows what lies under the pointer now: after a move, a scroll, a zoom
    // or a change of the pixels.
    void UpdateReadout();
    QString ReadoutShown() const;
    QLabel* Readout() const { return readout_; }
    ClientArea* Client() const { return client_; }

    // ---- Painting (view/gui/ImageView.cpp, view/gui/TitleScreen.cpp) ----
    // Draws the client area; the painter is already shifted by minus the
    // scroll position and the area erased in blue. `update` is the region
    // being repainted, in the same (scrolled) coordinates.
    void PaintClient(QPainter& painter, const QRect& update);
    void PaintTitle(QPainter& painter);

    // Invalidates the whole client area with background erase; with `now`
    // it is repainted before returning.
    void InvalidateClient(bool now = false);

    // Leaves the message loop with `code` once the window has closed; the
    // close does not ask about unsaved changes again.
    void LeaveMessageLoop(int code);

    // The background colour of the client area.
    static QColor Background();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    using Handler = std::function<void()>;
    // Every command's handler, by command number.
    void RegisterHandlers();
    void BuildMenus();
    // Sizes the window so that its outer frame is 540 x 370 at 50, 50, once
    // a window manager has framed it; until then the frame is not known.
    void PlaceFrame();
    // What the window follows of the document: the view, the title, the
    // recent files and the enabling.
    void DocumentEventHappened(DocumentEvent event);
    // Sets the window title to the document's title.
    void ShowDocumentTitle();
    // The Undo and Redo items name their steps; the setting shows its mark.
    void UpdateHistoryItems();
    void AddRecentFilesMenu();
    void LoadRecentFiles();
    void AddRecentFile(const std::string& path);
    void RebuildRecentMenu();
    // Has the whole client area repainted, the pixels unchanged.
    void RepaintView();
    // The image the view shows: a preview while one is up, else the document's.
    const tessoral::DibImage& ShownImage() const { return preview_ != nullptr ? *preview_ : doc_.DibImage; }

    std::unique_ptr<DialogService> dialogs_;
    Document doc_;
    std::vector<OperationRow> operations_;
    std::map<int, Handler> handlers_;
    const tessoral::DibImage* preview_ = nullptr;
    // The figures the view was last laid out for.
    std::int16_t shownWidth_ = 0;
    std::int16_t shownHeight_ = 0;
    ClientArea* client_ = nullptr;
    QLabel* readout_ = nullptr;
    // The reduced view of the image; made again after InvalidateClient,
    // which every change of the pixels calls.
    ReducedCache reduced_;
    std::optional<QPoint> pointer_;
    std::map<int, QAction*> actions_;
    std::vector<QMenu*> menus_;
    bool exiting_ = false;
    // The frame is still to be placed; how long to keep looking for it.
    bool placing_ = false;
    QElapsedTimer placingSince_;
    QTimer* placingTimer_ = nullptr;
    HistogramWindow* histogram_ = nullptr;  // a child window, owned by Qt
    std::vector<std::string> recentFiles_;
    QMenu* recentMenu_ = nullptr;
};

}  // namespace tessoral
