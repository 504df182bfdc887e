// SPDX-License-Identifier: GPL-3.0-or-later
// The Fourier domain of images of any size: the rows of the operations table.
#include <algorithm>
#include <charconv>
#include <system_error>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "operations/FrequencyParams.h"
#include "operations/RowBuilders.h"
#include "transforms/Frequency.h"

namespace tessoral {

namespace {

// Appends the rows for the spectrum picture, the frequency filter and the notch filter to the
// table. Each run turns the words and numbers of a Params into the types of the transforms code
// and calls it through Refusing, which changes its exceptions into refusals that carry the
// operation's name. The filter's description is built by a separate function that is visible
// outside, so other code can get the same one. The notch row reads its own argument text, since
// its points contain commas, and reads the points again in check and in run because the values
// keep them as text.
const char* const kMenu = "Fre&quency";

// The notch parser repeats these words in its own list, so a new padding must be added there too.
// For an image of 100 x 60, zero and mirror both transform 200 x 120 samples, four times as many.
ParamSpec PadParam() {
    return ChoiceParam("pad", "&Padding", {"none", "zero", "mirror"}, "none",
                       "none: the image's own M x N; zero: 2M x 2N with zeros; mirror: 2M x 2N with the image mirrored");
}

// For a result running from 0 to 510, clip turns 300 into 255 while rescale turns it into 150. The
// notch parser has its own copy of these two words as well.
ParamSpec RangeParam() {
    return ChoiceParam("range", "Result r&ange", {"clip", "rescale"}, "clip",
                       "clip: the real part rounded and limited to 0 to 255; rescale: its minimum to maximum "
                       "spread over 0 to 255");
}

// The refusals of the core, as the tool and the program tell them.
template <class Run>
void Refusing(const char* name, Run&& run) {
    // Only these two exception types become refusals, with a text such as "notch: " followed by
    // the core's message. Any other exception passes through unchanged.
    try {
        run();
    } catch (const std::length_error& e) {
        throw OperationRefused(std::string(name) + ": " + e.what());
    } catch (const std::invalid_argument& e) {
        throw OperationRefused(std::string(name) + ": " + e.what());
    }
}

// spectrum:pad=none|zero|mirror
OperationRow SpectrumRow() {
    // Dividing by the greatest logarithm puts the strongest frequency at 255 and a zero one at 0.
    // The logarithm keeps the weaker frequencies visible beside a much larger centre.
    OperationRow row = Row({"spectrum", "",
                            "the centred log-magnitude spectrum of any size as levels: 255 ln(1 + |F|) / max ln(1 + |F|)",
                            0, kMenu, "&Spectrum...", "", "Spectrum"});
    row.params = {PadParam()};
    // The result shows magnitudes as levels and no longer the image's own content; the other two
    // rows here transform back and leave this unset.
    row.yieldsGrayLevels = true;
    row.run = [](DibImage& image, const Params& v) {
        Refusing("spectrum", [&] { SpectrumToImage(image, PadNamed(v.Text("pad"))); });
    };
    return row;
}

// ffilter:shape=,pass=,cutoff=,width=,order=,pad=,range=
OperationRow FrequencyFilterRow() {
    // None of the values can contain a comma, so this row needs no parser of its own. Width
    // matters only for band and stop, and order only for Butterworth, yet both are always present
    // with their defaults.
    OperationRow row = Row({"ffilter",
                            "ffilter:shape=ideal|butterworth|gaussian,pass=low|high|band|stop,cutoff=D0,width=W,"
                            "order=N,pad=none|zero|mirror,range=clip|rescale",
                            "frequency filter: ideal, Butterworth or Gaussian low-, high-, band-pass or band-stop "
                            "about D0, then the inverse transform",
                            0, kMenu, "&Frequency Filter...", "", "Frequency Filter"});
    row.params = {
        ChoiceParam("shape", "&Shape", {"ideal", "butterworth", "gaussian"}, "ideal",
                    "ideal: a sharp edge (it rings); butterworth: of order n; gaussian: no ringing"),
        ChoiceParam("pass", "Pa&ss", {"low", "high", "band", "stop"}, "low",
                    "low or high pass at D0; band pass or band stop of width W about D0"),
        RealParam("cutoff", "&Cutoff D0", 0.1, 5000, 30, 1,
                  "D0: the distance from the centre of the spectrum, in frequency samples"),
        RealParam("width", "Band &width W", 0.1, 5000, 10, 1, "W: the width of the band (band and stop only)"),
        IntegerParam("order", "Butterworth &order n", 1, 20, 2, "n: the order of the Butterworth filter"),
        PadParam(),
        RangeParam(),
    };
    // Padding and range are passed beside the filter, as they concern the transform and the output
    // levels and not the filter's shape.
    row.run = [](DibImage& image, const Params& v) {
        const FrequencyFilter f = FrequencyFilterOf(v);
        Refusing("ffilter", [&] { FilterInFrequency(image, f, PadNamed(v.Text("pad")), RangeNamed(v.Text("range"))); });
    };
    return row;
}

// One text for parse, check and run, so unreadable points are reported in the same words wherever
// they are found.
const char* const kPointsText = "notch: points are u,v offsets from the centre, separated by ';' (points=10,20;-5,30)";

// notch:points=u,v;u,v,radius=R,pad=,range=
OperationRow NotchRow() {
    OperationRow row = Row({"notch", "notch:points=U,V;U,V,radius=R,pad=none|zero|mirror,range=clip|rescale",
                            "notch reject: each frequency (u, v) from the centre and its partner (-u, -v) removed "
                            "within radius R, then the inverse transform",
                            0, kMenu, "&Notch Filter...", "", "Notch Filter"});
    ParamSpec points;
    points.key = "points";
    points.label = "&Points (u,v;u,v)";
    points.kind = ParamKind::Text;
    // There is no sensible default frequency to remove, so the points must be given; the other
    // three parameters have defaults.
    points.required = true;
    points.help = "the frequencies rejected, as row,column offsets from the centre of the spectrum, ';' between them";
    row.params = {points, RealParam("radius", "&Radius R", 0, 5000, 5, 1, "the radius of each notch, in samples"),
                  PadParam(), RangeParam()};
    // The points hold commas: a piece without '=' after points= is more of
    // them.
    row.parse = [](const std::string& argument, Params& out) -> std::string {
        // An empty argument is no error at this stage; the missing points are left for check to
        // report.
        if (argument.empty()) return {};
        // A list and not a map, so that a name given twice is still there to be reported below.
        std::vector<std::pair<std::string, std::string>> pieces;
        std::size_t at = 0;
        while (true) {
            // When no comma is left, find returns npos, the greatest value of its type, and min
            // turns that into the end of the text.
            const std::size_t end = std::min(argument.find(',', at), argument.size());
            const std::string piece = argument.substr(at, end - at);
            const std::size_t equals = piece.find('=');
            if (equals != std::string::npos) {
                pieces.emplace_back(piece.substr(0, equals), piece.substr(equals + 1));
            } else if (!pieces.empty() && pieces.back().first == "points") {
                // Puts back the comma that the split removed. points=10,20;-5,30,radius=4 is cut
                // into points=10, 20;-5, 30 and radius=4, and the middle two rejoin the first as
                // 10,20;-5,30.
                pieces.back().second += "," + piece;
            } else {
                // Reached by an unnamed piece at the start or after a parameter other than points,
                // so "10,20" and "radius=4," are both refused.
                return "notch: '" + piece + "' needs a name, as in notch:points=10,20;-5,30,radius=4";
            }
            // Tested after the piece is handled, so an empty piece behind a trailing comma is
            // still looked at.
            if (end == argument.size()) break;
            at = end + 1;
        }
        std::set<std::string> seen;
        for (const auto& [key, value] : pieces) {
            if (!seen.insert(key).second) return "notch: " + key + " is given twice";
            if (key == "points") {
                // The points read here only prove that the text is readable. The text itself is
                // stored, and run reads it again.
                std::vector<std::pair<int, int>> read;
                if (value.empty() || !ReadNotchPoints(value, read)) return kPointsText;
                out.Set("points", value);
            } else if (key == "radius") {
                // Digits with a point and an exponent, read the same in every
                // locale.
                double r = -1;
                // Rules out the words inf and nan, which from_chars would accept. The plus sign is
                // allowed for exponents such as 1e+2; from_chars itself refuses a leading one.
                const bool plain = value.find_first_not_of("0123456789.eE+-") == std::string::npos;
                const char* last = value.data() + value.size();
                const auto [end, error] = std::from_chars(value.data(), last, r);
                // Comparing end with last refuses leftovers, as in 5.5.5. The limits repeat those
                // of the radius spec above and must change with them.
                if (value.empty() || !plain || error != std::errc() || end != last || !(r >= 0 && r <= 5000))
                    return "notch: radius takes a number from 0 to 5000, not '" + value + "'";
                out.Set("radius", r);
            } else if (key == "pad" || key == "range") {
                // These must match PadParam and RangeParam word for word; the comparison is exact,
                // so "Zero" is refused.
                const std::vector<std::string> words =
                    key == "pad" ? std::vector<std::string>{"none", "zero", "mirror"}
                                 : std::vector<std::string>{"clip", "rescale"};
                bool known = false;
                for (const std::string& w : words) known = known || w == value;
                if (!known)
                    return "notch: " + key + " is " + (key == "pad" ? "none, zero or mirror" : "clip or rescale") +
                           ", not '" + value + "'";
                out.Set(key, value);
            } else {
                return "notch has no parameter '" + key + "' (notch:points=U,V;U,V,radius=R,pad=...,range=...)";
            }
        }
        return {};
    };
    // Needed besides parse, which accepts an argument without points, and it holds for values that
    // were not made by parse at all.
    row.check = [](const Params& v) -> std::string {
        std::vector<std::pair<int, int>> points;
        if (!ReadNotchPoints(v.Text("points"), points)) return kPointsText;
        if (points.empty()) return "notch needs at least one point (points=u,v)";
        return {};
    };
    // Reads the points straight into the set handed to the core. This happens outside Refusing, so
    // a failure is thrown here as a refusal of its own.
    row.run = [](DibImage& image, const Params& v) {
        NotchSet notches;
        if (!ReadNotchPoints(v.Text("points"), notches.points)) throw OperationRefused(kPointsText);
        notches.radius = v.Number("radius");
        Refusing("notch", [&] { RejectNotches(image, notches, PadNamed(v.Text("pad")), RangeNamed(v.Text("range"))); });
    };
    return row;
}

}  // namespace

// Expects values that hold all five keys of the ffilter row. Width and order are copied even where
// the pass or shape has no use for them. A parameter that changes the transfer function must be
// added here, or the filter run and the drawn curve would both miss it.
FrequencyFilter FrequencyFilterOf(const Params& v) {
    FrequencyFilter f;
    f.shape = ShapeNamed(v.Text("shape"));
    f.pass = PassNamed(v.Text("pass"));
    f.cutoff = v.Number("cutoff");
    f.width = v.Number("width");
    f.order = v.Integer("order");
    return f;
}

// All three rows pass 0 as their command, so by the note in CommandIds.h their numbers follow from
// their place in the table; add a new row with that in mind.
void AddFrequencyRows(std::vector<OperationRow>& rows) {
    rows.push_back(SpectrumRow());
    rows.push_back(FrequencyFilterRow());
    rows.push_back(NotchRow());
}

}  // namespace tessoral
