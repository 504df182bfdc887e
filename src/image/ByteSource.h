// SPDX-License-Identifier: GPL-3.0-or-later
// Where an image reader takes its bytes from: a regular file, a block in
// memory, or a stream (a pipe, standard input). A reader reads its headers
// first and then asks for exactly the bytes they describe; it never reads
// "everything there is", so a device or an endless pipe costs no more time
// and memory than the headers claim. Plain C++, no Qt.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace tessoral {

class ByteBuffer;

class ByteSource {
public:
    // The most Peek can look ahead: enough for any file signature.
    static constexpr std::size_t kPeekLimit = 64;

    ByteSource() = default;
    virtual ~ByteSource() = default;
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    // Reads n bytes into `buffer`; returns how many were read, fewer only
    // when the data ends or a read fails first (then Error() tells which).
    std::size_t Read(void* buffer, std::size_t n);
    // Copies up to n (at most kPeekLimit) of the next bytes into `buffer`
    // without consuming them; returns how many there are.
    std::size_t Peek(void* buffer, std::size_t n);
    // Moves forward by n bytes; false when the data ends or fails first
    // (the data is then used up).
    bool Skip(std::uint64_t n);
    // Moves to an absolute position, where the source allows it (a regular
    // file or memory); false for a stream and for positions past the end.
    bool SeekTo(std::uint64_t position);
    // The bytes from the current position to the end when that is known
    // (a regular file, memory); nothing for a stream.
    std::optional<std::uint64_t> Remaining() const;
    // Bytes consumed since the source was made.
    std::uint64_t Position() const { return position_; }
    // Why the last Read or Skip came short: empty when the data simply
    // ended, otherwise the system's error text.
    const std::string& Error() const { return error_; }

protected:
    // Reads up to n bytes, as many as there are (loops over short reads);
    // on a failure records it with SetError and returns what it has.
    virtual std::size_t ReadRaw(std::uint8_t* buffer, std::size_t n) = 0;
    // Total size from the start of the source, when known.
    virtual std::optional<std::uint64_t> Size() const = 0;
    // Moves the underlying position; only called when Size() is known and
    // `position` lies within it.
    virtual bool SeekRaw(std::uint64_t position) = 0;
    void SetError(std::string text) { error_ = std::move(text); }

private:
    std::array<std::uint8_t, kPeekLimit> ahead_{};
    std::size_t aheadBegin_ = 0;
    std::size_t aheadEnd_ = 0;
    std::uint64_t position_ = 0;  // of the consumer, peeked bytes excluded
    std::uint64_t rawPosition_ = 0;  // of the underlying source
    std::string error_;
};

// A block of bytes held by the caller, who keeps it alive.
class MemorySource final : public ByteSource {
public:
    MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

protected:
    std::size_t ReadRaw(std::uint8_t* buffer, std::size_t n) override;
    std::optional<std::uint64_t> Size() const override { return size_; }
    bool SeekRaw(std::uint64_t position) override;

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// Opens `path` for reading if it is a regular file. Anything else (a folder,
// a named pipe, a device, a socket) is refused at once, without waiting for
// a writer or reading a byte. On refusal returns null and sets `reason`.
std::unique_ptr<ByteSource> OpenRegularFile(const std::string& path, std::string& reason);

// Reads an open descriptor from its current position, without closing it:
// a regular file as a file of known size, anything else (a pipe, a
// terminal, a device) as a stream read strictly in order.
std::unique_ptr<ByteSource> DescriptorSource(int fd);

// Reads the next n bytes into `out` (replacing what it held). The memory
// taken follows the data: a source of known size shorter than n is refused
// before anything is allocated, and a stream's buffer grows only as its
// bytes arrive.
enum class FillResult { Done, Short, NoMemory };
FillResult ReadInto(ByteSource& source, std::uint64_t n, ByteBuffer& out);

}  // namespace tessoral
