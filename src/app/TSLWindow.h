// The one main window: the image, the document state beside it, the menu and
// accelerators, the command table with its enabling, scrolling and zoom, and
// the message-box service. The command handlers of each menu are defined
// beside their subsystem: app/DocumentCommands.cpp (File), ops/gui/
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

#include "document/UndoHistory.h"
#include "image/DibImage.h"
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

class TSLWindow : public QMainWindow {
    Q_OBJECT
public:
    enum AskResult { Proceed = 1, Abandon = 2 };

    // `dialogs` null means the real Qt dialogs.
    explicit TSLWindow(std::unique_ptr<DialogService> dialogs = nullptr);
    ~TSLWindow() override;

    // ---- State (fields in order) ----
    tessoral::DibImage DibImage;
    std::int16_t ImageWidth = 0;
    std::int16_t ImageHeight = 0;
    std::string FileName;
    std::int8_t SaveResult = 2;
    std::unique_ptr<SubWindow> ProgressWindow;
    std::unique_ptr<tessoral::FileData> FileData;
    bool ImageModified = false;
    bool ImageLoaded = false;
    bool ReadOnly = false;
    bool Zoomed = false;
    bool GrayImage = false;
    bool Square256 = false;
    bool FormatWarningShown = false;
    bool DisplayChecked = false;
    BitplaneTransfer BitplaneChoice{};  // set by ResetBitplaneChoice before first use
    SliceTransfer SliceFields;          // four empty texts

    // ---- Beside the document state ----
    // Every step that changed the pixels, for Undo and Redo (app/UndoCommands.cpp).
    UndoHistory History;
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
    // Whether the enabling rule of command `id`'s row holds for Flags().
    bool IsCommandEnabled(int id) const;
    // Derives every action's enabled state from the flags.
    void UpdateActions();
    // The flags the enabling rules read.
    DocumentFlags Flags() const;
    QAction* Action(int id) const;
    QMenu* Menu(int index) const;

    // File (app/DocumentCommands.cpp)
    void CmOpen();
    void CmSave();
    void CmSaveAs();
    void CmRevert();
    void CmExitApp();
    // The changed-image question: Yes saves through Save As, No lets the
    // changes go, Cancel (or a Save As that writes nothing) keeps them.
    AskResult AskSaveChanges();
    // Asks it when there are changes to lose; otherwise Proceed.
    AskResult AskSaveChangesIfChanged();
    std::string TitlePrefix() const;
    void ClassifyImage();
    void ResetBitplaneChoice();
    // The document title: TitlePrefix, and a notice when the operations
    // would work on colour indices that are not the gray levels shown.
    std::string DocumentTitle() const;
    // Sets the window title to DocumentTitle.
    void ShowDocumentTitle();
    // Reads `path` as Open does once its dialog has returned it, with its
    // messages; true when the image was replaced.
    bool OpenPath(const std::string& path, bool readOnly);
    // Opens a file named on the command line, dropped on the window or
    // chosen from the recent files: the changed-image question first, as
    // for Open.
    void OpenFromOutside(const std::string& path);
    // Recently opened files, newest first, kept between runs.
    const std::vector<std::string>& RecentFiles() const { return recentFiles_; }
    QMenu* RecentMenu() const { return recentMenu_; }
    // Reads the image again from FileName (Revert, the bitplane command).
    // Returns false when the file cannot be read; the image is then left as
    // it was. When the file now holds an image of another size or format the
    // image is classified again and the scroll ranges set anew, so GrayImage
    // and Square256 tell afterwards what the pixels are.
    bool ReloadFromFile();

    // Process (app/TSLWindow.cpp for zoom; ops/gui/PointCommands.cpp)
    void CmZoom();
    void CmZoomIn();
    void CmZoomOut();
    void CmFitToWindow();
    void CmNegate();
    void CmBitplane();
    void CmGraySlice();
    void CmConvertToGray();

    // Transform (transforms/gui/TransformCommands.cpp)
    void CmDct8x8();
    void CmDft8x8();
    void CmDft256x256();
    void ShowProgressNotice();
    // Seam for tests: when set, a confirmed transform calls it with the
    // command id and the operation, instead of running the operation itself,
    // while the notice is up. It may run the operation or throw in its place.
    std::function<void(int, const std::function<void()>&)> TransformRunner;

    // Filter and Edge Detection (ops/gui/FilterCommands.cpp)
    void CmLowpass();
    void CmHighpass();
    void CmHighBoost();
    void CmVertical();
    void CmHorizontal();
    void CmSlopeUp();
    void CmSlopeDown();

    // Info (view/gui/InfoCommands.cpp)
    void CmStatistics();
    void CmAbout();
    void CmHistogram();  // view/gui/HistogramWindow.cpp
    // The histogram window, once F3 has made it; null before.
    HistogramWindow* Histogram() const { return histogram_; }

    // Edit and the Filter menu's setting (app/UndoCommands.cpp)
    void CmUndo();
    void CmRedo();
    void CmTextbookFilters();
    // Whether command `id` changes the pixels, and so is a step of the history.
    static bool IsStep(int id);
    // The step's name as the Undo and Redo items show it: "Lowpass",
    // "Discrete Fourier 256 x 256", "Revert to saved".
    static std::string StepName(int id);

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
    // Has whatever part of the client area is already invalid repainted now.
    void RepaintInvalid();

    // Leaves the message loop with `code` once the window has closed; the
    // close does not ask about unsaved changes again.
    void LeaveMessageLoop(int code);

    // ---- Message-box service ----
    int MessageBox(const std::string& text, const std::string& caption, int type);
    DialogService& Dialogs() { return *dialogs_; }

    // The background colour of the client area.
    static QColor Background();

signals:
    // The image changed: a step, undo or redo, or a newly read image.
    void ImageChanged();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    using Handler = void (TSLWindow::*)();
    // The handler of command `id`; null for an id without one. Building the
    // menus refuses a row whose command has none.
    static Handler HandlerOf(int id);
    void BuildMenus();
    // Sizes the window so that its outer frame is 540 x 370 at 50, 50, once
    // a window manager has framed it; until then the frame is not known.
    void PlaceFrame();
    void RunFilter(const std::array<std::int8_t, 9>& weights);
    // Runs `handler` for command `id` and records it as a step when it
    // changed the image.
    void RunAsStep(int id, Handler handler);
    // After undo or redo: the flags follow the image now held.
    void AfterHistoryMove();
    // The Undo and Redo items name their steps; the setting shows its mark.
    void UpdateHistoryItems();
    void AddRecentFilesMenu();
    void LoadRecentFiles();
    void AddRecentFile(const std::string& path);
    void RebuildRecentMenu();
    // Has the whole client area repainted, the pixels unchanged.
    void RepaintView();

    std::unique_ptr<DialogService> dialogs_;
    ClientArea* client_ = nullptr;
    QLabel* readout_ = nullptr;
    // The reduced view of the image; made again after InvalidateClient,
    // which every change of the pixels calls.
    ReducedCache reduced_;
    std::optional<QPoint> pointer_;
    std::map<int, QAction*> actions_;
    std::array<QMenu*, kMenuCount> menus_{};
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
