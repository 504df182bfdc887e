// SPDX-License-Identifier: GPL-3.0-or-later
// tessoral-cli: the program's image operations for scripts and batch work.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "image/ByteSource.h"
#include "image/DibImage.h"
#include "ops/Histogram.h"
#include "image/ImageFormats.h"
#include "operations/Operations.h"
#include "view/Profile.h"

using namespace tessoral;

namespace {

constexpr const char* kUnusable = "The image file is not usable by this program.";
constexpr const char* kWriteError = "An error occured while writing the file to disk.";
// INPUT or OUTPUT `-` stands for standard input or output.
constexpr const char* kStandardStream = "-";

// How a file is named in messages.
std::string Shown(const std::string& path, const char* standardName) {
    return path == kStandardStream ? standardName : path;
}

// Status 2 means the command line was wrong, and Failure's 1 means a file or an operation failed.
// Both return their status so that callers can print and leave in one statement.
int Usage(const std::string& message) {
    std::cerr << "tessoral-cli: " << message << "\nTry 'tessoral-cli --help' for more information.\n";
    return 2;
}

int Failure(const std::string& message) {
    std::cerr << "tessoral-cli: " << message << "\n";
    return 1;
}

// Which images the tool runs an operation on, as --help says it.
const char* OfferText(Offer offer) {
    switch (offer) {
    case Offer::Square256:
        return "(256 x 256 gray images)";
    case Offer::Gray:
        return "(gray images)";
    case Offer::Any:
    case Offer::NotGrayLevels:
        break;
    }
    return "(every image)";
}

void PrintHelp() {
    std::cout << "Usage: tessoral-cli stats IMAGE\n"
                 "       tessoral-cli histogram IMAGE [CHANNEL]\n"
                 "       tessoral-cli apply INPUT OUTPUT [OPERATION ...]\n"
                 "       tessoral-cli profile IMAGE X0,Y0 X1,Y1 [nearest|bilinear]\n"
                 "       tessoral-cli --help | --version\n"
                 "\n"
                 "stats prints the Image Statistics of an image file.\n"
                 "histogram prints one line 'level count' for each of the 256 levels, then\n"
                 "the channel and the figures: pixels, minimum, maximum, mean, deviation\n"
                 "(standard deviation), median and distinct (levels with a pixel).\n"
                 "CHANNEL is value (the pixel values, for images with a colour table), luma\n"
                 "(the gray level of each pixel's colour), red, green or blue; without it,\n"
                 "value for 8-bit images with 256 colours and luma for all others.\n"
                 "apply reads INPUT, runs the operations in order and writes OUTPUT in the\n"
                 "format of its extension; with no operation it writes the image back as the\n"
                 "program's Save would.\n"
                 "profile prints one line 'distance value' for each pixel step along the\n"
                 "line from X0,Y0 to X1,Y1 (pixels from the top-left): the value at the\n"
                 "nearest pixel (the default) or interpolated between the four around it.\n"
                 "\n"
                 "Read: BMP, PNG, TIFF, JPEG, PBM, PGM, PPM (plain and raw).\n"
                 "Written: .bmp (and any other name), .png, .tif/.tiff, .pgm/.ppm/.pnm\n"
                 "(PGM for 8-bit identity-gray-ramp images, PPM otherwise); JPEG is not written.\n"
                 "IMAGE or INPUT - reads standard input, OUTPUT - writes standard output (BMP).\n"
                 "\n"
                 "Operations:\n";
    // The list is read from the operations table, so a new row shows up here without a change to
    // the help text.
    for (const OperationRow& row : Operations()) {
        std::cout << "  " << SyntaxOf(row) << "  " << OfferText(row.offer) << "\n";
        // A row whose syntax comes from its parameters says what each one is.
        if (!row.syntax.empty()) continue;
        // One indented line for each parameter, below the syntax line it belongs to.
        for (const ParamSpec& p : row.params) std::cout << "      " << p.key << ": " << p.help << "\n";
    }
    std::cout << "\nEach 3 x 3 filter also runs as NAME:textbook (for example lowpass:textbook):\n"
                 "every pixel computed from the unfiltered image, rounded, instead of the\n"
                 "classic form that feeds results already written into later pixels.\n"
                 "\nGray images have 8 bits per pixel and 256 colours.\n"
                 "Exit status: 0 success, 1 a file cannot be read, used or written, 2 usage error.\n";
}

// Reads the image from `path`, or from standard input for `-`: a stream
// read in order, and only as far as its headers ask.
// A note of the reader (levels scaled from a range) goes to standard error.
bool Load(DibImage& image, const std::string& path, int& status, FileDetails* details = nullptr) {
    std::string reason;
    // The details are read into a local first, so the caller's `details` changes only when the
    // load succeeds.
    FileDetails told;
    bool ok;
    if (path == kStandardStream) {
        // Refused at once, since reading from a terminal would just wait for someone to type an
        // image.
        if (::isatty(STDIN_FILENO) == 1) {
            ok = false;
            reason = "standard input is a terminal";
        } else {
            const std::unique_ptr<ByteSource> input = DescriptorSource(STDIN_FILENO);
            ok = LoadImageSource(image, *input, &reason, &told);
        }
    } else {
        ok = LoadImageFile(image, path, &reason, &told);
    }
    if (ok) {
        // Standard output may carry the result itself, so a note there would end up in the middle
        // of the data.
        if (!told.note.empty()) std::cerr << "tessoral-cli: note: " << Shown(path, "standard input") << ": " << told.note << "\n";
        if (details != nullptr) *details = std::move(told);
        return true;
    }
    // `status` is set only on this path; callers return it when Load gives false.
    status = Failure(Shown(path, "standard input") + ": " + kUnusable + " (" + reason + ")");
    return false;
}

// Writes the image to `path`, or to standard output for `-`.
int Save(const DibImage& image, const std::string& path, const TiffOptions& tiff = {}) {
    std::string reason;
    bool ok;
    if (path == kStandardStream) {
        // The image is binary data, which a terminal would show as garbage.
        if (::isatty(STDOUT_FILENO) == 1) {
            ok = false;
            reason = "standard output is a terminal";
        } else {
            // This path takes no TIFF options; `tiff` matters only when a named file is written.
            ok = image.WriteToDescriptor(STDOUT_FILENO, &reason);
        }
    } else {
        ok = WriteImageFile(image, path, &reason, tiff);
    }
    if (ok) return 0;
    return Failure(Shown(path, "standard output") + ": " + kWriteError + " (" + reason + ")");
}

// Standard output is checked once everything is written to it: a full disk
// or a closed descriptor is a failure, not a silent loss.
// A write that failed on the way (a text longer than the stream's buffer)
// left its reason in errno, which nothing has touched since.
int Finish(int status) {
    // The state and errno are taken before the flush, which may itself fail and replace errno.
    const bool failedOnTheWay = std::cout.fail();
    const int reasonOnTheWay = errno;
    // Cleared so that a value other than 0 after the flush can only come from the flush.
    errno = 0;
    std::cout.flush();
    bool failed = std::cout.fail();
    // An error of the flush comes first, then the one saved from an earlier write; 0 means no
    // reason is known and is reported as EIO below.
    int error = errno != 0 ? errno : failedOnTheWay ? reasonOnTheWay : 0;
    // std::cout shares its output with C's stdout by default, so text may still wait in that
    // buffer after the flush above.
    if (!failed && std::fflush(stdout) != 0) {
        failed = true;
        error = errno;
    }
    // Lost output overrides the command's own status: a command that returned 0 still ends with 1.
    if (failed) {
        std::cerr << "tessoral-cli: cannot write standard output: " << std::strerror(error != 0 ? error : EIO)
                  << "\n";
        return 1;
    }
    return status;
}

int Stats(const std::vector<std::string>& args) {
    if (args.size() != 1) return Usage("stats takes one IMAGE");
    DibImage image;
    int status = 0;
    if (!Load(image, args[0], status)) return status;
    std::cout << StatisticsText(image) << "\n";
    return 0;
}

// Checks the channel word before loading, so a misspelt one is a usage error even if the image
// cannot be read.
int Histogram(const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 2) return Usage("histogram takes IMAGE [CHANNEL]");
    struct Named {
        const char* name;
        HistogramChannel channel;
    };
    // The table serves both ways: it turns the argument into a channel, and the channel used back
    // into its name for the output.
    constexpr Named kChannels[] = {{"value", HistogramChannel::Value},
                                   {"luma", HistogramChannel::Luma},
                                   {"red", HistogramChannel::Red},
                                   {"green", HistogramChannel::Green},
                                   {"blue", HistogramChannel::Blue}};
    // Stays null when no channel is given; the choice then waits for the loaded image.
    const Named* chosen = nullptr;
    if (args.size() == 2) {
        for (const Named& n : kChannels) {
            if (args[1] == n.name) chosen = &n;
        }
        if (chosen == nullptr) return Usage("CHANNEL is value, luma, red, green or blue, not '" + args[1] + "'");
    }
    DibImage image;
    int status = 0;
    if (!Load(image, args[0], status)) return status;
    ImageHistograms histograms;
    if (!ComputeHistograms(image, histograms)) return Failure(args[0] + ": " + kUnusable + " (no pixels to count)");
    const HistogramChannel channel = chosen != nullptr ? chosen->channel : histograms.DefaultChannel;
    // Only the loaded image can tell whether it has pixel values, so this is a failure with status
    // 1 and not a usage error.
    if (channel == HistogramChannel::Value && !histograms.HasValues)
        return Failure("value: not offered for " + args[0] +
                       " (a 24-bit image has colours, not pixel values: use luma, red, green or blue)");
    const LevelCounts& counts = histograms.Of(channel);
    std::string text;
    // 12 characters hold a line with a three-digit level, a space, a seven-digit count and the
    // line break; 200 more are for the figures. Longer counts only cost a reallocation.
    text.reserve(256 * 12 + 200);
    for (std::size_t v = 0; v < counts.size(); ++v) text += std::to_string(v) + " " + std::to_string(counts[v]) + "\n";
    // Names the channel in the output even when it was chosen by default, so the reader knows what
    // was counted.
    for (const Named& n : kChannels) {
        if (n.channel == channel) text += std::string("channel ") + n.name + "\n";
    }
    text += FiguresText(Figures(counts));
    std::cout << text;
    return 0;
}

// Works in four stages: parse every operation, load the input, check the steps against the image,
// then run them and save. A bad operation is thus reported before the input is read, and a step
// that fails leaves OUTPUT unwritten.
int Apply(const std::vector<std::string>& args) {
    if (args.size() < 2) return Usage("apply takes INPUT OUTPUT [OPERATION ...]");
    struct Step {
        const OperationRow* row;
        Params values;
    };
    std::vector<Step> steps;
    for (std::size_t i = 2; i < args.size(); ++i) {
        const std::string& text = args[i];
        // "lowpass:textbook" splits into the name "lowpass" and the argument "textbook". Only the
        // first colon counts, so an argument may contain more of them.
        const std::size_t colon = text.find(':');
        const std::string name = text.substr(0, colon);
        const std::string argument = colon == std::string::npos ? std::string() : text.substr(colon + 1);
        const OperationRow* row = FindOperation(name);
        if (row == nullptr) return Usage("unknown operation '" + text + "'");
        // "NAME:" and "NAME" both give an empty argument, so ParseArguments could not tell them
        // apart; the stray colon has to be caught here.
        if (colon != std::string::npos && argument.empty() && SyntaxOf(*row) == row->name)
            return Usage(name + " takes no argument");
        Step step{row, {}};
        const std::string error = ParseArguments(*row, argument, step.values);
        if (!error.empty()) return Usage(error);
        steps.push_back(std::move(step));
    }

    DibImage image;
    int status = 0;
    FileDetails details;
    if (!Load(image, args[0], status, &details)) return status;
    // Every step is checked against the image as the steps before it leave
    // it, before anything runs, as far as that can be told beforehand: a step
    // offered for every image (scale, rotate) may change the image's size and
    // kind, so the steps after it are checked, the same way, just before
    // each runs. Nothing is written until every step has run.
    OfferFacts after = FactsOf(image);
    // Shared by the check beforehand and the checks during the run, so the warning appears at most
    // once for a command.
    bool indicesWarned = false;
    // Captures `after` by reference, so each call judges the row against the facts as they stand
    // at that moment.
    const auto offered = [&](const OperationRow& row) {
        const Offer offer = row.offer;
        if (!Runs(offer, after)) {
            // The status Failure returns is dropped here; the callers return 1 themselves when
            // they get false.
            Failure(row.name + ": not offered for " + Shown(args[0], "standard input") + " (" + OfferNeeds(offer) +
                    ")");
            return false;
        }
        const bool onLevels = offer == Offer::Gray || offer == Offer::Square256;
        // The step still runs on such an image; the user is only told that its results concern
        // indices.
        if (onLevels && !after.grayLevels && !indicesWarned) {
            std::cerr << "tessoral-cli: warning: " << Shown(args[0], "standard input")
                      << ": the colour table is not the gray ramp, so the operations work on colour "
                         "indices, not on the gray levels shown (run 'gray' first to convert)\n";
            indicesWarned = true;
        }
        return true;
    };
    // Steps below this index are checked before the run, the others during it. If the second of
    // three steps is offered for every image, the loop stops there with 2: steps 0 and 1 are
    // checked now, and step 2 once step 1 has run.
    std::size_t foreseen = steps.size();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (!offered(*steps[i].row)) return 1;
        if (steps[i].row->offer == Offer::Any) {
            foreseen = i + 1;
            break;
        }
        // Nothing has run yet, so the effect of such a step is written into the facts by hand.
        // Without this, a gray-only step after a conversion would be refused for a colour image.
        if (steps[i].row->yieldsGrayLevels) {
            after.gray = true;
            // The loaded size still holds here, as the loop ends at the first step that might
            // change it.
            after.square256 = image.Width == 256 && image.Height == 256;
            after.grayLevels = true;
        }
    }
    try {
        for (std::size_t i = 0; i < steps.size(); ++i) {
            if (i >= foreseen) {
                // The steps before this one have now run, so the image itself gives the facts.
                after = FactsOf(image);
                if (!offered(*steps[i].row)) return 1;
            }
            steps[i].row->run(image, steps[i].values);
        }
    } catch (const std::bad_alloc&) {
        // An image left half changed by the exception is dropped with this function; Save below is
        // not reached.
        return Failure("there is not enough memory for this transformation");
    } catch (const OperationRefused& refused) {
        return Failure(refused.what());
    }

    // A TIFF written from a TIFF keeps its compression, as the program's Save does.
    return Save(image, args[1], details.tiff);
}

// "X,Y": a pixel, counted from the top-left.
bool ReadPoint(const std::string& text, ProfilePoint& point) {
    // "12,40" gives x 12 and y 40. A second comma lands in the y part and is refused there as a
    // character that is not a digit.
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos) return false;
    const auto number = [](const std::string& t, int& out) {
        // Six digits at most keep the number within 999999, so stoi cannot overflow or throw.
        if (t.empty() || t.size() > 6) return false;
        for (char c : t) {
            if (c < '0' || c > '9') return false;
        }
        out = std::stoi(t);
        return true;
    };
    // x may already be set when y turns out to be wrong, so the point is to be used only after a
    // true result.
    return number(text.substr(0, comma), point.x) && number(text.substr(comma + 1), point.y);
}

int Profile(const std::vector<std::string>& args) {
    constexpr const char* kProfileUsage = "profile takes IMAGE X0,Y0 X1,Y1 [nearest|bilinear]";
    if (args.size() != 3 && args.size() != 4) return Usage(kProfileUsage);
    ProfilePoint from, to;
    // Both points are parsed before the image is loaded; whether they lie inside it can be checked
    // only afterwards.
    if (!ReadPoint(args[1], from) || !ReadPoint(args[2], to)) return Usage(kProfileUsage);
    ProfileSampling sampling = ProfileSampling::Nearest;
    if (args.size() == 4) {
        if (args[3] == "bilinear") sampling = ProfileSampling::Bilinear;
        else if (args[3] != "nearest") return Usage("the sampling is nearest or bilinear, not '" + args[3] + "'");
    }
    DibImage image;
    int status = 0;
    if (!Load(image, args[0], status)) return status;
    // The upper bounds are enough, since ReadPoint accepts no minus sign. In an image 256 pixels
    // wide, x may run from 0 to 255.
    for (const ProfilePoint& p : {from, to}) {
        if (p.x >= image.Width || p.y >= image.Height)
            return Failure("the point " + std::to_string(p.x) + "," + std::to_string(p.y) + " is outside " +
                           Shown(args[0], "standard input") + " (" + std::to_string(image.Width) + " x " +
                           std::to_string(image.Height) + " pixels, from 0,0)");
    }
    std::cout << ProfileText(SampleProfile(image, from, to, sampling));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A write beyond the file-size limit fails with an error instead of a signal.
    std::signal(SIGXFSZ, SIG_IGN);
    // Leaves out the program's name, so the command is args[0] until it is erased below and each
    // command sees only its own arguments.
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return Usage("no command given");
    const std::string command = args[0];
    args.erase(args.begin());
    // Tested before either option prints, so `--version x` gives a usage error and nothing on
    // standard output.
    if ((command == "--help" || command == "-h" || command == "--version") && !args.empty())
        return Usage(command + " takes no arguments");
    if (command == "--help" || command == "-h") {
        PrintHelp();
        return Finish(0);
    }
    if (command == "--version") {
        std::cout << "tessoral-cli " << TESSORAL_VERSION << "\n";
        return Finish(0);
    }
    // The command runs first and its status is handed to Finish, which returns it unchanged unless
    // the output could not be written.
    if (command == "stats") return Finish(Stats(args));
    if (command == "histogram") return Finish(Histogram(args));
    // Apply writes its result through Save and not through std::cout, so it has no text for Finish
    // to flush and its status is returned directly.
    if (command == "apply") return Apply(args);
    if (command == "profile") return Finish(Profile(args));
    return Usage("unknown command '" + command + "'");
}
