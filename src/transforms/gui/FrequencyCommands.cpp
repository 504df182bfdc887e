// SPDX-License-Identifier: GPL-3.0-or-later
#include "transforms/gui/FrequencyCommands.h"

#include <QWidget>

#include <memory>
#include <new>

#include "operations/FrequencyParams.h"
#include "ops/gui/OperationCommands.h"
#include "transforms/gui/SpectrumWindow.h"

namespace tessoral {

namespace {

// Connects three rows of the operation table (spectrum, ffilter, notch) to a spectrum window owned
// by the command's owner widget. AddFrequencyFlows registers a handler for each row it finds, and
// each handler first gets the window from ShowSpectrumWindow, which creates it once and sets the
// callbacks that preview or apply what is marked there. The two filter handlers then run the usual
// parameter command through a forwarding context, whose dialog service passes each set of values
// to the window before the normal preview. Handlers and callbacks keep pointers to rows and to the
// context, so both must outlive them.
const OperationRow* RowNamed(const std::vector<OperationRow>& rows, const char* name) {
    for (const OperationRow& row : rows) {
        // A row with command 0 is passed over even if its name matches, so the caller sees it as
        // missing and adds no flow for it.
        if (row.name == name && row.command != 0) return &row;
    }
    return nullptr;
}

// The spelling stored under "pad" in a step's values; the dialog handlers below turn such text
// back into a padding with PadNamed. Any value but Zero and Mirror becomes "none".
const char* PadWord(FrequencyPad pad) {
    return pad == FrequencyPad::Zero ? "zero" : pad == FrequencyPad::Mirror ? "mirror" : "none";
}

SpectrumWindow* ShowSpectrumWindow(CommandContext& context, const OperationRow* notchRow,
                                   const OperationRow* spectrumRow) {
    QWidget* owner = context.Owner();
    SpectrumWindow* window = SpectrumWindowOf(owner);
    // An existing window is used again, with the callbacks, context and rows it got when it was
    // made; later calls only refresh and raise it.
    if (window == nullptr) {
        window = new SpectrumWindow(owner, context.Doc());
        window->resize(460, 560);
        const QRect frame = owner->frameGeometry();
        window->move(frame.right() + 8, frame.top());
        // The callbacks outlive this call and hold the context by address. They get the command's
        // real context, as the handlers call this function before they build a ShowingContext on
        // their stack.
        CommandContext* held = &context;
        // The image previews the notches as they are painted.
        auto preview = std::make_shared<DibImage>();
        // The filter works on a copy, so the document's pixels stay untouched; the shared buffer
        // lives as long as the callback and serves each preview in turn.
        window->NotchesChanged = [held, notchRow, preview](const NotchSet& notches, FrequencyPad pad) {
            if (notchRow == nullptr) return;
            // An empty set is how the window reports that its marks are gone, so the preview is
            // withdrawn here.
            if (notches.points.empty()) {
                held->ShowPreview(nullptr);
                return;
            }
            try {
                if (!CopyImage(held->Doc().DibImage, *preview)) return;
                RejectNotches(*preview, notches, pad, ResultRange::Clip);
                held->ShowPreview(preview.get());
            } catch (const std::exception&) {
                held->ShowPreview(nullptr);
            }
        };
        window->ApplyNotches = [held, notchRow](const NotchSet& notches, FrequencyPad pad) {
            // The preview is withdrawn before the checks, so it goes even when no step follows.
            held->ShowPreview(nullptr);
            if (notchRow == nullptr || !held->Doc().ImageLoaded || !held->Doc().GrayImage) return;
            // Starting from the row's defaults gives a value to each parameter that is not set
            // below.
            Params values = DefaultParams(*notchRow);
            std::string points;
            for (const auto& [u, v] : notches.points)
                points += (points.empty() ? "" : ";") + std::to_string(u) + "," + std::to_string(v);
            values.Set("points", points);
            values.Set("radius", notches.radius);
            values.Set("pad", std::string(PadWord(pad)));
            // The values are remembered as the row's settings only when the step was really
            // applied.
            if (ApplyAsStep(*held, *notchRow, values)) held->Doc().OperationSettings[notchRow->name] = values;
        };
        window->ApplySpectrum = [held, spectrumRow](FrequencyPad pad) {
            if (spectrumRow == nullptr || !held->Doc().ImageLoaded || !held->Doc().GrayImage) return;
            Params values = DefaultParams(*spectrumRow);
            values.Set("pad", std::string(PadWord(pad)));
            if (ApplyAsStep(*held, *spectrumRow, values)) held->Doc().OperationSettings[spectrumRow->name] = values;
        };
    }
    // On a hidden window this only marks the spectrum as out of date and show() then computes it;
    // on a visible one it computes at once, as show() would not.
    window->Refresh();
    window->show();
    window->raise();
    return window;
}

// The dialog service of a command, with each preview of the values also
// shown on the spectrum window.
class ShowingDialogs : public DialogService {
public:
    ShowingDialogs(DialogService& real, std::function<void(const Params*)> show) : real_(real), show_(std::move(show)) {}
    int MessageBox(QWidget* owner, const std::string& text, const std::string& caption, int type) override {
        return real_.MessageBox(owner, text, caption, type);
    }
    bool OpenFile(QWidget* owner, FileData& data) override { return real_.OpenFile(owner, data); }
    bool SaveFile(QWidget* owner, FileData& data) override { return real_.SaveFile(owner, data); }
    int Bitplane(QWidget* owner, BitplaneTransfer& transfer) override { return real_.Bitplane(owner, transfer); }
    int GraySlice(QWidget* owner, SliceTransfer& transfer) override { return real_.GraySlice(owner, transfer); }
    void About(QWidget* owner) override { real_.About(owner); }
    int Parameters(QWidget* owner, const OperationRow& row, Params& values,
                   const std::function<void(const Params&)>& preview) override {
        // Shows the starting values before the dialog opens, so the window agrees with it before
        // the first change.
        show_(&values);
        const int answer = real_.Parameters(owner, row, values, [&](const Params& shown) {
            show_(&shown);
            preview(shown);
        });
        // Null tells the receiver that the dialog has closed, whatever the answer was.
        show_(nullptr);
        return answer;
    }

private:
    DialogService& real_;
    std::function<void(const Params*)> show_;
};

// The command's context, with its dialogs those above.
class ShowingContext : public CommandContext {
public:
    // Both references are borrowed. Only Dialogs() answers differently from the real context; the
    // other calls go straight through.
    ShowingContext(CommandContext& real, DialogService& dialogs) : real_(real), dialogs_(dialogs) {}
    Document& Doc() override { return real_.Doc(); }
    DialogService& Dialogs() override { return dialogs_; }
    QWidget* Owner() override { return real_.Owner(); }
    int MessageBox(const std::string& text, const std::string& caption, int type) override {
        return real_.MessageBox(text, caption, type);
    }
    void ShowProgressNotice() override { real_.ShowProgressNotice(); }
    void CloseProgressNotice() override { real_.CloseProgressNotice(); }
    void RunUnderNotice(int command, const std::function<void()>& operation) override {
        real_.RunUnderNotice(command, operation);
    }
    bool TextbookFiltersOn() const override { return real_.TextbookFiltersOn(); }
    void ShowPreview(const DibImage* image) override { real_.ShowPreview(image); }
    void ShowLevels(const LevelTable* table) override { real_.ShowLevels(table); }
    void InvalidateView(bool now) override { real_.InvalidateView(now); }
    void RepaintInvalid() override { real_.RepaintInvalid(); }
    void ShowOverlay(int level) override { real_.ShowOverlay(level); }
    void ClearOverlay() override { real_.ClearOverlay(); }
    void ShowTransfer(const LevelTable* table, int marked) override { real_.ShowTransfer(table, marked); }

private:
    CommandContext& real_;
    DialogService& dialogs_;
};

}  // namespace

SpectrumWindow* SpectrumWindowOf(QWidget* owner) {
    // The search goes by object name among direct children only, so a window belonging to a nested
    // widget is not taken for this owner's.
    return owner != nullptr ? owner->findChild<SpectrumWindow*>(QStringLiteral("SpectrumWindow"), Qt::FindDirectChildrenOnly)
                            : nullptr;
}

// Deleting null does nothing, so this may be called when no window was ever made.
void DeleteSpectrumWindow(QWidget* owner) { delete SpectrumWindowOf(owner); }

void AddFrequencyFlows(OperationFlows& flows, const std::vector<OperationRow>& rows) {
    const OperationRow* spectrum = RowNamed(rows, "spectrum");
    const OperationRow* filter = RowNamed(rows, "ffilter");
    const OperationRow* notch = RowNamed(rows, "notch");
    if (spectrum != nullptr) {
        flows[spectrum->command] = [notch, spectrum](CommandContext& context, const OperationRow&) {
            SpectrumWindow* window = ShowSpectrumWindow(context, notch, spectrum);
            window->activateWindow();
        };
    }
    // The filters' dialogs show their transfer function and the filtered
    // spectrum in the spectrum window while they are open.
    const auto showing = [notch, spectrum](bool isFilter) {
        // The outer call fixes isFilter for the handler it returns: true reads the dialog's values
        // as a transfer function, false as a list of notch points.
        return [notch, spectrum, isFilter](CommandContext& context, const OperationRow& row) {
            SpectrumWindow* window = ShowSpectrumWindow(context, notch, spectrum);
            ShowingDialogs dialogs(context.Dialogs(), [window, isFilter](const Params* values) {
                if (values == nullptr) {
                    // Both kinds of marking are removed when the dialog closes, but a padding the
                    // dialog selected stays selected in the window.
                    window->ShowFilter(nullptr, window->Pad());
                    window->ShowDialogNotches(nullptr, window->Pad());
                    return;
                }
                const FrequencyPad pad = PadNamed(values->Text("pad"));
                if (isFilter) {
                    const FrequencyFilter f = FrequencyFilterOf(*values);
                    window->ShowFilter(&f, pad);
                } else {
                    NotchSet notches;
                    // Text that cannot be read as points counts as no notches, so a half-typed
                    // list never shows a partial result.
                    if (!ReadNotchPoints(values->Text("points"), notches.points)) notches.points.clear();
                    notches.radius = values->Number("radius");
                    window->ShowDialogNotches(&notches, pad);
                }
            });
            // This context and the dialog service live only for this call, so nothing may keep a
            // reference to them after the command returns.
            ShowingContext shown(context, dialogs);
            RunOperationCommand(shown, row);
        };
    };
    if (filter != nullptr) flows[filter->command] = showing(true);
    if (notch != nullptr) flows[notch->command] = showing(false);
}

}  // namespace tessoral
