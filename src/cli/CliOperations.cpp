#include "cli/CliOperations.h"

namespace tessoral::cli {
namespace {

// An operation without parameters.
OperationSpec Plain(const char* name, Offer offer, void (*op)(DibImage&)) {
    return {name, name, offer, [name, op](const std::string& argument, Runner& run) -> std::string {
                if (!argument.empty()) return std::string(name) + " takes no argument";
                run = op;
                return {};
            }};
}

}  // namespace

const std::vector<OperationSpec>& Operations() {
    static const std::vector<OperationSpec> table = {
        // Each operation is added here as its core operation lands.
        Plain("dct8x8", Offer::Square256, [](DibImage& image) { image.Dct8x8(); }),
        Plain("dft8x8", Offer::Square256, [](DibImage& image) { image.Dft8x8(); }),
        Plain("dft256", Offer::Square256, [](DibImage& image) { image.Dft256x256(); }),
    };
    (void)&Plain;
    return table;
}

}  // namespace tessoral::cli
