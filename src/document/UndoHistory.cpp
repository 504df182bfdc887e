// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/UndoHistory.h"

#include <unistd.h>

#include <cstring>
#include <new>
#include <utility>

namespace tessoral {

// Keeps whole-image copies on an undo and a redo stack and trades them with the live image. Record
// takes the state from before a change; Undo and Redo swap a step's state with the image and move
// the step to the other stack. A content number travels with each set of bytes, so comparing
// current_ with saved_ tells whether the image is at its saved content. bytes_ has to follow every
// change to a held state, because Trim relies on it.
bool CaptureImage(const DibImage& image, ImageState& state) {
    state = ImageState{};
    try {
        state.Header = image.Header;
        state.ColourTable = image.ColourTable;
    } catch (const std::bad_alloc&) {
        // The header may already be copied when the colour table fails, so the state is emptied
        // again.
        state = ImageState{};
        return false;
    }
    if (!image.Pixels.empty()) {
        if (!state.Pixels.AllocateCopy(image.Pixels.data(), image.Pixels.size())) {
            state = ImageState{};
            return false;
        }
    }
    state.ColourCount = image.ColourCount;
    state.Width = image.Width;
    state.Height = image.Height;
    return true;
}

void SwapImage(DibImage& image, ImageState& state) {
    std::swap(image.Header, state.Header);
    std::swap(image.ColourTable, state.ColourTable);
    std::swap(image.Pixels, state.Pixels);
    std::swap(image.ColourCount, state.ColourCount);
    std::swap(image.Width, state.Width);
    std::swap(image.Height, state.Height);
}

bool SameImage(const DibImage& image, const ImageState& state) {
    // The sizes are compared before memcmp, which would otherwise read past the shorter buffer.
    return image.ColourCount == state.ColourCount && image.Width == state.Width && image.Height == state.Height &&
           image.Header == state.Header && image.ColourTable == state.ColourTable &&
           image.Pixels.size() == state.Pixels.size() &&
           (image.Pixels.empty() || std::memcmp(image.Pixels.data(), state.Pixels.data(), image.Pixels.size()) == 0);
}

std::size_t UndoHistory::DefaultBudget() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) return std::size_t{1} << 30;
    // Dividing first keeps the product small: 4194304 pages of 4096 bytes give 1048576 * 4096, or
    // 4 GiB.
    return static_cast<std::size_t>(pages) / 4 * static_cast<std::size_t>(pageSize);
}

void UndoHistory::Clear(bool imageIsSaved) {
    undo_.clear();
    redo_.clear();
    bytes_ = 0;
    // A number not used before; unless saved_ takes it too, AtSaved is false.
    current_ = next_++;
    if (imageIsSaved) saved_ = current_;
    ++serial_;
}

std::uint64_t UndoHistory::Record(std::string name, ImageState before, bool resultIsSaved, StepCommand command) {
    for (const Step& step : redo_) bytes_ -= step.state.Bytes();
    redo_.clear();
    bytes_ += before.Bytes();
    const std::uint64_t id = nextId_++;
    // The step holds the image from before the change, so it takes current_ before the next line
    // replaces it.
    undo_.push_back(Step{std::move(name), std::move(before), current_, std::move(command), id});
    // With contents 1 (saved) and 2 (edited), a Revert stores 2 in its step and sets current_ back
    // to 1.
    current_ = resultIsSaved ? saved_ : next_++;
    ++serial_;
    Trim();
    return id;
}

const ImageState* UndoHistory::SavedState() const {
    if (AtSaved()) return nullptr;
    for (auto step = undo_.rbegin(); step != undo_.rend(); ++step) {
        if (step->content == saved_) return &step->state;
    }
    for (auto step = redo_.rbegin(); step != redo_.rend(); ++step) {
        if (step->content == saved_) return &step->state;
    }
    return nullptr;
}

std::string UndoHistory::UndoName() const { return undo_.empty() ? std::string() : undo_.back().name; }
std::string UndoHistory::RedoName() const { return redo_.empty() ? std::string() : redo_.back().name; }

bool UndoHistory::Undo(DibImage& image) {
    if (undo_.empty()) return false;
    Step step = std::move(undo_.back());
    undo_.pop_back();
    // The swap can change the state's size, so the old size comes off here and the new one is
    // added afterwards.
    bytes_ -= step.state.Bytes();
    SwapImage(image, step.state);
    std::swap(step.content, current_);
    bytes_ += step.state.Bytes();
    redo_.push_back(std::move(step));
    ++serial_;
    Trim();
    return true;
}

bool UndoHistory::Redo(DibImage& image) {
    if (redo_.empty()) return false;
    Step step = std::move(redo_.back());
    redo_.pop_back();
    bytes_ -= step.state.Bytes();
    SwapImage(image, step.state);
    std::swap(step.content, current_);
    bytes_ += step.state.Bytes();
    undo_.push_back(std::move(step));
    ++serial_;
    Trim();
    return true;
}

void UndoHistory::Trim() {
    // The oldest steps go first: the first ones recorded, then the redo steps
    // farthest from the image. The last step recorded stays, whatever its
    // size. Undo and redo change the bytes held only when a step changed the
    // image's size or format.
    while (bytes_ > budget_ && undo_.size() + redo_.size() > 1) {
        // When undo_ holds at most one step, the loop condition guarantees that redo_ is not
        // empty.
        std::deque<Step>& from = undo_.size() > 1 ? undo_ : redo_;
        bytes_ -= from.front().state.Bytes();
        from.pop_front();
    }
}

}  // namespace tessoral
