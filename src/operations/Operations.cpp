// SPDX-License-Identifier: GPL-3.0-or-later
// The rows of the operations table, the offer rules and the tool's generic
// parser of parameters.
#include "operations/Operations.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <new>
#include <set>
#include <system_error>
#include <utility>

#include "image/ImageFormats.h"
#include "operations/CommandIds.h"
#include "operations/RowBuilders.h"
#include "ops/Clahe.h"
#include "ops/Convolve3x3.h"
#include "ops/ConvertToGray.h"
#include "ops/Histogram.h"
#include "ops/Intensity.h"
#include "ops/Kernels.h"
#include "ops/LevelMap.h"
#include "ops/PointOps.h"
#include "ops/SliceFields.h"
#include "ops/TextbookFilter.h"
#include "transforms/Transforms.h"

namespace tessoral {

// ------------------------------------------------------------ Offer rules

OfferFacts FactsOf(const DibImage& image) {
    OfferFacts f;
    f.loaded = image.HasBitmap();
    // Without a bitmap the facts go back as they were initialised, and Classify is not asked about
    // an image that has no pixels.
    if (!f.loaded) return f;
    const ImageClass c = Classify(image);
    f.gray = c.GrayImage;
    f.square256 = c.Square256;
    // Being of the gray class is not enough: the palette must also be the identity ramp, where
    // entry v shows level v. A gray image with another palette therefore still gets Convert to
    // Gray offered.
    f.grayLevels = f.gray && HasIdentityGrayRamp(image);
    return f;
}

// Differs from Runs in one case: NotGrayLevels is not offered for an image that already holds gray
// levels, although running it on such an image is allowed.
bool Enabled(Offer offer, const OfferFacts& facts) {
    switch (offer) {
    case Offer::Any:
        return facts.loaded;
    case Offer::Gray:
        return facts.gray;
    case Offer::Square256:
        return facts.square256;
    case Offer::NotGrayLevels:
        return facts.loaded && !facts.grayLevels;
    }
    // The cases above all return, so this is reached just by a value outside the enumeration.
    // There is no default label, which lets a compiler warn when a new Offer is not handled.
    return false;
}

// NotGrayLevels shares the case of Any, so a conversion asked for by name on an image of gray
// levels is run and not refused.
bool Runs(Offer offer, const OfferFacts& facts) {
    switch (offer) {
    case Offer::Any:
    case Offer::NotGrayLevels:
        return facts.loaded;
    case Offer::Gray:
        return facts.gray;
    case Offer::Square256:
        return facts.square256;
    }
    return false;
}

// The text completes a refusal. It is empty for the two offers that ask for no more than a loaded
// image, so a caller must expect an empty string.
std::string OfferNeeds(Offer offer) {
    switch (offer) {
    case Offer::Gray:
        return "it needs 8 bits per pixel and 256 colours";
    case Offer::Square256:
        return "it needs 256 x 256 pixels, 8 bits per pixel and 256 colours";
    case Offer::Any:
    case Offer::NotGrayLevels:
        break;
    }
    return {};
}

// ------------------------------------------------------------------- Rows

namespace {

// bitplane:MASK. Mask 255 keeps the pixels, as the bitplane command does
// with all eight planes selected.
OperationRow Bitplane() {
    OperationRow row = Row({"bitplane", "bitplane:MASK", "values with any bit of MASK set become 255, the others 0",
                            CM_BITPLANE, "&Process", "&Bitplane Slicing...\tCtrl-B", "Ctrl+B", "Bitplane Slicing"});
    ParamSpec mask = LevelParam("mask", "&Mask", "the bit planes kept, one bit each: 128 the highest");
    mask.fallback = 255;
    // Required means ParseArguments wants a mask in the argument, even though DefaultParams fills
    // in the fallback of 255.
    mask.required = true;
    row.params = {mask};
    // ParseArguments returns this text in place of any more exact message, so bitplane:300 and
    // bitplane:abc are answered alike.
    row.usage = "bitplane takes a MASK from 0 to 255";
    row.run = [](DibImage& image, const Params& values) {
        const int mask = values.Integer("mask");
        // With mask 128 the value 200 has the bit set and becomes 255, while 100 becomes 0. Mask
        // 255 would turn every value but 0 into 255, so it is left out here and the image keeps
        // its pixels.
        if (mask != 255) MaskBitplane(image, static_cast<std::uint16_t>(mask));
    };
    return row;
}

// slice:START,END,INSIDE[,OUTSIDE], checked as the gray-level slicing
// command checks its four fields; without OUTSIDE the values outside the
// range keep theirs, as with a blank field.
OperationRow Slice() {
    OperationRow row = Row({"slice", "slice:START,END,INSIDE[,OUTSIDE]",
                            "values from START to END become INSIDE, the others OUTSIDE or what they were",
                            CM_GRAYSLICE, "&Process", "&Gray Level Slicing...\tCtrl-G", "Ctrl+G", "Gray Level Slicing"});
    ParamSpec start = LevelParam("start", "Slice range &start", "the lowest value of the range");
    ParamSpec end = LevelParam("end", "Slice range &end", "the highest value of the range");
    ParamSpec inside = LevelParam("inside", "Level &inside", "the level of the values in the range");
    ParamSpec outside = LevelParam("outside", "Level &outside", "the level of the others; unset, they keep theirs");
    start.required = end.required = inside.required = true;
    // Unset is a meaning of its own here: the values outside the range stay as they are. A level
    // of 0 would blacken them instead.
    outside.optional = true;
    row.params = {start, end, inside, outside};
    // The row has its own parser because its values go by position; GenericParse would refuse the
    // second value for want of a name.
    row.parse = [](const std::string& argument, Params& out) -> std::string {
        // One empty field to start with makes n commas give n + 1 fields, and keeps fields.back()
        // valid for the first character.
        std::vector<std::string> fields(1);
        for (char c : argument) {
            if (c == ',') fields.emplace_back();
            else fields.back() += c;
        }
        // Three fields get a blank fourth, so "10,20,255" is read just like "10,20,255,". An empty
        // START or END is left for CheckSliceFields to judge.
        if (fields.size() == 3) fields.emplace_back();
        if (fields.size() != 4) return "slice takes START,END,INSIDE[,OUTSIDE]";
        const SliceSettings s = CheckSliceFields(fields[0], fields[1], fields[2], fields[3]);
        if (s.check != SliceCheck::Ok) return SliceCheckText(s.check);
        out.Set("start", s.start);
        out.Set("end", s.end);
        out.Set("inside", s.inside);
        // The marker NoChangeLevel becomes an unset parameter, so check, write and run have one
        // sign to look for, Given("outside"). The run function turns it back into the marker.
        if (s.outside == NoChangeLevel) {
            out.Unset("outside");
        } else {
            out.Set("outside", s.outside);
        }
        return {};
    };
    // Repeats the range and order rules on the numbers, for values that did not come through the
    // parser's text fields.
    row.check = [](const Params& v) -> std::string {
        for (const char* key : {"start", "end", "inside", "outside"}) {
            // An unset outside has no number to test and is passed over; the other three are
            // tested whether given or not. The comparison goes through std::string because
            // comparing the bare pointers would compare addresses.
            if (std::string(key) == "outside" && !v.Given(key)) continue;
            if (v.Integer(key) < 0 || v.Integer(key) > 255) return kSliceRangeText;
        }
        if (v.Integer("end") < v.Integer("start")) return kSliceOrderText;
        return {};
    };
    // Writes the form that parse reads back: 10, 20 and 255 give "10,20,255", and an outside of 0
    // adds ",0". Leaving out the unset field keeps "no change" distinct from level 0.
    row.write = [](const Params& v) -> std::string {
        std::string text = std::to_string(v.Integer("start")) + "," + std::to_string(v.Integer("end")) + "," +
                           std::to_string(v.Integer("inside"));
        if (v.Given("outside")) text += "," + std::to_string(v.Integer("outside"));
        return text;
    };
    row.run = [](DibImage& image, const Params& v) {
        // The narrowing to 16 bits loses nothing for values that passed check, which holds them to
        // 0 to 255.
        const auto level = [&v](const char* key) { return static_cast<std::int16_t>(v.Integer(key)); };
        SliceGrayLevels(image, level("start"), level("end"), level("inside"),
                        v.Given("outside") ? level("outside") : NoChangeLevel);
    };
    return row;
}

// A 3 x 3 filter with its nine weights: form classic is the causal form in
// place, form textbook the non-causal one computed from the old pixels.
OperationRow Filter(const char* name, const char* summary, int command, const char* menu, const char* itemText,
                    const char* keys, const char* stepName, const Kernel3x3& weights) {
    OperationRow row = Row({name, name, summary, command, menu, itemText, keys, stepName});
    ParamSpec form;
    form.key = "form";
    form.label = "&Form";
    form.kind = ParamKind::Choice;
    form.choices = {"classic", "textbook"};
    form.fallbackText = "classic";
    form.help = "classic: causal and in place; textbook: every pixel from the unfiltered image, rounded";
    // As the first and sole parameter, form can be given without its name: lowpass:textbook means
    // the same as lowpass:form=textbook.
    row.params = {form};
    row.usage = std::string(name) + " takes no argument but 'textbook'";
    // The kernel is captured by reference, not copied. It must live as long as the row, which sits
    // in the static table of Operations(), so pass a constant of static storage and not a
    // temporary.
    row.run = [&weights](DibImage& image, const Params& values) {
        if (values.Text("form") == "textbook") {
            ConvolveTextbook(image, weights);
        } else {
            Convolve3x3(image, weights);
        }
    };
    return row;
}

// This wrapper and the three after it give BuildRows functions of one shape, taking the image and
// returning nothing, to hand to Plain.
void RunNegate(DibImage& image) { Negate(image); }
void RunDct8x8(DibImage& image) { Dct8x8(image); }
void RunDft8x8(DibImage& image) { Dft8x8(image); }
void RunDft256x256(DibImage& image) { Dft256x256(image); }

OperationRow Gray() {
    OperationRow row = Plain("gray", "Convert to Gray: every level the luma of the pixel's colour", CM_CONVERTGRAY,
                             "&Process", "&Convert to Gray", "", "Convert to Gray", Offer::NotGrayLevels,
                             [](DibImage& image) {
                                 // A run function returns nothing, so a failed conversion has to
                                 // leave as an exception.
                                 if (!ConvertToGray(image)) throw std::bad_alloc();
                             });
    row.yieldsGrayLevels = true;
    return row;
}

// quantize:bits=K: the levels cut to K bits and spread over 0 to 255.
OperationRow Quantize() {
    OperationRow row = Row({"quantize", "quantize:bits=K", "the levels cut to K bits (1 to 7), spread from 0 to 255", 0,
                            "I&ntensity", "&Quantize...", "", "Quantize"});
    row.params = {IntegerParam("bits", "&Bits per pixel", 1, 7, 4, "how many of the high bits of each level are kept")};
    // The table depends on the number of bits alone, so the image parameter has no name and the
    // pixels need not be counted.
    MapThrough(row, [](const DibImage&, const Params& values) { return QuantizeLevels(values.Integer("bits")); });
    return row;
}

// ------------------------------------------------------- Intensity rows

// The counts of the image's pixel values.
LevelCounts ValueCounts(const DibImage& image) {
    // Zero and negative sizes are turned away before the casts below, where a negative number
    // would become a huge unsigned one.
    if (image.Width <= 0 || image.Height <= 0) return LevelCounts{};
    const auto width = static_cast<std::size_t>(image.Width);
    const auto height = static_cast<std::size_t>(image.Height);
    const std::size_t rowLength = image.RowLength();
    // Makes sure the buffer holds every row before it is read. The first test also rules out a row
    // length of 0, so the division is defined, and dividing avoids a product that could overflow.
    // With 4 bytes a row and 2 rows, 7 bytes give 7 / 4 = 1, which is below 2, and the counts come
    // back empty.
    if (rowLength < width || image.Pixels.size() / rowLength < height) return LevelCounts{};
    return CountBytes(image.Pixels.data(), width, height, rowLength);
}

// The image's lowest and highest pixel values; false for no pixels.
bool ValueRange(const DibImage& image, int& low, int& high) {
    if (image.Width <= 0 || image.Height <= 0) return false;
    const auto width = static_cast<std::size_t>(image.Width);
    const auto height = static_cast<std::size_t>(image.Height);
    const std::size_t rowLength = image.RowLength();
    // The same bounds test as in ValueCounts; when it fails, low and high keep what the caller put
    // in them.
    if (rowLength < width || image.Pixels.size() / rowLength < height) return false;
    return ByteRange(image.Pixels.data(), width, height, rowLength, low, high);
}

// A row whose table may be drawn from the counts of the image's pixel
// values: `levels` gets them where `counted` says the values need them, and
// null elsewhere. Where they are needed, the run counts the pixels and maps
// them in one go.
void MapThroughCounts(OperationRow& row, std::function<bool(const Params&)> counted,
                      std::function<LevelTable(const DibImage&, const LevelCounts*, const Params&)> levels) {
    // This lambda must be made first, as it copies both functions; the captures of row.run below
    // move from them and leave them without their contents.
    row.levels = [counted, levels](const DibImage& image, const Params& v) {
        // A null pointer tells the table function that no counts were made. The function has to
        // agree with `counted` on when it may read them.
        if (!counted(v)) return levels(image, nullptr, v);
        const LevelCounts counts = ValueCounts(image);
        return levels(image, &counts, v);
    };
    row.run = [counted = std::move(counted), levels = std::move(levels)](DibImage& image, const Params& v) {
        if (!counted(v)) return MapLevels(image, levels(image, nullptr, v));
        // The table is built in the callback, once the counts are complete and before a pixel
        // changes, so it describes the image as it was. An exception from the table function
        // leaves through here.
        CountAndMapLevels(image, [&](const LevelCounts& counts) { return levels(image, &counts, v); });
    };
}

// stretch[:low=L,high=H | saturate=P]: low to high onto 0 to 255.
OperationRow Stretch() {
    OperationRow row = Row({"stretch", "stretch:low=L,high=H|saturate=P",
                            "levels low to high (the image's minimum and maximum, or P % saturated at each end) "
                            "spread linearly over 0 to 255",
                            0, "I&ntensity", "Contrast &Stretch...", "", "Contrast Stretch"});
    ParamSpec low = LevelParam("low", "&Low", "the level that becomes 0; automatic: the image's minimum");
    ParamSpec high = LevelParam("high", "&High", "the level that becomes 255; automatic: the image's maximum");
    // Unset means automatic, and each end is automatic on its own: low can be given while high
    // still comes from the image.
    low.optional = high.optional = true;
    low.fallback = 0;
    high.fallback = 255;
    // The limit below 50 keeps the two ends from taking in all pixels: at most 2 x 49.99 = 99.98 %
    // can saturate.
    ParamSpec saturate = RealParam("saturate", "&Saturated %", 0, 49.99, 0, 2,
                                   "the percent of the pixels that saturate at each end when low and high are "
                                   "automatic");
    row.params = {low, high, saturate};
    row.check = [](const Params& v) -> std::string {
        // A saturation of 0 asks for nothing and may stand beside low and high.
        if (v.Given("saturate") && v.Number("saturate") != 0 && (v.Given("low") || v.Given("high")))
            return "stretch takes saturate or low and high, not both";
        // Here both ends are known without the image, so equal ends are refused as well. Where an
        // end comes from the image, the test in the table function lets equal ends pass, as a flat
        // image has the same minimum and maximum.
        if (v.Given("low") && v.Given("high") && v.Integer("low") >= v.Integer("high"))
            return "stretch: low must be below high";
        return {};
    };
    // Only a saturated range needs the counts: with nothing saturated, the
    // image's lowest and highest levels are found without counting them.
    const auto counted = [](const Params& v) {
        // With both ends given the image has no say in the range, so no counts are asked for
        // whatever saturate holds.
        return (!v.Given("low") || !v.Given("high")) && v.Number("saturate") != 0;
    };
    MapThroughCounts(row, counted, [](const DibImage& image, const LevelCounts* counts, const Params& v) {
        int low = 0, high = 255;
        if (!v.Given("low") || !v.Given("high")) {
            // Null counts mean that nothing saturates, by the rule in `counted`, and the plain
            // minimum and maximum serve. Otherwise the percentage is taken off each end of the
            // histogram.
            const bool found = counts == nullptr ? ValueRange(image, low, high)
                                                 : SaturatedRange(*counts, v.Number("saturate"), low, high);
            // An image without a usable range gets the table of 0 to 255 onto itself, which
            // changes nothing.
            if (!found) return StretchLevels(0, 255);
        }
        // A given end replaces the one found. For an image with levels 40 to 200 and high=120, the
        // range is 40 to 120: level 80 lands halfway, and levels from 120 up become 255.
        if (v.Given("low")) low = v.Integer("low");
        if (v.Given("high")) high = v.Integer("high");
        // This needs the image and so cannot be in check: low=150 is valid in itself, but not for
        // an image whose maximum is 90.
        if (low > high)
            throw OperationRefused("stretch: low " + std::to_string(low) + " is above high " + std::to_string(high) +
                                   " for this image");
        return StretchLevels(low, high);
    });
    return row;
}

// log:c=C: c ln(1 + v).
OperationRow Log() {
    // The empty second text makes SyntaxOf put the syntax together from the parameters, here
    // "log:c=C".
    OperationRow row = Row({"log", "", "c ln(1 + v), c = 255 / ln 256 unless given", 0, "I&ntensity",
                            "&Log Transform...", "", "Log Transform"});
    ParamSpec c = RealParam("c", "&Scale c", 0, 255, DefaultLogScale(), 3,
                            "the factor of ln(1 + v); automatic: 255 / ln 256, which takes 255 to 255");
    c.optional = true;
    row.params = {c};
    MapThrough(row, [](const DibImage&, const Params& v) {
        // The default is 255 / ln 256, about 45.99. It takes 255 to 255, and 15 to the middle,
        // 127.5 before rounding, because ln 16 is half of ln 256.
        return LogLevels(v.Given("c") ? v.Number("c") : DefaultLogScale());
    });
    return row;
}

// gamma:gamma=G,c=C: 255 c (v / 255)^G.
OperationRow Gamma() {
    OperationRow row = Row({"gamma", "", "power law 255 c (v / 255)^gamma", 0, "I&ntensity", "&Gamma (Power Law)...",
                            "", "Gamma (Power Law)"});
    row.params = {RealParam("gamma", "&Gamma", 0.01, 10, 1, 2, "the power: below 1 brightens, above 1 darkens"),
                  RealParam("c", "&Scale c", 0, 10, 1, 3, "the factor of the result; 1 keeps 255 at 255")};
    // With gamma 0.5 and c 1, level 64 becomes 255 * sqrt(64 / 255), about 128. A c above 1 can
    // carry the formula past 255, as c=2 does for level 255.
    MapThrough(row, [](const DibImage&, const Params& v) { return GammaLevels(v.Number("gamma"), v.Number("c")); });
    return row;
}

// piecewise:r1=,s1=,r2=,s2=: straight through (0, 0), (r1, s1), (r2, s2),
// (255, 255).
OperationRow Piecewise() {
    OperationRow row = Row({"piecewise", "", "straight lines through (0, 0), (r1, s1), (r2, s2) and (255, 255)", 0,
                            "I&ntensity", "Piece&wise Linear...", "", "Piecewise Linear"});
    ParamSpec r1 = LevelParam("r1", "Input &r1", "the input level of the first point");
    ParamSpec s1 = LevelParam("s1", "Output &s1", "the output level of the first point");
    ParamSpec r2 = LevelParam("r2", "Input r&2", "the input level of the second point");
    ParamSpec s2 = LevelParam("s2", "Output s2", "the output level of the second point");
    // The default points leave a steep middle between two flat ends. From 64 to 192 the slope is
    // (224 - 32) / (192 - 64) = 1.5, so 128 stays 128, while below 64 the slope is 0.5.
    r1.fallback = 64;
    s1.fallback = 32;
    r2.fallback = 192;
    s2.fallback = 224;
    row.params = {r1, s1, r2, s2};
    row.check = [](const Params& v) -> std::string {
        // Equal inputs are allowed and make a jump from s1 to s2. The outputs need no order, so a
        // falling line is possible too.
        if (v.Integer("r1") > v.Integer("r2")) return "piecewise: r1 must not be above r2";
        return {};
    };
    MapThrough(row, [](const DibImage&, const Params& v) {
        return PiecewiseLevels(v.Integer("r1"), v.Integer("s1"), v.Integer("r2"), v.Integer("s2"));
    });
    return row;
}

// threshold:level=T or threshold:method=M (Otsu's when neither is given).
OperationRow Threshold() {
    OperationRow row = Row({"threshold", "threshold:level=T|method=M",
                            "v > T gives 255, the others 0; T given, or picked by method M: otsu (the default), "
                            "isodata, li, mean, minimum, triangle or yen (fixed: T itself)",
                            0, "I&ntensity", "&Threshold...", "", "Threshold"});
    ParamSpec level = LevelParam("level", "&Level", "the highest level that becomes 0; automatic: the method's");
    // The level must be able to be absent, since its mere presence selects the fixed method below.
    level.optional = true;
    level.fallback = 127;
    ParamSpec method;
    method.key = "method";
    method.label = "&Method";
    method.kind = ParamKind::Choice;
    method.choices = {"otsu", "isodata", "li", "mean", "minimum", "triangle", "yen", "fixed"};
    method.fallbackText = "otsu";
    method.help = "how the level is picked from the histogram; fixed: the level given";
    row.params = {level, method};
    // A level given picks the fixed method unless a method is given too.
    const auto fixed = [](const Params& v) {
        // A method that is given decides by itself; without one, the presence of a level does. So
        // level=100 is fixed, method=otsu is not, method=fixed is even without a level, and no
        // argument at all leaves the default method.
        return v.Given("method") ? v.Text("method") == "fixed" : v.Given("level");
    };
    row.check = [fixed](const Params& v) -> std::string {
        // Refuses level=100,method=otsu, where the level would go unused. With method=fixed the
        // two agree and pass.
        if (v.Given("level") && !fixed(v))
            return "threshold takes a level or a method, not both (method=fixed takes the level)";
        return {};
    };
    // The level above which pixels become 255, for the values and the
    // counts of the image's values (given unless the level is fixed).
    const auto levelOf = [fixed](const LevelCounts* counts, const Params& v) -> int {
        // The fixed case must return before the counts are touched, because they are null then.
        // Without a level it uses 127, the same number as the fallback of the spec.
        if (fixed(v)) return v.Given("level") ? v.Integer("level") : 127;
        // When no method was given, this reads the fallback text, "otsu".
        const std::string name = v.Text("method");
        const std::optional<ThresholdMethod> method = ThresholdMethodNamed(name);
        if (!method) throw OperationRefused("threshold: no method '" + name + "'");
        std::string problem;
        // The counts are not null here, as `counted` asks for them whenever the method is not
        // fixed. Some histograms give a method no level, and its explanation then goes into the
        // refusal.
        const std::optional<int> level = AutoThreshold(*counts, *method, &problem);
        if (!level) throw OperationRefused("threshold:method=" + name + ": " + problem);
        return *level;
    };
    // Must stay the exact opposite of `fixed`: if the two drifted apart, levelOf could read
    // through a null pointer.
    const auto counted = [fixed](const Params& v) { return !fixed(v); };
    MapThroughCounts(row, counted, [levelOf](const DibImage&, const LevelCounts* counts, const Params& v) {
        return ThresholdLevels(levelOf(counts, v));
    });
    // The dialog shows the pixels above the level over the image itself.
    row.overlayAbove = [levelOf, counted](const DibImage& image, const Params& v) {
        // The overlay takes its level from the same levelOf as the table, so the pixels it marks
        // are those that become 255 in the run.
        if (!counted(v)) return levelOf(nullptr, v);
        const LevelCounts counts = ValueCounts(image);
        return levelOf(&counts, v);
    };
    return row;
}

// equalize[:form=textbook|stretch].
OperationRow Equalize() {
    OperationRow row = Row({"equalize", "", "histogram equalization: round(255 CDF(v)), or the CDF stretched from "
                            "its first level (form=stretch)",
                            0, "I&ntensity", "&Equalize Histogram...", "", "Equalize Histogram"});
    ParamSpec form;
    form.key = "form";
    form.label = "&Form";
    form.kind = ParamKind::Choice;
    form.choices = {"textbook", "stretch"};
    form.fallbackText = "textbook";
    form.help = "textbook: round(255 CDF(v)); stretch: the CDF from its first non-empty level spread over 0 to 255";
    row.params = {form};
    // Counts are asked for every time, so the pointer is not null in the table function. In the
    // textbook form a level with three quarters of the pixels at or below it becomes round(255 *
    // 0.75) = 191.
    MapThroughCounts(row, [](const Params&) { return true; },
                     [](const DibImage&, const LevelCounts* counts, const Params& v) {
                         return v.Text("form") == "stretch" ? EqualizeStretchLevels(*counts) : EqualizeLevels(*counts);
                     });
    return row;
}

// The luma histogram of the reference image at `path`, read once for each
// version of the file (its size and time of change).
LevelCounts ReferenceCounts(const std::string& path) {
    return KeptForVersion<LevelCounts>(path, [&path] {
        DibImage reference;
        std::string reason;
        // The reason of the loader goes into the message. The exception passes through
        // KeptForVersion to whoever asked for the table or the run.
        if (!LoadImageFile(reference, path, &reason))
            throw OperationRefused("match: " + path + ": The image file is not usable by this program. (" + reason +
                                   ")");
        ImageHistograms histograms;
        if (!ComputeHistograms(reference, histograms))
            throw OperationRefused("match: " + path + ": The image file is not usable by this program. (no pixels)");
        // Just the luma counts are returned, so the loaded image is released when this function
        // ends.
        return histograms.Luma;
    });
}

// match:reference=FILE: the histogram matched to the reference image's.
OperationRow Match() {
    OperationRow row = Row({"match", "match:reference=FILE",
                            "histogram matching: each level to the smallest reference level whose CDF reaches the "
                            "image's",
                            0, "I&ntensity", "&Match Histogram...", "", "Match Histogram"});
    ParamSpec reference;
    reference.key = "reference";
    reference.label = "&Reference image";
    reference.kind = ParamKind::File;
    reference.required = true;
    reference.help = "the image whose histogram the result takes (a colour image by its luma)";
    row.params = {reference};
    row.check = [](const Params& v) -> std::string {
        // An empty name is refused here for a run that goes through check. The table and run
        // functions below handle it as well, since a dialog can ask them before a file is chosen.
        if (v.Text("reference").empty()) return "match needs a reference image";
        return {};
    };
    // Gives the row its table function. The run function is assigned after this call so that the
    // version below is the one the row keeps.
    MapThrough(row, [](const DibImage& image, const Params& v) {
        // No reference yet (the dialog's empty field): nothing to match.
        if (v.Text("reference").empty()) return StretchLevels(0, 255);
        return MatchLevels(ValueCounts(image), ReferenceCounts(v.Text("reference")));
    });
    // The reference's counts are read before the image's pixels are counted
    // and mapped in one go.
    row.run = [](DibImage& image, const Params& v) {
        // The table of 0 to 255 onto itself leaves the pixels unchanged, in step with the table
        // function above.
        if (v.Text("reference").empty()) return MapLevels(image, StretchLevels(0, 255));
        // An unreadable reference throws at this point, while the image still has all its old
        // pixels. The counts are a local copy, which lives until the mapping is done.
        const LevelCounts reference = ReferenceCounts(v.Text("reference"));
        CountAndMapLevels(image, [&reference](const LevelCounts& counts) { return MatchLevels(counts, reference); });
    };
    return row;
}

// clahe:tiles=N,clip=C: contrast-limited adaptive histogram equalization on
// an N x N grid of tiles.
OperationRow AdaptiveEqualize() {
    OperationRow row = Row({"clahe", "clahe:tiles=N,clip=C", "contrast-limited adaptive histogram equalization on N x N tiles", 0,
                            "I&ntensity", "&Adaptive Equalization...", "", "Adaptive Equalization"});
    // The clip limit scales with the tile: a 64 x 64 tile has 4096 pixels over 256 levels, a mean
    // of 16, so a limit of 2 stands for 32 counts and the default of 40 for 640.
    row.params = {
        IntegerParam("tiles", "&Tiles across", 1, kClaheMostTiles, 8, "the grid of tiles, N x N, each equalized on its own"),
        RealParam("clip", "&Clip limit", 0, 1000, 40, 2,
                  "the most a level may count, in multiples of a tile's mean count per level; 0 for no limit"),
    };
    row.run = [](DibImage& image, const Params& values) {
        Clahe(image, values.Integer("tiles"), values.Number("clip"));
    };
    return row;
}

// The order of the calls is the order of the table. The finders return the first match in it, and
// rows without a command number are numbered by it, so a new row is best placed with that in mind.
std::vector<OperationRow> BuildRows() {
    std::vector<OperationRow> rows;
    rows.push_back(Plain("negate", "every value v becomes 255 - v", CM_NEGATE, "&Process", "&Negate\tCtrl-N", "Ctrl+N",
                         "Negate", Offer::Gray, RunNegate));
    rows.push_back(Bitplane());
    rows.push_back(Slice());
    rows.push_back(Filter("lowpass", "3 x 3 lowpass filter", CM_LOWPASS, "Filte&r", "&Lowpass\tCtrl-L", "Ctrl+L",
                          "Lowpass", kLowpass));
    rows.push_back(Filter("highpass", "3 x 3 highpass filter", CM_HIGHPASS, "Filte&r", "&Highpass\tCtrl-H",
                          "Ctrl+H; Backspace", "Highpass", kHighpass));
    rows.push_back(Filter("highboost", "3 x 3 high boost filter", CM_HIGHBOOST, "Filte&r", "High &Boost", "",
                          "High Boost", kHighBoost));
    rows.push_back(Filter("vertical", "3 x 3 vertical edge detector", CM_VERTICAL, "&Edge Detection", "&Vertical", "",
                          "Vertical", kVertical));
    rows.push_back(Filter("horizontal", "3 x 3 horizontal edge detector", CM_HORIZONTAL, "&Edge Detection",
                          "&Horizontal", "", "Horizontal", kHorizontal));
    rows.push_back(Filter("slope-up", "3 x 3 rising slope edge detector", CM_SLOPEUP, "&Edge Detection", "Slope &Up",
                          "", "Slope Up", kSlopeUp));
    rows.push_back(Filter("slope-down", "3 x 3 falling slope edge detector", CM_SLOPEDOWN, "&Edge Detection",
                          "Slope &Down", "", "Slope Down", kSlopeDown));
    // The three transform rows ask for Square256, so Runs turns away any other size before the
    // transform gets the image.
    rows.push_back(Plain("dct8x8", "blockwise 8 x 8 discrete cosine transform", CM_DCT8X8, "&Transform",
                         "Discrete &Cosine\t8 x 8", "", "Discrete Cosine 8 x 8", Offer::Square256, RunDct8x8));
    rows.push_back(Plain("dft8x8", "blockwise 8 x 8 discrete Fourier transform magnitudes", CM_DFT8X8, "&Transform",
                         "Discrete &Fourier\t8 x 8", "", "Discrete Fourier 8 x 8", Offer::Square256, RunDft8x8));
    rows.push_back(Plain("dft256", "centred 256 x 256 discrete Fourier spectrum", CM_DFT256, "&Transform",
                         "Discrete Fourie&r\t256 x 256", "", "Discrete Fourier 256 x 256", Offer::Square256,
                         RunDft256x256));
    rows.push_back(Gray());
    rows.push_back(Quantize());
    rows.push_back(Stretch());
    rows.push_back(Log());
    rows.push_back(Gamma());
    rows.push_back(Piecewise());
    rows.push_back(Threshold());
    rows.push_back(Equalize());
    rows.push_back(Match());
    rows.push_back(AdaptiveEqualize());
    // These functions append to the same vector. Their rows follow the ones above, both in the
    // table and in the numbering.
    AddFilteringRows(rows);
    AddFrequencyRows(rows);
    AddGeometryRows(rows);
    AddRegionRows(rows);
    return rows;
}

}  // namespace

const std::vector<OperationRow>& Operations() {
    // A static local is built once, on the first call, and C++ makes other threads wait until it
    // is complete. The vector is const and lasts until the program ends, so references and
    // pointers to its rows stay valid.
    static const std::vector<OperationRow> rows = [] {
        std::vector<OperationRow> built = BuildRows();
        // A row with a menu but no number of the menu table's gets the next
        // one of its own, in the order of the rows.
        int next = kFirstRowCommand;
        for (OperationRow& row : built) {
            // Quantize is the first row built with command 0 and gets kFirstRowCommand, the
            // stretch row after it gets the next number, and so on. A row without a menu keeps 0
            // and cannot be found by command.
            if (row.command == 0 && !row.menu.empty()) row.command = next++;
        }
        return built;
    }();
    return rows;
}

// The name must match exactly, upper and lower case included. The pointer belongs to the static
// table and must not be deleted; null means there is no such row.
const OperationRow* FindOperation(const std::string& name) {
    for (const OperationRow& row : Operations()) {
        if (row.name == name) return &row;
    }
    return nullptr;
}

const OperationRow* FindOperationByCommand(int command) {
    // Zero marks a row without a command, so a search for it could otherwise return a row that has
    // no menu item.
    if (command == 0) return nullptr;
    for (const OperationRow& row : Operations()) {
        if (row.command == command) return &row;
    }
    return nullptr;
}

// ------------------------------------------------------------- Parameters

namespace {

// Decides whether a parameter lives as text or as a number. DefaultParams and ValueText both rely
// on it, so a new text kind must be added here or it would be handled as a number.
bool IsTextKind(ParamKind kind) {
    return kind == ParamKind::Choice || kind == ParamKind::Text || kind == ParamKind::File ||
           kind == ParamKind::Kernel;
}

// A number as the tool writes it: whole numbers without a point, others in
// the fewest digits that read back to the same value.
std::string NumberText(double v) {
    char buffer[64];
    // Without a precision, to_chars picks the shorter of the plain and the exponent form: 0.5
    // gives "0.5" and 1e30 gives "1e+30". ReadReal accepts both.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, v);
    if (error != std::errc()) return std::to_string(v);
    return std::string(buffer, end);
}

// The text `text` as a whole number, or false: an optional '-' and decimal
// digits, nothing else.
bool ReadInteger(const std::string& text, double& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '-') ++first;
    // Turns away the empty text and a lone '-'.
    if (first == last) return false;
    // All characters are checked before the conversion, because an out-of-range result is accepted
    // below without a look at where the reading stopped. A leading '+' is refused here too.
    for (const char* p = first; p != last; ++p) {
        if (*p < '0' || *p > '9') return false;
    }
    long long n = 0;
    const auto [end, error] = std::from_chars(text.data(), last, n);
    if (error == std::errc::result_out_of_range) {
        // Reported as read, so that the range test in ReadValue refuses it like any other number
        // that is too large.
        value = text[0] == '-' ? -HUGE_VAL : HUGE_VAL;  // out of any range
        return true;
    }
    if (error != std::errc() || end != last) return false;
    value = static_cast<double>(n);
    return true;
}

// The text as a decimal number (digits with an optional point and
// exponent), or false; no white space, no infinity, no NaN.
bool ReadReal(const std::string& text, double& value) {
    if (text.empty()) return false;
    // Letters other than the exponent's are refused first, since from_chars would read "inf" and
    // "nan" as numbers.
    for (char c : text) {
        const bool allowed = (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
        if (!allowed) return false;
    }
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars takes no leading '+', so "+5" is refused although the character passes the
    // filter, while "1e+5" is read. It also ignores the locale: the decimal sign is a point
    // everywhere.
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    if (error == std::errc::result_out_of_range) {
        // A number such as 1e999 comes back as infinity and then fails the range test of
        // ReadValue.
        value = text[0] == '-' ? -HUGE_VAL : HUGE_VAL;
        return true;
    }
    return error == std::errc() && end == last;
}

// Three choices give "a, b or c" and two give "a or b"; a single one stands alone.
std::string ChoiceList(const std::vector<std::string>& choices) {
    std::string list;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (i > 0) list += i + 1 == choices.size() ? " or " : ", ";
        list += choices[i];
    }
    return list;
}

// Reads one value of `param` into `out`; returns the message, or empty.
std::string ReadValue(const OperationRow& row, const ParamSpec& param, const std::string& text, Params& out) {
    const std::string where = row.name + ": " + param.key;
    const std::string range = NumberText(param.minimum) + " to " + NumberText(param.maximum);
    switch (param.kind) {
    case ParamKind::Integer: {
        double v = 0;
        // The order of the tests matters, as v holds the number just after ReadInteger succeeds.
        // quantize:bits=9 yields "quantize: bits takes a whole number from 1 to 7, not '9'".
        if (!ReadInteger(text, v) || v < param.minimum || v > param.maximum)
            return where + " takes a whole number from " + range + ", not '" + text + "'";
        out.Set(param.key, v);
        return {};
    }
    case ParamKind::Real: {
        double v = 0;
        // Written as "not within the range" rather than "below or above", so a value that compares
        // false with everything would be refused too.
        if (!ReadReal(text, v) || !(v >= param.minimum && v <= param.maximum))
            return where + " takes a number from " + range + ", not '" + text + "'";
        out.Set(param.key, v);
        return {};
    }
    case ParamKind::Choice:
        // The match is exact: no abbreviations and no other case, so what is stored is one of the
        // listed words, and the run functions can compare against them.
        for (const std::string& choice : param.choices) {
            if (text == choice) {
                out.Set(param.key, text);
                return {};
            }
        }
        return where + " is " + ChoiceList(param.choices) + ", not '" + text + "'";
    case ParamKind::Flag:
        // A flag is stored as the number 1 or 0, which is why IsTextKind does not list it.
        if (text == "true" || text == "1") {
            out.Set(param.key, 1.0);
        } else if (text == "false" || text == "0") {
            out.Set(param.key, 0.0);
        } else {
            return where + " is true or false, not '" + text + "'";
        }
        return {};
    case ParamKind::Text:
    case ParamKind::File:
    case ParamKind::Kernel:
        // So "reference=" is an error of its own and does not pass as a parameter left out.
        if (text.empty()) return where + " needs a value";
        out.Set(param.key, text);
        return {};
    }
    return where + " cannot be read";
}

// key=value pairs separated by ','; a first value without '=' is the first
// parameter's.
std::string GenericParse(const OperationRow& row, const std::string& argument, Params& out) {
    // No argument is no error here. The defaults stand, and ParseArguments looks for required
    // parameters afterwards.
    if (argument.empty()) return {};
    if (row.params.empty()) return row.name + " takes no argument";
    std::vector<std::string> pieces(1);
    for (char c : argument) {
        // A comma separates wherever it stands, so a text value cannot contain one. A comma at the
        // end leaves an empty last piece, which is refused below for having no name.
        if (c == ',') pieces.emplace_back();
        else pieces.back() += c;
    }
    std::set<std::string> seen;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::string& piece = pieces[i];
        // The first '=' is the divider, so a value may hold more of them: reference=a=b.png gives
        // the value "a=b.png". A bare first value with an '=' in it would be taken for a name.
        const std::size_t equals = piece.find('=');
        const ParamSpec* param = nullptr;
        std::string value;
        if (equals == std::string::npos) {
            // Just the first piece may go without a name: stretch:10,high=200 sets low to 10, and
            // stretch:10,200 is refused.
            if (i > 0) return row.name + ": '" + piece + "' needs a name, as in " + SyntaxOf(row);
            param = &row.params.front();
            value = piece;
        } else {
            const std::string key = piece.substr(0, equals);
            for (const ParamSpec& p : row.params) {
                if (p.key == key) param = &p;
            }
            if (param == nullptr) return row.name + " has no parameter '" + key + "' (" + SyntaxOf(row) + ")";
            value = piece.substr(equals + 1);
        }
        // Insert reports whether the key is new. The bare form counts under its parameter's name,
        // so rotate:90,degrees=180 is refused as given twice.
        if (!seen.insert(param->key).second) return row.name + ": " + param->key + " is given twice";
        // Earlier pieces are already stored in `out` when a later one fails, so the caller must
        // drop the values on an error, as ParseArguments does.
        std::string error = ReadValue(row, *param, value, out);
        if (!error.empty()) return error;
    }
    return {};
}

// Choices are spelled out as "textbook|stretch", and other values stand as their key in capitals,
// "gamma" as "GAMMA".
std::string Placeholder(const ParamSpec& param) {
    switch (param.kind) {
    case ParamKind::Choice: {
        std::string words;
        for (const std::string& c : param.choices) words += (words.empty() ? "" : "|") + c;
        return words;
    }
    case ParamKind::Flag:
        return "true|false";
    default: {
        std::string upper = param.key;
        for (char& c : upper) {
            // Works on the ASCII letters alone and so does not depend on the locale.
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            if (c == '-') c = '_';
        }
        return upper;
    }
    }
}

std::string ValueText(const ParamSpec& param, const Params& values) {
    if (IsTextKind(param.kind)) return values.Text(param.key);
    if (param.kind == ParamKind::Flag) return values.Flag(param.key) ? "true" : "false";
    // Whole numbers do not go through NumberText, which may choose the exponent form: 100000 would
    // come out as "1e+05", and ReadInteger accepts nothing but digits.
    if (param.kind == ParamKind::Integer) return std::to_string(static_cast<long long>(std::llround(values.Number(param.key))));
    return NumberText(values.Number(param.key));
}

}  // namespace

Params DefaultParams(const OperationRow& row) {
    Params values;
    for (const ParamSpec& param : row.params) {
        // Optional comes first, so a fallback in the spec of an optional parameter does not become
        // a value.
        if (param.optional) {
            values.Unset(param.key);
        } else if (IsTextKind(param.kind)) {
            // Goes in through SetDefault and not Set, because a default must not count as given:
            // the test for required parameters and ToolText both ask Given.
            values.SetDefault(param.key, param.fallbackText);
        } else {
            values.SetDefault(param.key, param.fallback);
        }
    }
    return values;
}

std::string ParseArguments(const OperationRow& row, const std::string& argument, Params& out) {
    // The values are gathered in a local copy that starts from the defaults. `out` is assigned
    // just on success, so a caller keeps its old values when the text is refused.
    Params values = DefaultParams(row);
    std::string error = row.parse ? row.parse(argument, values) : GenericParse(row, argument, values);
    if (error.empty()) {
        // Runs for both kinds of parser, so a row with its own parse function must Set its
        // required parameters.
        for (const ParamSpec& param : row.params) {
            if (param.required && !values.Given(param.key)) {
                error = row.name + " needs " + param.key + " (" + SyntaxOf(row) + ")";
                break;
            }
        }
    }
    // Comes last, when every value has been read and found in its range, so a row's check can
    // compare parameters with each other.
    if (error.empty() && row.check) error = row.check(values);
    if (!error.empty()) return row.usage.empty() ? error : row.usage;
    out = std::move(values);
    return {};
}

std::string SyntaxOf(const OperationRow& row) {
    // A written syntax wins over the one put together below, which suits rows such as slice that
    // do not take key=value pairs.
    if (!row.syntax.empty()) return row.syntax;
    std::string text = row.name;
    for (std::size_t i = 0; i < row.params.size(); ++i) {
        const ParamSpec& param = row.params[i];
        // For equalize this gives "equalize:form=textbook|stretch", and for gamma
        // "gamma:gamma=GAMMA,c=C".
        text += (i == 0 ? ":" : ",") + param.key + "=" + Placeholder(param);
    }
    return text;
}

// The reverse of ParseArguments: quantize with bits set to 4 gives "quantize:bits=4", and a row
// with nothing given is its bare name, without a colon.
std::string ToolText(const OperationRow& row, const Params& values) {
    std::string argument;
    if (row.write) {
        argument = row.write(values);
    } else {
        for (const ParamSpec& param : row.params) {
            // Values left at their default are not written. Reading the text back fills them in
            // again from the same specs.
            if (!values.Given(param.key)) continue;
            argument += (argument.empty() ? "" : ",") + param.key + "=" + ValueText(param, values);
        }
    }
    return argument.empty() ? row.name : row.name + ":" + argument;
}

}  // namespace tessoral
