// The operations of `tessoral-cli apply`, one table entry each.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "image/DibImage.h"

namespace tessoral::cli {

enum class Offer {
    Any,        // every image
    Gray,       // 8 bits per pixel and 256 colours
    Square256,  // the same, 256 x 256 pixels
};

using Runner = std::function<void(DibImage&)>;

struct OperationSpec {
    const char* name;     // the word before any ':'
    const char* syntax;   // as shown in --help, e.g. "bitplane:MASK"
    Offer offer;
    // Parses the text after ':' (empty when there is none). Returns an empty
    // string and sets `run`, or returns the message of a usage error.
    std::function<std::string(const std::string& argument, Runner& run)> parse;
};

const std::vector<OperationSpec>& Operations();

}  // namespace tessoral::cli
