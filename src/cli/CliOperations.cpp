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
    };
    (void)&Plain;
    return table;
}

}  // namespace tessoral::cli
