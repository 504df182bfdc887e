// SPDX-License-Identifier: GPL-3.0-or-later
// The image view: a scroll area whose viewport shows the image it is given
// (the title screen while it has none) at one of the zoom steps, scrolled by
// its two bars, with the pixel readout under the pointer and the reduced
// view kept between paints. It reads the image at every paint and never
// changes it; whoever changes the pixels tells it so.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>
#include <utility>

#include "ops/LevelMap.h"
#include "view/Render.h"
#include "view/Selection.h"
#include "view/ViewModel.h"

class QLabel;
class QPainter;
class QWidget;

namespace tessoral {

class DibImage;

inline constexpr const char* kDisplayWarning =
    "The current display driver does not support 256 colors.  You may not be able to correctly view images with 256 "
    "gray levels or colors.";
inline constexpr const char* kDisplayWarningCaption = "Problem.";

// The display's colour bits per pixel, as the view asks for them. Tests
// install their own query; null restores the real one.
using DisplayDepthQuery = int (*)(const QWidget* client);
void SetDisplayDepthQuery(DisplayDepthQuery query);
int DisplayDepth(const QWidget* client);

// Draws the part of the image of `width` x `height` pixels that lies in
// `update`, with the image's top-left corner at (0, 0) of the painter, at
// `zoom`: enlarged, every pixel a solid square of whole device pixels (with
// the grid and the values at the largest zooms); reduced, every block as
// its average. Only that part is converted, straight into the painter's
// image where the painter draws on one in whole device pixels; nothing is
// kept afterwards.
// A reduction is drawn from `cache` where one is given (see ReducedCache).
// With `levels`, an 8-bit image's value v is drawn as the value levels[v]
// (RenderStyle), straight from the image, the cache left alone.
void DrawImageRegion(QPainter& painter, const DibImage& image, const QRect& update, Scale zoom, int width, int height,
                     ReducedCache* cache = nullptr, const LevelTable* levels = nullptr);

// The title font: "Times New Roman" (or Liberation Serif, its
// metric-compatible substitute), italic, normal weight, without
// antialiasing, at the largest pixel size whose character cell (ascent plus
// descent) is at most 20 pixels, stretched so that its average character
// width is 10 pixels.
QFont TitleFont();

class ImageView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit ImageView(QWidget* parent = nullptr);
    ~ImageView() override;

    // ---- The image ----
    // Shows `image` from the next paint on; null shows the title screen.
    // The image must outlive its showing. The zoom and the scroll ranges
    // stay as they are until ImageOpened.
    void SetImage(const DibImage* image);
    const DibImage* Image() const { return image_; }
    // The image's pixels (or its colours) changed: the reduced view is made
    // again, the readout follows, and the whole client area is repainted,
    // before returning with `now`. When its size changed as well, the
    // caller sets the ranges anew with UpdateScrollRanges.
    void ImageChanged(bool now = false);
    // A newly read image replaced the one shown: natural size, the reduced
    // view made again, the scroll ranges set for it and the view back at
    // its top-left corner.
    void ImageOpened();
    // Paints `preview` in place of the image (a dialog's result on a copy,
    // say) until ShowPreview(nullptr); the readout reads it too. A second
    // call with the same preview tells that its pixels changed. The scroll
    // ranges follow only when the preview's size differs from what was
    // shown, so a preview of the same size keeps the scroll position. The
    // preview must outlive its showing.
    void ShowPreview(const DibImage* preview);
    const DibImage* Preview() const { return preview_; }
    // What is painted: the preview while there is one, else the image;
    // null for the title screen.
    const DibImage* Shown() const;

    // Paints what is shown with each value v of its 8-bit pixels shown as
    // the value table[v] (its colour, the values written at the largest
    // zooms, the reduced averages, the readout), the pixels unchanged, until
    // ShowLevels(nullptr). Only the pixels painted are read, whatever the
    // image's size. The table is copied.
    void ShowLevels(const LevelTable* table);
    const LevelTable* Levels() const { return levels_ ? &*levels_ : nullptr; }

    // ---- Overlay ----
    // Colours the pixels of what is shown whose value is above `level` in
    // OverlayColour() (8-bit images; -1 or below: every pixel) until
    // ClearOverlay, the pixels themselves unchanged. A reduced view colours
    // each block by the share of its pixels above the level.
    void ShowOverlay(int level);
    void ClearOverlay();
    static constexpr int kNoOverlay = -2;
    // The level of the overlay, kNoOverlay while there is none.
    int OverlayLevel() const { return overlay_; }
    // Semi-transparent red.
    static QColor OverlayColour();

    // ---- Zoom ----
    const ViewZoom& Zoom() const { return zoom_; }
    // At double size, the Toggle Zoom command's state.
    bool Zoomed() const { return zoom_.IsDouble(); }
    // Natural size becomes double size, any other scale natural size.
    void ToggleZoom();
    // One step in or out about the middle of the client area.
    void ZoomIn();
    void ZoomOut();
    // The largest step at which the whole image fits without scroll bars.
    void FitToWindow();
    // Sets the zoom to `step`, keeping the point of the image at `anchor`
    // (client coordinates) where it is, as far as the scroll ranges allow.
    void SetZoomStep(int step, QPoint anchor);
    // One step in (`steps` > 0) or out per unit of `steps`, about `anchor`.
    void ZoomAbout(int steps, QPoint anchor);
    // Back to natural size, as a newly read image starts; the ranges and
    // the drawing follow with ImageOpened.
    void ResetZoom();

    // ---- Scrolling ----
    // Sets the bars' ranges and pages from the drawn extent and the client
    // size, and scrolls to the origin.
    void UpdateScrollRanges();
    // After a change of the pixels: the ranges set anew (and the view back
    // at the origin) only when what is shown now has another size than the
    // ranges were last set for.
    void FollowImageSize();
    // Every size event, minimized (`sizeType` 1) or not: the ranges anew
    // and the whole area repainted.
    void SizeChanged(int sizeType, int width, int height);
    QPoint ScrollPosition() const;

    // ---- Pixel readout ----
    // The pointer moved to `pos` over the client area, or left it.
    void PointerMoved(QPoint pos);
    void PointerLeft();
    // Shows what lies under the pointer now: after a move, a scroll, a zoom
    // or a change of the pixels.
    void UpdateReadout();
    QString ReadoutShown() const;
    // The label that shows the readout, for the owner to place (the main
    // window's status line); the view deletes it only while it has no parent.
    QLabel* Readout() const;

    // ---- Painting ----
    // Draws the client area; the painter is already shifted by minus the
    // scroll position and the area erased in blue. `update` is the region
    // being repainted, in the same (scrolled) coordinates.
    void PaintClient(QPainter& painter, const QRect& update);
    void PaintTitle(QPainter& painter);
    // Has the whole client area repainted, the pixels unchanged.
    void RepaintView();
    // Has whatever part of the window is already invalid repainted now.
    void RepaintInvalid();
    // Set at the first paint of an image; never cleared.
    bool DisplayChecked() const { return displayChecked_; }

    // The background colour of the client area.
    static QColor Background();

    // ---- Selection ----
    // A rectangle of the image dragged with the left button (square with
    // Shift), moved by dragging inside it and resized by its edges and
    // corners; Escape or a click outside it clears it. Operations still
    // apply to the whole image. Its position and size are shown in the
    // selection label.
    const std::optional<PixelRect>& Selection() const { return selection_; }
    // Sets it (kept inside what is shown) or clears it (nullopt).
    void SetSelection(const std::optional<PixelRect>& rect);
    void ClearSelection() { SetSelection(std::nullopt); }
    // The pixel of what is shown under the pointer, while it is over it.
    std::optional<PixelPoint> PointerPixel() const;
    // The pixel of what is shown under the client point `pos`, clamped
    // inside it.
    PixelPoint PixelAt(QPoint pos) const;
    // The pixel last under the pointer while it was over the image; none
    // since the image was opened until it has been.
    std::optional<PixelPoint> LastPixel() const { return lastPixel_; }
    // The label that shows the selection, for the owner to place.
    QLabel* SelectionLabel() const;
    QString SelectionShown() const;

    // ---- Line profile ----
    // A straight line dragged with Alt held, or with the left button alone
    // while the profile tool is on, from pixel to pixel.
    void SetProfileTool(bool on) { profileTool_ = on; }
    bool ProfileTool() const { return profileTool_; }
    using ProfileEnds = std::pair<PixelPoint, PixelPoint>;
    const std::optional<ProfileEnds>& ProfileLine() const { return profileLine_; }
    void SetProfileLine(const std::optional<ProfileEnds>& line);

    // ---- Before and after ----
    // Shows `before` on one side of a divider and the image on the other,
    // at every zoom, until called with null. The divider is dragged with
    // the left button; Space flips the sides. `before` must outlive its
    // showing; a second call with the same image tells that it changed.
    void ShowCompare(const DibImage* before);
    const DibImage* CompareBefore() const { return before_; }
    // The divider's place, as a share of the drawn width (0 to 1).
    void SetDivider(double share);
    double Divider() const { return divider_; }
    // What the side of the image before shows ("Before Negate", "As last
    // saved"): the compare label then names both sides from left to right
    // ("Before Negate | Now"), for the owner to place.
    void SetCompareText(const QString& before);
    QLabel* CompareLabel() const;
    QString CompareShown() const;
    // The image before on the right (true) or on the left (false).
    void FlipCompare();
    bool CompareFlipped() const { return flipped_; }
    // The divider's drawn x, in the scrolled coordinates of the painting.
    int DividerX() const;

signals:
    // The selection changed; `finished` once a drag has ended (or it was
    // set by a command).
    void SelectionChanged(bool finished);
    // The profile line changed, `finished` as for the selection.
    void ProfileChanged(bool finished);
    // The zoom step changed: the room left for Zoom In and Zoom Out with it.
    void ZoomChanged();
    // The first paint of an image found a display of fewer than 8 colour
    // bits per pixel; sent once that paint has ended.
    void FewColoursDisplay();

protected:
    void paintEvent(QPaintEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The size of what is painted, 0 x 0 for the title screen.
    QSize ShownSize() const;
    void SetStep(int step);
    double ScaleFactor() const;
    // The client area that shows the selection's outline `rect`.
    QRegion OutlineRegion(const std::optional<PixelRect>& rect) const;
    QRect LineBounds(const std::optional<ProfileEnds>& line) const;
    void ShowSelectionText();
    void ShowCompareText();
    void PaintMarks(QPainter& painter);
    bool MousePressed(QMouseEvent* event);
    bool MouseMoved(QMouseEvent* event);
    bool MouseReleased(QMouseEvent* event);

    enum class Drag { None, Select, Move, Resize, Profile, Divider };
    Drag drag_ = Drag::None;
    PixelPoint dragAnchor_;     // the pixel pressed
    PixelRect dragFrom_;        // the selection as the drag found it
    unsigned dragPart_ = 0;     // the edges resized
    bool dragMoved_ = false;    // the pointer has left the pixel pressed
    std::optional<PixelRect> selection_;
    std::optional<PixelPoint> lastPixel_;
    QPointer<QLabel> selectionLabel_;
    bool profileTool_ = false;
    std::optional<ProfileEnds> profileLine_;
    const DibImage* before_ = nullptr;
    ReducedCache beforeReduced_;
    QPointer<QLabel> compareLabel_;
    QString compareText_;
    double divider_ = 0.5;
    bool flipped_ = false;

    const DibImage* image_ = nullptr;
    const DibImage* preview_ = nullptr;
    int overlay_ = kNoOverlay;
    std::optional<LevelTable> levels_;
    ViewZoom zoom_;
    // The size of what was shown when the scroll ranges were last set.
    QSize rangesFor_;
    bool displayChecked_ = false;
    // The reduced views of the image and of the preview, each made again
    // once its pixels change.
    ReducedCache reduced_;
    ReducedCache previewReduced_;
    std::optional<QPoint> pointer_;
    QPointer<QLabel> readout_;
    int wheelRemainder_ = 0;  // Ctrl+wheel: eighths of a degree not yet turned into zoom steps
};

}  // namespace tessoral
