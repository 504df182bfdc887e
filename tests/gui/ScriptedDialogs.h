// SPDX-License-Identifier: GPL-3.0-or-later
// A dialog service for command-flow tests: records every message box and
// dialog and answers each from a queue, in turn.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/TSLWindow.h"
#include "operations/Operations.h"
#include "platform/DialogService.h"

namespace tessoral::testing {

struct Answer {
    enum Kind { Box, Open, Save, Bitplane, Slice, About, Parameters };
    Kind kind = Box;
    int code = ID_OK;  // Box: the button; Bitplane and Slice: 1 (OK) or 2 (Cancel)
    // Open and Save: a chosen file, or none (then `error` is the dialog's error code).
    bool chosen = true;
    std::string path{};
    bool readOnly = false;
    int error = 0;
    BitplaneTransfer bitplane{};  // written back on OK
    SliceTransfer slice{};        // written back on OK
    // Parameters: the values the user sets, one `preview` call for each, in
    // order, before the dialog ends; the last is written back on OK.
    std::vector<tessoral::Params> settings{};

    static Answer Button(int code) { return {Box, code}; }
    static Answer OpenFile(std::string path, bool readOnly = false) {
        Answer a{Open};
        a.path = std::move(path);
        a.readOnly = readOnly;
        return a;
    }
    static Answer SaveFile(std::string path, bool readOnly = false) {
        Answer a{Save};
        a.path = std::move(path);
        a.readOnly = readOnly;
        return a;
    }
    static Answer CancelOpen(int error = 0) {
        Answer a{Open};
        a.chosen = false;
        a.error = error;
        return a;
    }
    static Answer CancelSave(int error = 0) {
        Answer a{Save};
        a.chosen = false;
        a.error = error;
        return a;
    }
    static Answer BitplaneOk(BitplaneTransfer choice) {
        Answer a{Bitplane, ID_OK};
        a.bitplane = choice;
        return a;
    }
    static Answer SliceOk(SliceTransfer fields) {
        Answer a{Slice, ID_OK};
        a.slice = std::move(fields);
        return a;
    }
    static Answer ParametersOk(std::vector<tessoral::Params> settings) {
        Answer a{Parameters, ID_OK};
        a.settings = std::move(settings);
        return a;
    }
    static Answer ParametersCancel(std::vector<tessoral::Params> settings = {}) {
        Answer a{Parameters, ID_CANCEL};
        a.settings = std::move(settings);
        return a;
    }
    static Answer DialogCancel(Kind kind) { return {kind, ID_CANCEL}; }
};

// What the window asked for.
struct Call {
    Answer::Kind kind;
    std::string text{};     // message boxes
    std::string caption{};  // message boxes
    int type = 0;         // message boxes
    FileData fileData{};    // file dialogs: the data block as the dialog opened
    BitplaneTransfer bitplane{};  // as the bitplane dialog opened
    std::string operation{};      // the parameter dialog: the row's name
    tessoral::Params values{};    // ... and the values it opened with
    SliceTransfer slice{};        // as the slicing dialog opened
};

class ScriptedDialogs : public DialogService {
public:
    std::vector<Call> calls;
    std::deque<Answer> answers;

    void Expect(Answer a) { answers.push_back(std::move(a)); }

    int MessageBox(QWidget*, const std::string& text, const std::string& caption, int type) override {
        Call c{Answer::Box, text, caption, type};
        calls.push_back(c);
        Answer a;
        if (!Next(Answer::Box, a)) return type == MB_YESNO_QUESTION || type == MB_YESNOCANCEL_QUESTION ? ID_NO : ID_OK;
        return a.code;
    }
    bool OpenFile(QWidget*, FileData& data) override { return File(Answer::Open, data); }
    bool SaveFile(QWidget*, FileData& data) override { return File(Answer::Save, data); }
    int Bitplane(QWidget*, BitplaneTransfer& transfer) override {
        Call c{Answer::Bitplane};
        c.bitplane = transfer;
        calls.push_back(c);
        Answer a;
        if (!Next(Answer::Bitplane, a)) return ID_CANCEL;
        if (a.code == ID_OK) transfer = a.bitplane;
        return a.code;
    }
    int GraySlice(QWidget*, SliceTransfer& transfer) override {
        Call c{Answer::Slice};
        c.slice = transfer;
        calls.push_back(c);
        Answer a;
        if (!Next(Answer::Slice, a)) return ID_CANCEL;
        if (a.code == ID_OK) transfer = a.slice;
        return a.code;
    }
    int Parameters(QWidget*, const OperationRow& row, tessoral::Params& values,
                   const std::function<void(const tessoral::Params&)>& preview) override {
        Call c{Answer::Parameters};
        c.operation = row.name;
        c.values = values;
        calls.push_back(c);
        Answer a;
        if (!Next(Answer::Parameters, a)) return ID_CANCEL;
        for (const auto& shown : a.settings) preview(shown);
        if (a.code == ID_OK && !a.settings.empty()) values = a.settings.back();
        return a.code;
    }
    void About(QWidget*) override {
        calls.push_back(Call{Answer::About});
        // About needs no answer; consume one only if the test queued it.
        if (!answers.empty() && answers.front().kind == Answer::About) answers.pop_front();
    }

    // The message boxes shown so far, in order.
    std::vector<Call> Boxes() const {
        std::vector<Call> out;
        for (const auto& c : calls) {
            if (c.kind == Answer::Box) out.push_back(c);
        }
        return out;
    }
    std::size_t Count(Answer::Kind kind) const {
        std::size_t n = 0;
        for (const auto& c : calls) n += c.kind == kind ? 1 : 0;
        return n;
    }

private:
    bool Next(Answer::Kind kind, Answer& out) {
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected dialog of kind " << kind << " (no answer queued)";
            return false;
        }
        if (answers.front().kind != kind) {
            ADD_FAILURE() << "dialog of kind " << kind << " came where kind " << answers.front().kind
                          << " was expected";
            return false;
        }
        out = answers.front();
        answers.pop_front();
        return true;
    }
    bool File(Answer::Kind kind, FileData& data) {
        Call c{kind};
        c.fileData = data;
        calls.push_back(c);
        Answer a;
        if (!Next(kind, a)) {
            data.Error = 0;
            return false;
        }
        if (!a.chosen) {
            data.Error = a.error;
            return false;
        }
        data.Error = 0;
        data.FileName = a.path;
        if (a.readOnly) {
            data.Flags |= FileData::ReadOnly;
        } else {
            data.Flags &= ~static_cast<unsigned>(FileData::ReadOnly);
        }
        return true;
    }
};

// The scripted dialogs, with a look at the window after each preview the
// parameter dialog asks for.
class WatchingDialogs : public ScriptedDialogs {
public:
    std::function<void()> afterPreview;
    int Parameters(QWidget* owner, const OperationRow& row, Params& values,
                   const std::function<void(const Params&)>& preview) override {
        return ScriptedDialogs::Parameters(owner, row, values, [&](const Params& shown) {
            preview(shown);
            if (afterPreview) afterPreview();
        });
    }
};

// Values of one parameter.
inline Params One(const char* key, int value) {
    Params p;
    p.Set(key, value);
    return p;
}

// A real main window with scripted dialogs, shown offscreen.
struct ScriptedWindow {
    ScriptedDialogs* dialogs = nullptr;
    std::unique_ptr<TSLWindow> window;

    explicit ScriptedWindow(bool show = true) {
        auto d = std::make_unique<ScriptedDialogs>();
        dialogs = d.get();
        window = std::make_unique<TSLWindow>(std::move(d));
        if (show) window->show();
    }
    TSLWindow* operator->() const { return window.get(); }
    // Fails the test when answers are left unused.
    void ExpectAllAnswered() const { EXPECT_TRUE(dialogs->answers.empty()) << dialogs->answers.size() << " answers left"; }
};

}  // namespace tessoral::testing
