// SPDX-License-Identifier: GPL-3.0-or-later
// The operations table: its rows against the menu table, the generic
// parser of the tool's arguments, the defaults, the written form read back,
// and the offer rules on images of every kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "image/DibImage.h"
#include "operations/Operations.h"
#include "support/HeldImage.h"
#include "ops/SliceFields.h"
#include "resources/Commands.h"
#include "support/BmpBuilder.h"

namespace tessoral {
namespace {

using namespace tessoral::testing;

// ------------------------------------------------------------------- Rows

TEST(OperationRows, EveryRowRunsAndIsFoundByItsNameAndCommand) {
    // insert().second is false when the value was already in the set, so the two sets catch a name
    // or a command number shared by two rows.
    std::set<std::string> names;
    std::set<int> commands;
    for (const OperationRow& row : Operations()) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(row.run) << "no run function";
        EXPECT_FALSE(row.summary.empty());
        EXPECT_TRUE(names.insert(row.name).second) << "name used twice";
        // Addresses are compared, not contents: the lookup has to return the very element of the
        // table that Operations() hands out. A lookup that searched a copy would fail here, and so
        // would one that met another row of the same name first.
        EXPECT_EQ(FindOperation(row.name), &row);
        // Command 0 stands for a row without a menu command. It cannot be looked up by number,
        // since FindOperationByCommand(0) must give null below, so the checks on command and step
        // name are skipped.
        if (row.command == 0) continue;
        EXPECT_TRUE(commands.insert(row.command).second) << "command " << row.command << " used twice";
        EXPECT_EQ(FindOperationByCommand(row.command), &row);
        EXPECT_FALSE(row.stepName.empty());
    }
    EXPECT_EQ(FindOperation("no-such-operation"), nullptr);
    EXPECT_EQ(FindOperationByCommand(0), nullptr);
    EXPECT_EQ(FindOperationByCommand(CM_OPEN), nullptr) << "a document command is no operation";
}

// Both the set of rows and their order are fixed here, because the vectors are compared element by
// element. Adding, renaming or moving a row in the table means changing this list as well.
TEST(OperationRows, TheToolsOperationsInTheirOrder) {
    std::vector<std::string> names;
    for (const OperationRow& row : Operations()) names.push_back(row.name);
    const std::vector<std::string> expected = {"negate",     "bitplane", "slice",      "lowpass",  "highpass",
                                               "highboost",  "vertical", "horizontal", "slope-up", "slope-down",
                                               "dct8x8",     "dft8x8",   "dft256",     "gray",
                                               "quantize",   "stretch",  "log",        "gamma",    "piecewise",
                                               "threshold",  "equalize", "match",      "clahe",
                                               "noise",      "mean",     "gaussian",   "median",   "min",
                                               "max",        "laplacian", "unsharp",   "sobel",    "prewitt",
                                               "roberts",    "convolve",
                                               "spectrum",   "ffilter",  "notch",
                                               "scale",      "rotate",   "flip",       "calc",     "morph",
                                               "crop"};
    EXPECT_EQ(names, expected);
}

// A row that gives its table of levels runs exactly that table: every level
// of a ramp image, with the row's defaults, lands where the table says.
TEST(OperationRows, ARowWithATableOfLevelsRunsThatTable) {
    int tables = 0;
    for (const OperationRow& row : Operations()) {
        // Only some rows offer their levels as a table; for the others there is nothing to compare
        // with. The count after the loop keeps the test from passing with every row skipped.
        if (!row.levels) continue;
        SCOPED_TRACE(row.name);
        ++tables;
        DibImage image;
        // The cast wraps c + 85 * r modulo 256, so each of the three rows holds all 256 levels,
        // shifted by 85 from one row to the next. In row 1, column 170 holds 255, column 171 holds
        // 0 and column 200 holds 29. A result that depended on the column instead of the level
        // would therefore show up.
        ASSERT_TRUE(testing::HoldGray8(image, 256, 3, [](int r, int c) { return static_cast<std::uint8_t>(c + 85 * r); }, 0));
        const Params values = DefaultParams(row);
        // The table has to be taken before run, which changes the image in place. The row gets the
        // image as an argument and may build its table from the pixels, and after the run those
        // would be different ones.
        const LevelTable table = row.levels(image, values);
        row.run(image, values);
        // Pixels are addressed through RowLength(), the distance between rows in memory, and not
        // through the width. The index into the table is the level that was put there, computed
        // anew by the same wrapped formula, as the image no longer holds it. ASSERT ends the test
        // at the first wrong pixel instead of reporting up to 768 of them.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 256; ++c)
                ASSERT_EQ(image.Pixels.data()[r * image.RowLength() + c], table[static_cast<std::uint8_t>(c + 85 * r)])
                    << r << ", " << c;
    }
    EXPECT_GE(tables, 1);
}

// Each row with a command in the menu table says of it what the table says:
// the item text, the menu, the enabling rule and the accelerator. A command
// the table does not place goes at the end of the menu its row names.
TEST(OperationRows, AgreeWithTheMenuTable) {
    for (const OperationRow& row : Operations()) {
        SCOPED_TRACE(row.name);
        // This is stricter than the first test, which lets a row have command 0. ASSERT leaves the
        // whole test here, so the rows after a failing one are not looked at.
        ASSERT_NE(row.command, 0) << "every operation has its menu command";
        const MenuItemSpec* item = FindCommand(row.command);
        // A command missing from the menu table has no item to compare with, so the row itself
        // must bring the menu and the text. Its number must lie above CM_REDO, which keeps it
        // apart from the numbers the menu table uses.
        if (item == nullptr) {
            EXPECT_FALSE(row.menu.empty());
            EXPECT_FALSE(row.itemText.empty());
            EXPECT_GT(row.command, CM_REDO) << "a number of its own, after the menu table's";
            continue;
        }
        EXPECT_EQ(row.itemText, item->text);
        EXPECT_EQ(row.menu, kMenuTitles[item->menu]);
        // Translates the row's offer into the menu table's rule for enabling. The three special
        // offers map to the rule of the same name; what remains, such as Offer::Any, needs only a
        // loaded image.
        const EnabledWhen rule = row.offer == Offer::Gray            ? EnabledWhen::Gray
                                 : row.offer == Offer::Square256     ? EnabledWhen::Square256
                                 : row.offer == Offer::NotGrayLevels ? EnabledWhen::NotGrayLevels
                                                                     : EnabledWhen::Loaded;
        EXPECT_EQ(item->enabledWhen, rule);
        // Builds the text of a Ctrl accelerator from its key code: a code of 'N' gives "Ctrl+N".
        // With another kind of accelerator or none the string stays empty.
        const std::string ctrl =
            item->accel.kind == Accelerator::Ctrl ? std::string("Ctrl+") + static_cast<char>(item->accel.code) : "";
        // Only the beginning of row.keys is compared, so a row may name further keys after the
        // Ctrl one. With an empty ctrl this compares "" with "" and proves nothing, which is why
        // the next check then asks for empty keys.
        EXPECT_EQ(row.keys.substr(0, ctrl.size()), ctrl);
        if (ctrl.empty()) {
            EXPECT_EQ(row.keys, "");
        }
        EXPECT_TRUE(row.changesPixels);
    }
}

// ------------------------------------------------------- The generic parser

// A row of every kind of parameter, as the operations to come will have.
const OperationRow& Fixture() {
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid for the tests that hold it.
    static const OperationRow row = [] {
        OperationRow r;
        r.name = "fixture";
        // The order of the parameters matters: gamma comes first and is thus the one a bare value
        // such as "0.5" is read into. The same order is used for the generated syntax and for the
        // written form.
        ParamSpec gamma;
        gamma.key = "gamma";
        gamma.kind = ParamKind::Real;
        gamma.minimum = 0.01;
        gamma.maximum = 10;
        gamma.fallback = 1;
        ParamSpec c;
        c.key = "c";
        c.kind = ParamKind::Integer;
        c.minimum = -5;
        c.maximum = 255;
        c.fallback = 1;
        ParamSpec mode;
        mode.key = "mode";
        mode.kind = ParamKind::Choice;
        mode.choices = {"fast", "exact", "slow"};
        mode.fallbackText = "exact";
        ParamSpec clip;
        clip.key = "clip";
        clip.kind = ParamKind::Flag;
        ParamSpec low;
        low.key = "low";
        low.kind = ParamKind::Integer;
        low.maximum = 255;
        // An optional parameter may stay unset. It has no default that the tests rely on, and
        // ToolText leaves it out unless it was given.
        low.optional = true;
        ParamSpec file;
        file.key = "file";
        file.kind = ParamKind::File;
        r.params = {gamma, c, mode, clip, low, file};
        r.run = [](DibImage&, const Params&) {};
        return r;
    }();
    return row;
}

TEST(ParseArguments, GenericKeyValueText) {
    // One expected value. A null text selects the number; otherwise the text counts and the
    // number, written as 0 in the table, is ignored.
    struct Given {
        const char* key;
        double number;
        const char* text;  // for the kinds with text values
    };
    struct Case {
        const char* argument;
        std::vector<Given> given;  // the values set; the rest keep their defaults
        const char* message;       // empty when the text is good
    };
    // The text is split at commas, and only the first piece may go without a name. So "gamma=1,5"
    // is refused for its piece '5', not read as a decimal comma, and "0.5,gamma=1" sets gamma
    // twice. Both limits are included: 10 is good for gamma, 11 is not. Numbers must use up the
    // whole piece with no leading blank, and nan, inf and the overflowing 1e999 are refused with
    // the same message as a number out of range.
    const Case cases[] = {
        {"", {}, ""},
        {"0.5", {{"gamma", 0.5, nullptr}}, ""},
        {"gamma=0.5", {{"gamma", 0.5, nullptr}}, ""},
        {"c=3,gamma=2", {{"c", 3, nullptr}, {"gamma", 2, nullptr}}, ""},
        {"2.5,c=-5,mode=fast,clip=true,low=0,file=a b.png",
         {{"gamma", 2.5, nullptr},
          {"c", -5, nullptr},
          {"mode", 0, "fast"},
          {"clip", 1, nullptr},
          {"low", 0, nullptr},
          {"file", 0, "a b.png"}},
         ""},
        {"gamma=1e-1", {{"gamma", 0.1, nullptr}}, ""},
        {"gamma=10", {{"gamma", 10, nullptr}}, ""},
        {"gamma=.25", {{"gamma", 0.25, nullptr}}, ""},
        {"clip=0", {{"clip", 0, nullptr}}, ""},
        {"c=255", {{"c", 255, nullptr}}, ""},
        {"c=3,0.5", {}, "fixture: '0.5' needs a name, as in fixture:gamma=GAMMA,c=C,mode=fast|exact|slow,"
                        "clip=true|false,low=LOW,file=FILE"},
        {"gamma=0.5,gamma=1", {}, "fixture: gamma is given twice"},
        {"0.5,gamma=1", {}, "fixture: gamma is given twice"},
        {"gamma=abc", {}, "fixture: gamma takes a number from 0.01 to 10, not 'abc'"},
        {"gamma=", {}, "fixture: gamma takes a number from 0.01 to 10, not ''"},
        {"gamma= 1", {}, "fixture: gamma takes a number from 0.01 to 10, not ' 1'"},
        {"gamma=11", {}, "fixture: gamma takes a number from 0.01 to 10, not '11'"},
        {"gamma=0.001", {}, "fixture: gamma takes a number from 0.01 to 10, not '0.001'"},
        {"gamma=nan", {}, "fixture: gamma takes a number from 0.01 to 10, not 'nan'"},
        {"gamma=inf", {}, "fixture: gamma takes a number from 0.01 to 10, not 'inf'"},
        {"gamma=1e999", {}, "fixture: gamma takes a number from 0.01 to 10, not '1e999'"},
        {"gamma=1,5", {}, "fixture: '5' needs a name, as in fixture:gamma=GAMMA,c=C,mode=fast|exact|slow,"
                          "clip=true|false,low=LOW,file=FILE"},
        {"c=1.5", {}, "fixture: c takes a whole number from -5 to 255, not '1.5'"},
        {"c=-6", {}, "fixture: c takes a whole number from -5 to 255, not '-6'"},
        {"c=256", {}, "fixture: c takes a whole number from -5 to 255, not '256'"},
        {"c=+3", {}, "fixture: c takes a whole number from -5 to 255, not '+3'"},
        {"c=99999999999999999999999", {}, "fixture: c takes a whole number from -5 to 255, not '99999999999999999999999'"},
        {"mode=Fast", {}, "fixture: mode is fast, exact or slow, not 'Fast'"},
        {"clip=yes", {}, "fixture: clip is true or false, not 'yes'"},
        {"file=", {}, "fixture: file needs a value"},
        {"shade=3", {}, "fixture has no parameter 'shade' (fixture:gamma=GAMMA,c=C,mode=fast|exact|slow,"
                        "clip=true|false,low=LOW,file=FILE)"},
        {"=3", {}, "fixture has no parameter '' (fixture:gamma=GAMMA,c=C,mode=fast|exact|slow,"
                   "clip=true|false,low=LOW,file=FILE)"},
    };
    const OperationRow& row = Fixture();
    for (const Case& cs : cases) {
        SCOPED_TRACE(std::string("'") + cs.argument + "'");
        Params out = DefaultParams(row);
        // The value 7 occurs in no case, so one left over cannot pass for a parsed one. With the
        // empty text, for example, gamma must come back as its default 1.
        out.Set("gamma", 7.0);  // must be replaced as a whole on success, kept on failure
        const Params before = out;
        const std::string message = ParseArguments(row, cs.argument, out);
        EXPECT_EQ(message, cs.message);
        // An empty message means success. A refusal must leave the output untouched, even when
        // earlier pieces were good, as in "gamma=0.5,gamma=1".
        if (!message.empty()) {
            EXPECT_EQ(out, before) << "a refused text leaves the values alone";
            continue;
        }
        // The expected values start from the defaults and take just the listed changes, so the
        // comparison also catches a parameter that changed without being named.
        Params expected = DefaultParams(row);
        for (const Given& g : cs.given) {
            if (g.text != nullptr) {
                expected.Set(g.key, std::string(g.text));
            } else {
                expected.Set(g.key, g.number);
            }
        }
        EXPECT_EQ(out, expected);
    }
}

TEST(ParseArguments, TheRowsOfToday) {
    struct Case {
        const char* name;
        const char* argument;
        std::vector<std::pair<const char*, double>> numbers;  // given
        const char* form;                                      // the filters' form, given
        const char* message;
    };
    // These rows answer with messages of their own instead of the generic ones. Slice also reads
    // its fields more leniently: "abc" counts as 0, and a fourth field of blanks leaves outside
    // unset, like a missing one. Start may equal end, as in "7,7,3", but 10 to 5 is refused for
    // the order and 300 for the range.
    const Case cases[] = {
        {"negate", "", {}, nullptr, ""},
        {"negate", "1", {}, nullptr, "negate takes no argument"},
        {"dft256", "x", {}, nullptr, "dft256 takes no argument"},
        {"gray", "luma", {}, nullptr, "gray takes no argument"},
        {"bitplane", "16", {{"mask", 16}}, nullptr, ""},
        {"bitplane", "0", {{"mask", 0}}, nullptr, ""},
        {"bitplane", "mask=255", {{"mask", 255}}, nullptr, ""},
        {"bitplane", "", {}, nullptr, "bitplane takes a MASK from 0 to 255"},
        {"bitplane", "256", {}, nullptr, "bitplane takes a MASK from 0 to 255"},
        {"bitplane", "-1", {}, nullptr, "bitplane takes a MASK from 0 to 255"},
        {"bitplane", "1,2", {}, nullptr, "bitplane takes a MASK from 0 to 255"},
        {"bitplane", "planes=1", {}, nullptr, "bitplane takes a MASK from 0 to 255"},
        {"slice", "100,150,255", {{"start", 100}, {"end", 150}, {"inside", 255}}, nullptr, ""},
        {"slice", "100,150,255,0", {{"start", 100}, {"end", 150}, {"inside", 255}, {"outside", 0}}, nullptr, ""},
        {"slice", "7,7,3,   ", {{"start", 7}, {"end", 7}, {"inside", 3}}, nullptr, ""},
        {"slice", "abc,4,5", {{"start", 0}, {"end", 4}, {"inside", 5}}, nullptr, ""},
        {"slice", "10,5,1", {}, nullptr, kSliceOrderText},
        {"slice", "1,300,1", {}, nullptr, kSliceRangeText},
        {"slice", "1,2", {}, nullptr, "slice takes START,END,INSIDE[,OUTSIDE]"},
        {"slice", "", {}, nullptr, "slice takes START,END,INSIDE[,OUTSIDE]"},
        {"lowpass", "", {}, nullptr, ""},
        {"lowpass", "textbook", {}, "textbook", ""},
        {"slope-down", "form=textbook", {}, "textbook", ""},
        {"vertical", "classic", {}, "classic", ""},
        {"highpass", "Textbook", {}, nullptr, "highpass takes no argument but 'textbook'"},
        {"slope-up", "3", {}, nullptr, "slope-up takes no argument but 'textbook'"},
        {"horizontal", "textbook:textbook", {}, nullptr, "horizontal takes no argument but 'textbook'"},
        {"highboost", "textbook,textbook", {}, nullptr, "highboost takes no argument but 'textbook'"},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(std::string(cs.name) + ":" + cs.argument);
        const OperationRow* row = FindOperation(cs.name);
        ASSERT_NE(row, nullptr);
        // Starts without any values, unlike the test above, so on success the parser has to supply
        // the defaults of the parameters not named in the text.
        Params out;
        const std::string message = ParseArguments(*row, cs.argument, out);
        EXPECT_EQ(message, cs.message);
        if (!message.empty()) continue;
        Params expected = DefaultParams(*row);
        for (const auto& [key, value] : cs.numbers) expected.Set(key, value);
        if (cs.form != nullptr) expected.Set("form", std::string(cs.form));
        EXPECT_EQ(out, expected);
    }
}

TEST(DefaultParams, EveryKeyAtItsFallbackAndNoneGiven) {
    for (const OperationRow& row : Operations()) {
        const Params values = DefaultParams(row);
        for (const ParamSpec& param : row.params) {
            SCOPED_TRACE(row.name + " " + param.key);
            EXPECT_FALSE(values.Given(param.key));
            // A choice is held as text and its fallback must be one of its own choices, or the
            // default could not be given as an argument. Other parameters are compared as numbers,
            // and their fallback must lie within their limits. Optional ones are passed over, as
            // no default is promised for them.
            if (param.kind == ParamKind::Choice) {
                EXPECT_EQ(values.Text(param.key), param.fallbackText);
                EXPECT_NE(std::find(param.choices.begin(), param.choices.end(), param.fallbackText), param.choices.end());
            } else if (!param.optional) {
                EXPECT_EQ(values.Number(param.key), param.fallback);
                EXPECT_GE(param.fallback, param.minimum);
                EXPECT_LE(param.fallback, param.maximum);
            }
        }
    }
    // What the program's dialogs and the tool start from.
    EXPECT_EQ(DefaultParams(*FindOperation("bitplane")).Integer("mask"), 255);
    EXPECT_EQ(DefaultParams(*FindOperation("lowpass")).Text("form"), "classic");
    const Params slice = DefaultParams(*FindOperation("slice"));
    // Being given and being present are two things: outside has a key in the defaults but does not
    // count as given. Code may ask for its number without an exception, but must ask Given to know
    // whether it was set.
    EXPECT_FALSE(slice.Given("outside"));
    EXPECT_NO_THROW((void)slice.Number("outside")) << "the key is present though unset";
    // The fixture's values of every kind.
    const Params fixture = DefaultParams(Fixture());
    EXPECT_EQ(fixture.Number("gamma"), 1.0);
    EXPECT_EQ(fixture.Text("mode"), "exact");
    EXPECT_FALSE(fixture.Flag("clip"));
    // A key the row does not have throws instead of yielding zero, so a misspelt key is noticed.
    // The cast to void drops the unused result on purpose.
    EXPECT_THROW((void)fixture.Number("shade"), std::out_of_range);
}

// ToolText writes what ParseArguments reads back to the same values.
TEST(ToolText, ReadsBackToTheSameValues) {
    struct Case {
        const char* name;  // null: the fixture row
        const char* argument;
        const char* written;
    };
    // The written form follows the order of the row's parameters, not that of the argument:
    // "c=-5,gamma=..." comes back with gamma first. A value given explicitly is written even when
    // it equals the default, as with form=classic, while one not given is left out. Spellings are
    // made uniform: clip=1 becomes clip=true, and blanks between kernel numbers become commas.
    // Numbers keep the digits needed to read back exactly, so 0.1 stays short and
    // 0.30000000000000004 stays long.
    const Case cases[] = {
        {"negate", "", "negate"},
        {"bitplane", "16", "bitplane:mask=16"},
        {"bitplane", "mask=0", "bitplane:mask=0"},
        {"slice", "100,150,255", "slice:100,150,255"},
        {"slice", "1,2,3,   ", "slice:1,2,3"},
        {"slice", " 9,+10,0,4", "slice:9,10,0,4"},
        {"lowpass", "", "lowpass"},
        {"lowpass", "textbook", "lowpass:form=textbook"},
        {"slope-up", "form=classic", "slope-up:form=classic"},
        {"gray", "", "gray"},
        {"median", "5", "median:size=5"},
        {"gaussian", "sigma=2.5,border=reflect", "gaussian:sigma=2.5,border=reflect"},
        {"convolve", "1,2,1;2,4,2;1,2,1", "convolve:kernel=1,2,1;2,4,2;1,2,1"},
        {"convolve", "kernel=0 -1 0;-1 5 -1;0 -1 0,offset=0.5,divisor=3,border=keep",
         "convolve:kernel=0,-1,0;-1,5,-1;0,-1,0,divisor=3,offset=0.5,border=keep"},
        {"convolve", "divisor=2,kernel=1,0,1", "convolve:kernel=1,0,1,divisor=2"},
        {"noise", "type=saltpepper,density=0.2,seed=9", "noise:type=saltpepper,density=0.2,seed=9"},
        {nullptr, "", "fixture"},
        {nullptr, "0.1", "fixture:gamma=0.1"},
        {nullptr, "c=-5,gamma=0.30000000000000004", "fixture:gamma=0.30000000000000004,c=-5"},
        {nullptr, "gamma=3.3333333333333335,clip=false", "fixture:gamma=3.3333333333333335,clip=false"},
        {nullptr, "mode=slow,low=7,file=x.pgm,clip=1", "fixture:mode=slow,clip=true,low=7,file=x.pgm"},
    };
    for (const Case& cs : cases) {
        // Both branches are existing rows, so the reference binds to the row itself and nothing is
        // copied. A name used in the table must exist, because the result of FindOperation is
        // dereferenced unchecked.
        const OperationRow& row = cs.name != nullptr ? *FindOperation(cs.name) : Fixture();
        SCOPED_TRACE(row.name + ":" + cs.argument);
        Params values;
        ASSERT_EQ(ParseArguments(row, cs.argument, values), "");
        const std::string text = ToolText(row, values);
        EXPECT_EQ(text, cs.written);
        // The first colon ends the name. Without a colon, find gives npos and substr(0, npos) is
        // the whole text, which must then be the bare name.
        const std::size_t colon = text.find(':');
        ASSERT_EQ(text.substr(0, colon), row.name);
        Params back;
        // The case without a colon needs its own branch: npos + 1 wraps around to 0, and the name
        // itself would be parsed as the argument.
        ASSERT_EQ(ParseArguments(row, colon == std::string::npos ? "" : text.substr(colon + 1), back), "");
        EXPECT_EQ(back, values);
    }
}

// Rows such as bitplane and slice show a short syntax of their own. The fixture has none, so its
// syntax is made from the parameters: the key in capitals for numbers and files, the alternatives
// joined by bars for choices and flags.
TEST(SyntaxOf, TheRowsOwnOrOneFromTheParameters) {
    EXPECT_EQ(SyntaxOf(*FindOperation("negate")), "negate");
    EXPECT_EQ(SyntaxOf(*FindOperation("bitplane")), "bitplane:MASK");
    EXPECT_EQ(SyntaxOf(*FindOperation("slice")), "slice:START,END,INSIDE[,OUTSIDE]");
    EXPECT_EQ(SyntaxOf(*FindOperation("lowpass")), "lowpass");
    EXPECT_EQ(SyntaxOf(Fixture()), "fixture:gamma=GAMMA,c=C,mode=fast|exact|slow,clip=true|false,low=LOW,file=FILE");
}

// ------------------------------------------------------------ Offer rules

struct Kind {
    const char* name;
    Bytes file;  // empty: no image loaded
    // What FactsOf must find for the image, in the order loaded, gray, square256, grayLevels.
    OfferFacts facts;
};

// One image for each combination the offer rules tell apart. Square256 needs more than the size:
// the 24-bit image of 256 x 256 does not count, as it lacks the 8 bits and 256 colours. The order
// is part of the contract, since the tables of the next test are matched to it by index.
std::vector<Kind> Kinds() {
    // Gives each of the 256 grays exactly once but out of order, because 97 is odd and multiplying
    // by it modulo 256 is a permutation. Entry 1 becomes 97, or 0x616161, and entry 3 becomes 291
    // - 256 = 35, or 0x232323; the factor 0x010101 copies the level into all three channels. Such
    // an image is gray, yet its pixel values are not its gray levels.
    const auto shuffled = [](std::uint32_t i) { return ((i * 97) % 256) * 0x010101u; };
    return {
        {"nothing loaded", {}, {false, false, false, false}},
        {"24-bit colour", BmpBuilder(20, 10, 24).Build(), {true, false, false, false}},
        {"24-bit colour of 256 x 256", BmpBuilder(256, 256, 24).Build(), {true, false, false, false}},
        {"4-bit palette", BmpBuilder(20, 10, 4).Build(), {true, false, false, false}},
        {"1-bit", BmpBuilder(20, 10, 1).Build(), {true, false, false, false}},
        {"8-bit with 16 colours", BmpBuilder(20, 10, 8).TableEntries(16).ColoursUsed(16).Build(),
         {true, false, false, false}},
        {"8-bit gray ramp", BmpBuilder(20, 10, 8).Build(), {true, true, false, true}},
        {"8-bit gray ramp of 256 x 256", BmpBuilder(256, 256, 8).Build(), {true, true, true, true}},
        {"8-bit shuffled grays", BmpBuilder(20, 10, 8).Colours(shuffled).Build(), {true, true, false, false}},
        {"8-bit shuffled grays of 256 x 256", BmpBuilder(256, 256, 8).Colours(shuffled).Build(),
         {true, true, true, false}},
    };
}

TEST(Offer, EnabledAndRunsForEveryKindOfImage) {
    struct Expect {
        bool any, gray, square, notGrayLevels;
    };
    // Per kind, in the order of Kinds(): Enabled, then Runs.
    const Expect enabled[] = {
        {false, false, false, false}, {true, false, false, true}, {true, false, false, true},
        {true, false, false, true},   {true, false, false, true}, {true, false, false, true},
        {true, true, false, false},   {true, true, true, false},  {true, true, false, true},
        {true, true, true, true},
    };
    // Differs from the table above in one place: for the two gray ramps NotGrayLevels is not
    // enabled but still runs. The menu need not offer a conversion that is already done, while a
    // direct call is not refused.
    const Expect runs[] = {
        {false, false, false, false}, {true, false, false, true}, {true, false, false, true},
        {true, false, false, true},   {true, false, false, true}, {true, false, false, true},
        {true, true, false, true},    {true, true, true, true},   {true, true, false, true},
        {true, true, true, true},
    };
    const std::vector<Kind> kinds = Kinds();
    // Both tables are indexed with k below, so a new kind needs an entry in each of them, at the
    // same position.
    ASSERT_EQ(kinds.size(), std::size(enabled));
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        SCOPED_TRACE(kinds[k].name);
        // A fresh image for each kind, so nothing carries over from the one before. For the kind
        // with an empty file it stays as constructed, and that is the state in which nothing is
        // loaded.
        DibImage image;
        if (!kinds[k].file.empty()) {
            std::string reason;
            ASSERT_TRUE(image.LoadFromMemory(kinds[k].file.data(), kinds[k].file.size(), &reason)) << reason;
        }
        const OfferFacts f = FactsOf(image);
        EXPECT_EQ(f.loaded, kinds[k].facts.loaded);
        EXPECT_EQ(f.gray, kinds[k].facts.gray);
        EXPECT_EQ(f.square256, kinds[k].facts.square256);
        EXPECT_EQ(f.grayLevels, kinds[k].facts.grayLevels);
        EXPECT_EQ(Enabled(Offer::Any, f), enabled[k].any);
        EXPECT_EQ(Enabled(Offer::Gray, f), enabled[k].gray);
        EXPECT_EQ(Enabled(Offer::Square256, f), enabled[k].square);
        EXPECT_EQ(Enabled(Offer::NotGrayLevels, f), enabled[k].notGrayLevels);
        EXPECT_EQ(Runs(Offer::Any, f), runs[k].any);
        EXPECT_EQ(Runs(Offer::Gray, f), runs[k].gray);
        EXPECT_EQ(Runs(Offer::Square256, f), runs[k].square);
        EXPECT_EQ(Runs(Offer::NotGrayLevels, f), runs[k].notGrayLevels);
    }
}

TEST(Offer, WhatARefusedImageLacks) {
    EXPECT_EQ(OfferNeeds(Offer::Gray), "it needs 8 bits per pixel and 256 colours");
    EXPECT_EQ(OfferNeeds(Offer::Square256), "it needs 256 x 256 pixels, 8 bits per pixel and 256 colours");
}

// A row marked as yielding gray levels leaves an image the gray rows run on.
TEST(Offer, GrayYieldsGrayLevelsFromEveryKind) {
    const OperationRow& gray = *FindOperation("gray");
    ASSERT_TRUE(gray.yieldsGrayLevels);
    for (const Kind& kind : Kinds()) {
        // The kind with nothing loaded has no pixels to convert.
        if (kind.file.empty()) continue;
        SCOPED_TRACE(kind.name);
        DibImage image;
        ASSERT_TRUE(image.LoadFromMemory(kind.file.data(), kind.file.size()));
        // Taken from the size before the run, not from FactsOf, because the 24-bit image of 256 x
        // 256 is not square256 at first. It must become so once converted to 8 bits and 256
        // colours, while the 20 x 10 images must not.
        const bool square = image.Width == 256 && image.Height == 256;
        gray.run(image, DefaultParams(gray));
        const OfferFacts f = FactsOf(image);
        EXPECT_TRUE(f.gray && f.grayLevels);
        EXPECT_EQ(f.square256, square);
    }
    // The spectrum is a new gray image with the identity ramp as well.
    for (const OperationRow& row : Operations()) {
        // The row is told apart by its address, as gray refers to the element in the table itself.
        // Another operation that sets yieldsGrayLevels fails here until it is added to this
        // condition.
        if (&row != &gray && row.name != "spectrum") {
            EXPECT_FALSE(row.yieldsGrayLevels) << row.name;
        }
    }
}

}  // namespace
}  // namespace tessoral
