// SPDX-License-Identifier: GPL-3.0-or-later
// The operations table: one row per operation the program and the tool can
// apply to an image. A row holds everything that is said about an operation
// once: its tool name and syntax, its menu command and item text, its
// parameters with their ranges and defaults, which images it is offered for,
// whether it changes the pixels (and so is an undo step), and the function
// that runs it with the image and the parameters passed explicitly.
//
// The tool's parser, its --help and its offer check, the manual page's list
// of operations, and the program's menus, enabling, dispatch, parameter
// dialogs and undo recording are all read from here.
//
// A new operation is its row in Operations.cpp, its function and its test.
// Plain C++, no Qt.
#pragma once

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "image/DibImage.h"
#include "ops/LevelMap.h"

namespace tessoral {

// Which images an operation is offered for.
enum class Offer {
    Any,            // every loaded image
    Gray,           // 8 bits per pixel with 256 colours
    Square256,      // the same, and 256 x 256 pixels
    NotGrayLevels,  // the tool runs it on every image; the program offers it
                    // only where it would change something: an image whose
                    // pixels are not already gray levels with the identity ramp
};

// What the offer rules read of an image.
struct OfferFacts {
    bool loaded = false;
    bool gray = false;        // 8 bits per pixel, 256 colours
    bool square256 = false;   // gray and 256 x 256
    bool grayLevels = false;  // gray with the identity ramp
};
OfferFacts FactsOf(const DibImage& image);

// Whether the program enables the operation for an image with `facts`.
bool Enabled(Offer offer, const OfferFacts& facts);
// Whether the tool runs it on such an image.
bool Runs(Offer offer, const OfferFacts& facts);
// What a refused image lacks, for the tool's message: "it needs 256 x 256
// pixels, 8 bits per pixel and 256 colours".
std::string OfferNeeds(Offer offer);

enum class ParamKind {
    Integer,  // a whole number in [minimum, maximum]
    Real,     // a number in [minimum, maximum]
    Choice,   // one of `choices`
    Flag,     // true or false
    Text,     // free text (the row's check function judges it)
    File,     // a path to an image file
    Kernel,   // a grid of weights as text, rows separated by ';' (the row's
              // check function judges it); the dialog edits it as a grid
};

struct ParamSpec {
    std::string key;       // as written in the tool: gamma=0.5
    std::string label;     // the dialog's label, with its mnemonic: "&Gamma"
    ParamKind kind = ParamKind::Integer;
    double minimum = 0;
    double maximum = 0;
    double fallback = 0;   // the default of Integer, Real and Flag
    int decimals = 0;      // Real: digits shown after the point in the dialog
    std::vector<std::string> choices;  // Choice: the accepted words
    std::string fallbackText;          // the default of Choice, Text and File
    // Optional: may be left unset, and the run picks a value from the image
    // (a stretch's low and high default to the image's minimum and maximum).
    bool optional = false;
    // Required: the tool's text must give it ("bitplane" alone is refused);
    // the dialog starts from the fallback.
    bool required = false;
    std::string help;      // one line for --help and the dialog's tooltip
};

// The values of one run, by key. Every key of the row is present once
// ParseArguments or DefaultParams has filled it in; Given tells whether the
// user set it.
class Params {
public:
    // A value the user set: Given(key) is then true.
    void Set(const std::string& key, double number);
    void Set(const std::string& key, const std::string& text);
    // A default value: Given(key) stays false.
    void SetDefault(const std::string& key, double number);
    void SetDefault(const std::string& key, const std::string& text);
    void Unset(const std::string& key);
    bool Given(const std::string& key) const;
    double Number(const std::string& key) const;
    int Integer(const std::string& key) const;
    bool Flag(const std::string& key) const { return Number(key) != 0; }
    const std::string& Text(const std::string& key) const;
    bool operator==(const Params&) const = default;

private:
    struct Value {
        double number = 0;
        std::string text;
        bool given = false;
        bool operator==(const Value&) const = default;
    };
    std::map<std::string, Value> values_;
};

// What a row's run or levels throws when the operation has no result for
// this image (an automatic threshold the image's histogram does not give, a
// reference image that cannot be read), before any pixel is changed. The
// message names the operation: "threshold:method=minimum: ...".
class OperationRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct OperationRow {
    std::string name;    // the tool's name: "negate", "lowpass", "dft256"
    std::string syntax;  // as --help shows it; empty: made from the parameters
    std::string summary; // one line for --help and the manual page

    // The program's menu command: its number, the menu it is in and its item
    // text with mnemonic and accelerator text ("&Negate\tCtrl-N"). A command
    // whose place the menu layout fixes keeps that place; any other goes at
    // the end of the menu named here, made after the others when new. A row
    // that names a menu and leaves the number 0 is given one of its own
    // (kFirstRowCommand on); a row without a menu is the tool's alone.
    int command = 0;
    std::string menu;      // "&Process", "&Intensity"
    std::string itemText;
    std::string keys;      // shortcuts in portable key text, "; "-separated

    // The name of the step in the Undo and Redo items ("Lowpass").
    std::string stepName;

    Offer offer = Offer::Gray;
    bool changesPixels = true;  // an undo step
    // After it runs the image holds gray levels with the identity ramp (8 bits
    // per pixel, 256 colours) at its size: what the tool's offer check
    // assumes of the steps after it.
    bool yieldsGrayLevels = false;
    std::vector<ParamSpec> params;
    // The tool's usage message for any bad argument, in place of the
    // parser's own messages (which name the parameter): "bitplane takes a
    // MASK from 0 to 255". Empty: those messages.
    std::string usage;

    // Parses the text after ':' (empty when there is none) into `out`, which
    // holds the defaults already. Empty when null: the generic key=value
    // parser, where a first value without a key is the first parameter's.
    // Returns the usage message of a bad argument, or empty.
    std::function<std::string(const std::string& argument, Params& out)> parse;
    // The text after ':' that `parse` reads back into `values`; empty when
    // nothing needs saying. Null: the generic key=value form.
    std::function<std::string(const Params& values)> write;
    // Judges values the ranges cannot (a start above an end); returns the
    // message, or empty. May be null.
    std::function<std::string(const Params& values)> check;
    // Runs the operation. Throws std::bad_alloc, leaving the image as it
    // was, when memory cannot be had, and OperationRefused when the
    // operation has no result for this image.
    std::function<void(DibImage& image, const Params& values)> run;
    // For an operation that maps each level on its own: the table of 256
    // levels it applies to `image` with `values` (its run maps the pixels
    // through that table, as MapLevels does, counting them first where the
    // table needs their counts); the histogram window draws it as the
    // transfer curve.
    // Throws as run does. Null for every other operation.
    std::function<LevelTable(const DibImage& image, const Params& values)> levels;
    // For an operation that splits the levels at one level (a threshold):
    // that level for `image` with `values`. While its dialog is open, the
    // program shows the image itself with the pixels above this level as a
    // coloured overlay (the pixels unchanged), in place of the result, and
    // marks the level on the histogram. Null for every other operation.
    std::function<int(const DibImage& image, const Params& values)> overlayAbove;
};

// Every operation, in the order --help and the manual page list them.
const std::vector<OperationRow>& Operations();
// The row named `name`, or null.
const OperationRow* FindOperation(const std::string& name);
// The row of menu command `command`, or null.
const OperationRow* FindOperationByCommand(int command);

// The row's defaults.
Params DefaultParams(const OperationRow& row);
// The tool's text after ':' parsed over the defaults (row.parse, or the
// generic parser), then every required parameter asked for and row.check
// applied. Returns the usage message (row.usage when the row has one), or
// empty when `out` holds the values; `out` is left alone on failure.
std::string ParseArguments(const OperationRow& row, const std::string& argument, Params& out);
// The syntax --help shows: row.syntax, or "gamma:gamma=GAMMA,c=C" from the
// params (a choice as its words, "form=classic|textbook").
std::string SyntaxOf(const OperationRow& row);
// Values as the tool would write them, and ParseArguments reads them back:
// "gamma:c=1,gamma=0.5". The generic form writes the values given, in the
// row's order; a row with its own parse has its own write.
std::string ToolText(const OperationRow& row, const Params& values);

}  // namespace tessoral
