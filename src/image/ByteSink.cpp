// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/ByteSink.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "image/SafeWrite.h"

namespace tessoral {

// Bytes are appended to a vector or gathered in a buffer for a descriptor. The destructor only
// frees that buffer, so a caller must call Flush after the last Write or lose what is held.
bool VectorSink::Write(const std::uint8_t* data, std::size_t n) {
    try {
        out_.insert(out_.end(), data, data + n);
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return false;
    }
    return true;
}

DescriptorSink::DescriptorSink(int fd) : fd_(fd), buffer_(static_cast<std::uint8_t*>(std::malloc(kBufferSize))) {}

DescriptorSink::~DescriptorSink() { std::free(buffer_); }

bool DescriptorSink::Write(const std::uint8_t* data, std::size_t n) {
    if (buffer_ == nullptr || n >= kBufferSize) {
        // Too large to gather (or no buffer): what is held goes first.
        return Flush() && WriteAll(fd_, data, n);
    }
    // Here n is below kBufferSize, so an emptied buffer has room; an exact fit stays held.
    if (held_ + n > kBufferSize && !Flush()) return false;
    std::memcpy(buffer_ + held_, data, n);
    held_ += n;
    return true;
}

bool DescriptorSink::Flush() {
    if (held_ == 0) return true;
    const std::size_t n = held_;
    // Cleared before writing, so bytes from a failed write are not sent again.
    held_ = 0;
    return WriteAll(fd_, buffer_, n);
}

}  // namespace tessoral
