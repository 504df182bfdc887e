// The three transform commands and the progress notice they put up while
// the transform runs.
#include "transforms/gui/TransformCommands.h"

#include <array>
#include <new>

#include "resources/Commands.h"

namespace tessoral {

namespace {

struct TransformCommandText {
    int id;
    const char* text;     // the confirmation, as the user reads it
    const char* caption;
    const char* stepName;  // as the Undo and Redo items name it
    void (tessoral::DibImage::*operation)();
};

constexpr std::array<TransformCommandText, 3> kTransforms{{
    {CM_DCT8X8, "Transformation may take some time.\nOK to Continue?.", "8x8 Discrete Cosine Transform",
     "Discrete Cosine 8 x 8", &DibImage::Dct8x8},
    {CM_DFT8X8, "Transformation take may some time.\nOK to Continue?.", "8x8 Discrete Fourier Transform",
     "Discrete Fourier 8 x 8", &DibImage::Dft8x8},
    {CM_DFT256, "Transformation may take a few minutes.\nOK to Continue?.", "256x256 Discrete Fourier Transform",
     "Discrete Fourier 256 x 256", &DibImage::Dft256x256},
}};

const TransformCommandText& Command(int id) {
    for (const TransformCommandText& command : kTransforms) {
        if (command.id == id) return command;
    }
    return kTransforms[0];  // not reached: every caller passes one of the ids above
}

}  // namespace

void TransformCommand(CommandContext& context, int id) {
    const TransformCommandText& command = Command(id);
    if (context.MessageBox(command.text, command.caption, MB_YESNO_QUESTION) == ID_NO) return;

    context.ShowProgressNotice();
    try {
        context.Doc().Apply(command.stepName, [&](DibImage& image) {
            context.RunUnderNotice(id, [&image, &command] { (image.*command.operation)(); });
            context.CloseProgressNotice();
            return true;
        });
    } catch (const std::bad_alloc&) {
        // The transforms obtain all their working storage before they touch a
        // pixel, so the image is as it was: take the notice down and say why.
        context.CloseProgressNotice();
        context.MessageBox("There is not enough memory for this transformation.", "Problem", MB_OK_STOP);
        return;
    }
    context.InvalidateView();
}

}  // namespace tessoral
