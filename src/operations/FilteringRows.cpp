// SPDX-License-Identifier: GPL-3.0-or-later
// Spatial filtering and noise: the rows of the operations table.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "operations/RowBuilders.h"
#include "ops/Neighbourhood.h"
#include "ops/Noise.h"

namespace tessoral {
namespace {

// Builds the table rows for adding noise and for the window filters, and appends them to the
// caller's list. A row pairs its texts and parameter specs with lambdas: check returns a problem
// text or an empty string, and run reads the values and calls the image routine. Small helpers
// supply what several rows share, namely the border choice, the odd size and the syntax ending.
// The convolve row alone also brings its own parse and write, because the weights of a kernel
// contain the commas that otherwise separate parameters.
constexpr const char* kSpatialMenu = "&Spatial";
constexpr const char* kNoiseMenu = "N&oise";
// Must list the same words as BorderParam, and BorderNamed must know them; a word added in one
// place only would be shown but not accepted, or accepted but not shown.
constexpr const char* kBorderWords = "border=replicate|reflect|keep";

ParamSpec BorderParam() {
    return ChoiceParam("border", "&Border", {"replicate", "reflect", "keep"}, "replicate",
                       "past the edges the window reads the edge pixel (replicate) or the image mirrored about it "
                       "(reflect); keep leaves the ring it does not fit as it was");
}

// The fallback is the same border that BorderParam gives as its default, so a word BorderNamed
// does not know acts like an unset border.
Border BorderOf(const Params& v) { return BorderNamed(v.Text("border")).value_or(Border::Replicate); }

// The numbers are the least size, the greatest and the default. A range cannot exclude even sizes,
// so each row that takes a size also needs OddSize in its check.
ParamSpec SizeParam(const char* help) { return IntegerParam("size", "&Size", 3, kMostFilterSize, 3, help); }

// The check of an odd size; empty when the size is unset or odd.
std::string OddSize(const std::string& name, const Params& v) {
    // With mean:size=4 this gives "mean: size must be odd, not 4". An odd side is needed for the
    // window to have a middle pixel. The Given test lets an unset size through, which the Gaussian
    // row needs for its automatic size.
    if (v.Given("size") && v.Integer("size") % 2 == 0)
        return name + ": size must be odd, not " + std::to_string(v.Integer("size"));
    return {};
}

// Syntax("mean:size=K") gives "mean:size=K,border=replicate|reflect|keep". The rows that use it
// therefore keep border as their last parameter.
std::string Syntax(const std::string& head) { return head + "," + kBorderWords; }

// A filter of one size: mean, median, min, max.
OperationRow SizedFilter(const char* name, const char* summary, const char* itemText, const char* stepName,
                         const char* help, void (*op)(DibImage&, int, Border)) {
    const std::string syntax = Syntax(std::string(name) + ":size=K");
    OperationRow row = Row({name, "", summary, 0, kSpatialMenu, itemText, "", stepName});
    row.syntax = syntax;
    row.params = {SizeParam(help), BorderParam()};
    // The name is captured as a std::string, so the check owns its copy and does not depend on how
    // long the caller's pointer stays valid.
    row.check = [name = std::string(name)](const Params& v) { return OddSize(name, v); };
    // Only the function pointer differs between the four filters. It is captured by value, since
    // op itself is gone once SizedFilter returns.
    row.run = [op](DibImage& image, const Params& v) { op(image, v.Integer("size"), BorderOf(v)); };
    return row;
}

OperationRow Noise() {
    OperationRow row = Row({"noise", "noise:type=gaussian|saltpepper|uniform,sigma=S,density=D,range=R,seed=N",
                            "adds noise: gaussian of deviation S, salt and pepper of density D, or uniform in "
                            "-R to R; the same seed gives the same bytes",
                            0, kNoiseMenu, "Add &Noise...", "", "Add Noise"});
    // All three strengths are listed whatever the type, as the list of parameters is fixed; the
    // run below picks the one that counts. There is no border here, since no window is read.
    row.params = {
        ChoiceParam("type", "&Type", {"gaussian", "saltpepper", "uniform"}, "gaussian",
                    "gaussian: v + sigma n; saltpepper: a fraction density of the pixels set to 0 or 255; "
                    "uniform: v + a value from -range to range"),
        RealParam("sigma", "S&igma", 0, 255, 20, 1, "gaussian: the standard deviation, in levels"),
        RealParam("density", "&Density", 0, 1, 0.05, 3, "saltpepper: the fraction of the pixels changed"),
        RealParam("range", "&Range", 0, 255, 20, 1, "uniform: the largest change, in levels"),
        IntegerParam("seed", "S&eed", 0, 2147483647, 1, "the random numbers' seed: the same seed, the same noise"),
    };
    row.run = [](DibImage& image, const Params& v) {
        const NoiseType type = NoiseTypeNamed(v.Text("type")).value_or(NoiseType::Gaussian);
        // One strength goes to AddNoise and the other two are ignored: type=saltpepper with
        // sigma=20 and density=0.05 passes 0.05. The meaning of amount thus changes with the type,
        // from levels to a fraction of the pixels.
        const double amount = type == NoiseType::Gaussian     ? v.Number("sigma")
                              : type == NoiseType::SaltPepper ? v.Number("density")
                                                              : v.Number("range");
        // The seed's range starts at 0, so the cast to an unsigned type keeps its value; a
        // negative number would wrap to a huge one.
        AddNoise(image, type, amount, static_cast<std::uint64_t>(v.Integer("seed")));
    };
    return row;
}

OperationRow GaussianRow() {
    OperationRow row = Row({"gaussian", "", "Gaussian smoothing of deviation S, size 2 ceil(3 S) + 1 unless given", 0,
                            kSpatialMenu, "&Gaussian...", "", "Gaussian"});
    row.syntax = Syntax("gaussian:sigma=S,size=K");
    // The size is optional so that run can tell a side the user gave from one to be worked out
    // from sigma. The fallback of 7 is the automatic size for the default sigma of 1: 2 ceil(3) +
    // 1 = 7. Change the two defaults together.
    ParamSpec size = SizeParam("the window's side, odd; automatic: 2 ceil(3 sigma) + 1");
    size.optional = true;
    size.fallback = 7;
    row.params = {RealParam("sigma", "S&igma", 0.1, 16, 1, 2, "the standard deviation of the Gaussian, in pixels"), size,
                  BorderParam()};
    row.check = [](const Params& v) { return OddSize("gaussian", v); };
    // A given size wins over the automatic one, even if it cuts the Gaussian short. By the formula
    // in the help, sigma 1.2 gives 2 ceil(3.6) + 1 = 9, and the greatest sigma, 16, gives 97.
    row.run = [](DibImage& image, const Params& v) {
        const double sigma = v.Number("sigma");
        GaussianFilter(image, sigma, v.Given("size") ? v.Integer("size") : GaussianSize(sigma), BorderOf(v));
    };
    return row;
}

// Takes no size, as both kernels are 3 x 3, and so needs no check. By the kernel in the help, a
// pixel of 100 with neighbours 110, 100, 100 and 100 has the Laplacian 410 - 400 = 10: sharpen
// gives 90 and response gives 138.
OperationRow LaplacianRow() {
    OperationRow row = Row({"laplacian", "",
                            "Laplacian sharpening: v minus the Laplacian of 4 or 8 neighbours, or the Laplacian "
                            "plus 128 (form=response)",
                            0, kSpatialMenu, "&Laplacian...", "", "Laplacian"});
    row.syntax = Syntax("laplacian:neighbours=4|8,form=sharpen|response");
    row.params = {ChoiceParam("neighbours", "&Neighbours", {"4", "8"}, "4",
                              "4: the kernel 0 1 0 / 1 -4 1 / 0 1 0; 8: 1 1 1 / 1 -8 1 / 1 1 1"),
                  ChoiceParam("form", "&Form", {"sharpen", "response"}, "sharpen",
                              "sharpen: the image less its Laplacian; response: the Laplacian offset by 128"),
                  BorderParam()};
    row.run = [](DibImage& image, const Params& v) {
        // The choices arrive as text and are turned into a number and a flag here. Anything other
        // than "8" means 4 and anything other than "response" means sharpen, which agrees with the
        // defaults above.
        LaplacianFilter(image, v.Text("neighbours") == "8" ? 8 : 4, v.Text("form") == "response", BorderOf(v));
    };
    return row;
}

// By the formula in the summary, a pixel of 100 whose blur is 90 becomes 110 with amount 1. With
// threshold 15 the difference of 10 is too small and the pixel stays 100. The default threshold of
// 0 lets every difference through.
OperationRow UnsharpRow() {
    OperationRow row = Row({"unsharp", "",
                            "unsharp masking: v + A (v - Gaussian of deviation S) where the difference is at least T",
                            0, kSpatialMenu, "&Unsharp Mask...", "", "Unsharp Mask"});
    row.syntax = Syntax("unsharp:sigma=S,amount=A,threshold=T");
    row.params = {RealParam("sigma", "S&igma", 0.1, 16, 2, 2, "the deviation of the Gaussian that blurs the image"),
                  RealParam("amount", "&Amount", 0, 10, 1, 2, "how much of the difference from the blur is added"),
                  RealParam("threshold", "&Threshold", 0, 255, 0, 1,
                            "the least difference from the blur that is sharpened, in levels"),
                  BorderParam()};
    row.run = [](DibImage& image, const Params& v) {
        UnsharpMask(image, v.Number("sigma"), v.Number("amount"), v.Number("threshold"), BorderOf(v));
    };
    return row;
}

// Serves Sobel, Prewitt and Roberts, which differ only in texts and kernel. By the help, gx = 30
// and gy = -40 give 50 as magnitude, 30 for part=x and 40 for part=y.
OperationRow GradientRow(const char* name, const char* summary, const char* itemText, const char* stepName,
                         GradientKernel kernel) {
    OperationRow row = Row({name, "", summary, 0, kSpatialMenu, itemText, "", stepName});
    row.syntax = Syntax(std::string(name) + ":part=magnitude|x|y");
    row.params = {ChoiceParam("part", "&Part", {"magnitude", "x", "y"}, "magnitude",
                              "magnitude: round(sqrt(gx^2 + gy^2)); x: |gx|; y: |gy|; limited to 255"),
                  BorderParam()};
    row.run = [kernel](DibImage& image, const Params& v) {
        const std::string& part = v.Text("part");
        // Magnitude is the last case, so it also takes any word other than x and y, in line with
        // the default.
        GradientFilter(image, kernel,
                       part == "x" ? GradientPart::X : part == "y" ? GradientPart::Y : GradientPart::Magnitude,
                       BorderOf(v));
    };
    return row;
}

// The divisor of a kernel unless given: the sum of its weights, or 1 where
// that is 0.
double AutomaticDivisor(const UserKernel& kernel) {
    const double sum = KernelSum(kernel);
    // The kernel 1,2,1;2,4,2;1,2,1 sums to 16, so a flat area keeps its level. A derivative kernel
    // such as -1,0,1 sums to 0, where dividing by the sum would be impossible.
    return sum == 0 ? 1 : sum;
}

// The text after "convolve:" with the weights' commas as spaces, so that
// the generic parser reads it: a piece without '=' after the kernel's
// belongs to the kernel.
std::string KernelPiecesJoined(const std::string& argument) {
    // The text kernel=1,2,1;2,4,2;1,2,1,divisor=16 becomes kernel=1 2 1;2 4 2;1 2 1,divisor=16.
    // The semicolons between the rows stay, and only the commas inside the kernel change.
    std::string out;
    bool inKernel = false;
    std::size_t start = 0;
    bool first = true;
    // The bound includes the end of the text, so a trailing comma still yields a last, empty piece
    // instead of vanishing. After the last piece start is one past the size, which ends the loop.
    while (start <= argument.size()) {
        std::size_t comma = argument.find(',', start);
        if (comma == std::string::npos) comma = argument.size();
        const std::string piece = argument.substr(start, comma - start);
        const bool named = piece.find('=') != std::string::npos;
        // A named piece begins or ends the kernel. Searching backwards from position 0 tests the
        // prefix only, so a name that merely contains "kernel=" further on does not count.
        if (named) inKernel = piece.rfind("kernel=", 0) == 0;
        // Lets the weights come first without a name: 1,2,1,divisor=4 becomes 1 2 1,divisor=4.
        if (first && !named) inKernel = true;
        // An unnamed piece after another parameter, as in divisor=2,5, keeps its comma, so the
        // generic parser sees it as written and judges it.
        if (!first) out += inKernel && !named ? ' ' : ',';
        out += piece;
        first = false;
        start = comma + 1;
    }
    return out;
}

// Called with true for the table, and with false by its own parser, which needs a row with the
// same parameters but without the special parse and write. The flag is what stops the row from
// building itself without end.
OperationRow ConvolveRow(bool ownParser) {
    OperationRow row = Row({"convolve", "",
                            "your own kernel: rows separated by ';', up to 15 x 15, the sum divided by D, plus O", 0,
                            kSpatialMenu, "&Convolve...", "", "Convolve"});
    row.syntax = Syntax("convolve:kernel=ROWS,divisor=D,offset=O");
    ParamSpec kernel;
    kernel.key = "kernel";
    kernel.label = "&Kernel";
    kernel.kind = ParamKind::Kernel;
    kernel.fallbackText = "1,2,1;2,4,2;1,2,1";
    kernel.help = "the weights, row by row from the top, rows separated by ';' (odd sides up to 15 x 15)";
    ParamSpec divisor = RealParam("divisor", "&Divisor", -1e6, 1e6, 1, 3,
                                  "the sum is divided by it; automatic: the sum of the weights, or 1 where that is 0");
    // Optional, so that an unset divisor can mean the sum of the weights. The 1 in the spec is
    // therefore not what run divides by when none is given.
    divisor.optional = true;
    row.params = {kernel, divisor,
                  RealParam("offset", "&Offset", -255, 255, 0, 1, "added to the result after the division"),
                  BorderParam()};
    // The range of the divisor runs from -1e6 to 1e6 and so includes 0, which must be refused
    // separately. An unset divisor needs no test, as AutomaticDivisor does not return 0.
    row.check = [](const Params& v) -> std::string {
        std::string problem;
        if (!ReadKernel(v.Text("kernel"), &problem)) return "convolve: " + problem;
        if (v.Given("divisor") && v.Number("divisor") == 0) return "convolve: the divisor must not be 0";
        return {};
    };
    if (ownParser) {
        row.parse = [](const std::string& argument, Params& out) -> std::string {
            // Built once, on the first parse, and kept for later ones.
            static const OperationRow generic = ConvolveRow(false);
            Params values;
            std::string error = ParseArguments(generic, KernelPiecesJoined(argument), values);
            // The values are parsed into a local object and moved out only on success, so after an
            // error the caller's Params are unchanged.
            if (error.empty()) out = std::move(values);
            return error;
        };
        // The reverse of parse: writes just the parameters that were given, in the order kernel,
        // divisor, offset, border, so unset ones stay automatic or default when the text is read
        // again.
        row.write = [](const Params& v) -> std::string {
            std::string text;
            const std::optional<UserKernel> k = ReadKernel(v.Text("kernel"));
            // A kernel that cannot be read is written as it stands, so its text is not lost.
            if (v.Given("kernel")) text = "kernel=" + (k ? KernelText(*k) : v.Text("kernel"));
            const auto number = [&](const char* key) {
                if (!v.Given(key)) return;
                char buffer[40];
                // Seventeen significant digits are enough for a double to read back unchanged, so
                // this is the result if the loop finds nothing shorter. The longest such text has
                // about 24 characters and fits the buffer.
                std::snprintf(buffer, sizeof buffer, "%.17g", v.Number(key));
                // Looks for the fewest digits that read back as the same number, so 0.1 is written
                // as 0.1 and not 0.10000000000000001. The form may be exponential: 16 needs two
                // digits and stays 16, but 20 is already exact with one and becomes 2e+01.
                for (int digits = 1; digits <= 17; ++digits) {
                    char shorter[40];
                    std::snprintf(shorter, sizeof shorter, "%.*g", digits, v.Number(key));
                    if (std::strtod(shorter, nullptr) == v.Number(key)) {
                        std::snprintf(buffer, sizeof buffer, "%s", shorter);
                        break;
                    }
                }
                // The comma goes in only if something stands before it, so a text that begins with
                // the divisor has no leading comma.
                text += (text.empty() ? "" : ",") + std::string(key) + "=" + buffer;
            };
            number("divisor");
            number("offset");
            if (v.Given("border")) text += (text.empty() ? "" : ",") + std::string("border=") + v.Text("border");
            return text;
        };
    }
    // The values hold the kernel as text, so it is read again here. Run can't return a problem
    // text as check does, so an unreadable kernel is refused by an exception.
    row.run = [](DibImage& image, const Params& v) {
        const std::optional<UserKernel> k = ReadKernel(v.Text("kernel"));
        if (!k) throw OperationRefused("convolve: the kernel cannot be read");
        const double divisor = v.Given("divisor") ? v.Number("divisor") : AutomaticDivisor(*k);
        ConvolveKernel(image, *k, divisor, v.Number("offset"), BorderOf(v));
    };
    return row;
}

// These four give SizedFilter exactly the function type it takes, so the filters' own declarations
// need not match it.
void RunMean(DibImage& image, int size, Border border) { MeanFilter(image, size, border); }
void RunMedian(DibImage& image, int size, Border border) { MedianFilter(image, size, border); }
void RunMin(DibImage& image, int size, Border border) { MinFilter(image, size, border); }
void RunMax(DibImage& image, int size, Border border) { MaxFilter(image, size, border); }

}  // namespace

// By the note in CommandIds.h, rows with a menu but no listed command are numbered one after
// another from 1201. These rows pass 0 as their command, so inserting or moving one shifts the
// numbers of those after it.
void AddFilteringRows(std::vector<OperationRow>& rows) {
    rows.push_back(Noise());
    rows.push_back(SizedFilter("mean", "mean of the K x K window, rounded", "&Mean...", "Mean",
                               "the window's side, odd, 3 to 99", RunMean));
    rows.push_back(GaussianRow());
    rows.push_back(SizedFilter("median", "median of the K x K window", "Me&dian...", "Median",
                               "the window's side, odd, 3 to 99", RunMedian));
    rows.push_back(SizedFilter("min", "minimum of the K x K window", "Mi&nimum...", "Minimum",
                               "the window's side, odd, 3 to 99", RunMin));
    rows.push_back(SizedFilter("max", "maximum of the K x K window", "Ma&ximum...", "Maximum",
                               "the window's side, odd, 3 to 99", RunMax));
    rows.push_back(LaplacianRow());
    rows.push_back(UnsharpRow());
    rows.push_back(GradientRow("sobel", "Sobel gradient magnitude, or |gx| or |gy|", "&Sobel...", "Sobel",
                               GradientKernel::Sobel));
    rows.push_back(GradientRow("prewitt", "Prewitt gradient magnitude, or |gx| or |gy|", "&Prewitt...", "Prewitt",
                               GradientKernel::Prewitt));
    rows.push_back(GradientRow("roberts", "Roberts cross gradient magnitude, or |gx| or |gy|", "&Roberts...",
                               "Roberts", GradientKernel::Roberts));
    // True gives the row that can read weights with commas; the plain variant serves only inside
    // its parser.
    rows.push_back(ConvolveRow(true));
}

}  // namespace tessoral
