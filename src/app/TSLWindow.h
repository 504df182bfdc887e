// The one main window: the image, the document state beside it, the menu and
// accelerators, the command table with its enabling, and the message-box
// service; its central widget is the image view (view/gui/ImageView.h),
// which scrolls, zooms and paints. The command
// handlers of each menu are defined beside their subsystem:
// app/DocumentCommands.cpp (File), ops/gui/ (Process, Filter, Edge
// Detection), transforms/gui/ (Transform), view/gui/ (Info).
#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/UndoHistory.h"
#include "image/DibImage.h"
#include "platform/DialogService.h"
#include "platform/FileData.h"
#include "resources/Commands.h"

class QAction;
class QMenu;

namespace tessoral {

class SubWindow;
class HistogramWindow;
class ImageView;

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
    std::uint8_t MaxLevel = 0;     // as Open classifies the image
    std::int32_t PixelCount = 0;
    std::string FileName;
    std::int8_t SaveResult = 2;
    std::unique_ptr<SubWindow> ProgressWindow;
    std::unique_ptr<tessoral::FileData> FileData;
    bool ImageModified = false;
    bool ImageLoaded = false;
    bool ReadOnly = false;
    // Zoomed and DisplayChecked are the view's; see Zoomed() and
    // DisplayChecked() below.
    bool GrayImage = false;
    bool Square256 = false;
    bool FormatWarningShown = false;
    BitplaneTransfer BitplaneChoice{};  // set by ResetBitplaneChoice before first use
    SliceTransfer SliceFields;          // four empty texts
    std::uint16_t PlaneMask = 0;             // the last mask of Bitplane Slicing
    std::array<std::int8_t, 9> Kernel{};     // the last 3 x 3 filter's weights

    // ---- Beside the document state ----
    // Every step that changed the pixels, for Undo and Redo (app/UndoCommands.cpp).
    UndoHistory History;
    // The seven 3 x 3 commands run the textbook form, from the old pixels.
    bool TextbookFilters = false;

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

    // Process (app/TSLWindow.cpp for the zoom, which the view does;
    // ops/gui/PointCommands.cpp)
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

    // ---- The view ----
    // The client area: scrolling, zoom, the readout and the painting.
    ImageView* View() const { return view_; }
    // The image is shown at double size.
    bool Zoomed() const;
    // The display has been checked at the first paint of an image.
    bool DisplayChecked() const;
    // For the commands, the view's: the scroll ranges set anew for the
    // image's size; the whole client area invalidated with background erase
    // after a change of the pixels (with `now`, repainted before
    // returning); whatever part is already invalid repainted now.
    void UpdateScrollRanges();
    void InvalidateClient(bool now = false);
    void RepaintInvalid();

    // Leaves the message loop with `code` once the window has closed; the
    // close does not ask about unsaved changes again.
    void LeaveMessageLoop(int code);

    // ---- Message-box service ----
    int MessageBox(const std::string& text, const std::string& caption, int type);
    DialogService& Dialogs() { return *dialogs_; }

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

    std::unique_ptr<DialogService> dialogs_;
    ImageView* view_ = nullptr;  // the central widget, owned by Qt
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
