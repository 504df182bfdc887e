// SPDX-License-Identifier: GPL-3.0-or-later
// The one main window: the menus and accelerators built from the menu
// layout and the operations table, the enabling, the dispatch of every
// command to its handler, the dialogs and message boxes. Its central widget
// is the image view (view/gui/ImageView.h), which scrolls, zooms and paints.
// The document (document/Document.h) holds the image and its state; the
// handlers reach it through the CommandContext the window implements, and
// live beside their subsystem: app/FileCommands.cpp (File, Edit), ops/gui/
// (Process, Filter, Edge Detection), transforms/gui/ (Transform), view/gui/
// (Info).
#pragma once

#include <QElapsedTimer>
#include <QKeySequence>
#include <QList>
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

class QAction;
class QMenu;

namespace tessoral {

class SubWindow;
class HistogramWindow;
class ProfileWindow;
class ImageView;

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
    // The seven 3 x 3 commands run the textbook form, from the old pixels.
    // Kept between runs (app/Settings.h) when its menu item changes it.
    bool TextbookFilters = false;

    // The "Standard Shortcuts" setting (resources/StandardKeys.h), kept
    // between runs: off, the program's own keys; on, the standard ones.
    // The menu items show the keys in force.
    bool StandardShortcuts() const { return standardKeys_; }
    void SetStandardShortcuts(bool on);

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
    // Opens one of them as a recent-files item does; one that is refused is
    // offered for removal from the list.
    void OpenRecentFile(const std::string& path);
    QMenu* RecentMenu() const { return recentMenu_; }

    // The view's commands (app/TSLWindow.cpp, handed to the view)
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
    // The line profile window, once a profile has been asked for; null before.
    ProfileWindow* Profile() const { return profile_; }
    // What the compare view shows as the image before: the image before the
    // last step (or, with no step to undo, the content as last opened or
    // saved), or with Before: as Last Saved always the content as last
    // opened or saved. Kept between runs.
    bool CompareWithSaved() const { return compareSaved_; }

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
    void ShowLevels(const LevelTable* table) override;
    void InvalidateView(bool now = false) override { InvalidateClient(now); }
    void RepaintInvalid() override;
    void ShowOverlay(int level) override;
    void ClearOverlay() override;
    void ShowTransfer(const LevelTable* table, int marked) override;
    // The main window's keys work while `window` has focus.
    void ShareKeys(QWidget* window) override;
    std::optional<PixelRect> Selection() const override;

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
    // returning).
    void UpdateScrollRanges();
    void InvalidateClient(bool now = false);

    // Leaves the message loop with `code` once the window has closed; the
    // close does not ask about unsaved changes again.
    void LeaveMessageLoop(int code);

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
    // Gives every action the keys in force and its item the key text.
    void ApplyKeys();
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
    // The view's selection, profile line and compare view, and the windows
    // that follow them.
    void CmSelect256();
    void CmCopyCommand();
    void CmProfile();
    void CmCompare();
    void SetCompareSaved(bool saved);
    void ShowProfileWindow();
    void RefreshCompare();
    void AddRecentFilesMenu();
    void LoadRecentFiles();
    void AddRecentFile(const std::string& path);
    void RemoveRecentFile(const std::string& path);
    void StoreRecentFiles();
    void RebuildRecentMenu();

    std::unique_ptr<DialogService> dialogs_;
    Document doc_;
    std::vector<OperationRow> operations_;
    std::map<int, Handler> handlers_;
    ImageView* view_ = nullptr;  // the central widget, owned by Qt
    std::map<int, QAction*> actions_;
    // Each command's own keys and item text, as the layout and the
    // operations table give them; the text in force.
    std::map<int, QList<QKeySequence>> ownKeys_;
    std::map<int, QString> ownText_;
    std::map<int, QString> text_;
    bool standardKeys_ = false;
    std::vector<QMenu*> menus_;
    bool exiting_ = false;
    // The frame is still to be placed; how long to keep looking for it.
    bool placing_ = false;
    QElapsedTimer placingSince_;
    QTimer* placingTimer_ = nullptr;
    HistogramWindow* histogram_ = nullptr;  // a child window, owned by Qt
    ProfileWindow* profile_ = nullptr;      // likewise
    bool compareSaved_ = false;
    // The content last saved as read from its file, when the document no
    // longer holds it: its number in the history (0: none read) and file.
    tessoral::DibImage compareImage_;
    std::uint64_t compareFileContent_ = 0;
    std::string compareFileName_;
    std::vector<std::string> recentFiles_;
    QMenu* recentMenu_ = nullptr;
};

}  // namespace tessoral
