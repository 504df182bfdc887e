// SPDX-License-Identifier: GPL-3.0-or-later
// Where a writer puts its bytes: a descriptor (the file WriteFileSafely
// hands out, standard output) through a bounded buffer, or a block in
// memory. Plain C++ and POSIX, no Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessoral {

class ByteSink {
public:
    ByteSink() = default;
    virtual ~ByteSink() = default;
    ByteSink(const ByteSink&) = delete;
    ByteSink& operator=(const ByteSink&) = delete;

    // Appends n bytes; false when they cannot be taken (errno tells why for
    // a descriptor).
    virtual bool Write(const std::uint8_t* data, std::size_t n) = 0;
    // Puts out whatever is still held; false when that fails.
    virtual bool Flush() { return true; }
};

// Appends to a vector; false when memory runs out.
class VectorSink final : public ByteSink {
public:
    explicit VectorSink(std::vector<std::uint8_t>& out) : out_(out) {}
    bool Write(const std::uint8_t* data, std::size_t n) override;

private:
    std::vector<std::uint8_t>& out_;
};

// Writes to a descriptor from its offset on, gathering small pieces into
// one buffer of kBufferSize bytes and passing large ones straight through.
class DescriptorSink final : public ByteSink {
public:
    static constexpr std::size_t kBufferSize = std::size_t{1} << 18;
    explicit DescriptorSink(int fd);
    ~DescriptorSink() override;
    bool Write(const std::uint8_t* data, std::size_t n) override;
    bool Flush() override;

private:
    int fd_;
    std::uint8_t* buffer_;
    std::size_t held_ = 0;
};

}  // namespace tessoral
