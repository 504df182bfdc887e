// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/ByteSource.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "image/DibImage.h"
#include "parallel/Bands.h"

namespace tessoral {

// ------------------------------------------------------------ ByteSource

std::size_t ByteSource::Read(void* buffer, std::size_t n) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    const std::size_t fromAhead = std::min(n, aheadEnd_ - aheadBegin_);
    if (fromAhead > 0) std::memcpy(out, ahead_.data() + aheadBegin_, fromAhead);
    aheadBegin_ += fromAhead;
    std::size_t done = fromAhead;
    if (done < n) {
        error_.clear();
        const std::size_t got = ReadRaw(out + done, n - done);
        rawPosition_ += got;
        done += got;
    }
    position_ += done;
    return done;
}

std::size_t ByteSource::Peek(void* buffer, std::size_t n) {
    n = std::min(n, kPeekLimit);
    if (aheadEnd_ - aheadBegin_ < n) {
        // Move what is left to the front and fill up behind it.
        const std::size_t held = aheadEnd_ - aheadBegin_;
        std::memmove(ahead_.data(), ahead_.data() + aheadBegin_, held);
        aheadBegin_ = 0;
        aheadEnd_ = held;
        error_.clear();
        const std::size_t got = ReadRaw(ahead_.data() + held, n - held);
        rawPosition_ += got;
        aheadEnd_ += got;
    }
    const std::size_t have = std::min(n, aheadEnd_ - aheadBegin_);
    std::memcpy(buffer, ahead_.data() + aheadBegin_, have);
    return have;
}

bool ByteSource::Skip(std::uint64_t n) {
    const std::size_t fromAhead = static_cast<std::size_t>(std::min<std::uint64_t>(n, aheadEnd_ - aheadBegin_));
    aheadBegin_ += fromAhead;
    position_ += fromAhead;
    n -= fromAhead;
    if (n == 0) return true;
    error_.clear();
    if (const auto size = Size()) {
        if (rawPosition_ > *size) return false;
        if (n > *size - rawPosition_) {
            // As a stream would: the data is used up.
            if (SeekRaw(*size)) {
                position_ += *size - rawPosition_;
                rawPosition_ = *size;
            }
            return false;
        }
        if (!SeekRaw(rawPosition_ + n)) return false;
        rawPosition_ += n;
        position_ += n;
        return true;
    }
    // A stream is read through, a bounded piece at a time.
    std::vector<std::uint8_t> scratch(static_cast<std::size_t>(std::min<std::uint64_t>(n, 1 << 16)));
    while (n > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n, scratch.size()));
        const std::size_t got = ReadRaw(scratch.data(), want);
        rawPosition_ += got;
        position_ += got;
        n -= got;
        if (got < want) return false;
    }
    return true;
}

bool ByteSource::SeekTo(std::uint64_t position) {
    const auto size = Size();
    if (!size || position > *size) return false;
    error_.clear();
    if (!SeekRaw(position)) return false;
    aheadBegin_ = aheadEnd_ = 0;
    rawPosition_ = position_ = position;
    return true;
}

std::optional<std::uint64_t> ByteSource::Remaining() const {
    const auto size = Size();
    if (!size) return std::nullopt;
    return *size - std::min(*size, position_);
}

// ---------------------------------------------------------- MemorySource

std::size_t MemorySource::ReadRaw(std::uint8_t* buffer, std::size_t n) {
    const std::size_t take = std::min(n, size_ - pos_);
    if (take > 0) std::memcpy(buffer, data_ + pos_, take);
    pos_ += take;
    return take;
}

bool MemorySource::SeekRaw(std::uint64_t position) {
    pos_ = static_cast<std::size_t>(position);
    return true;
}

// ------------------------------------------------------------ descriptors

namespace {

std::string SystemError(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

// Reads up to n bytes from fd, looping over short reads and interruptions;
// a descriptor left non-blocking by someone else is waited for.
std::size_t ReadDescriptor(int fd, std::uint8_t* buffer, std::size_t n, std::string& error) {
    std::size_t done = 0;
    while (done < n) {
        const std::size_t chunk = std::min<std::size_t>(n - done, std::size_t{1} << 30);
        const ssize_t r = ::read(fd, buffer + done, chunk);
        if (r > 0) {
            done += static_cast<std::size_t>(r);
            continue;
        }
        if (r == 0) break;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
        }
        error = SystemError("cannot read the file", errno);
        break;
    }
    return done;
}

// Reads up to n bytes of a regular file from `offset` on without moving
// its position, looping over short reads and interruptions.
std::size_t ReadDescriptorAt(int fd, std::uint8_t* buffer, std::size_t n, std::uint64_t offset, std::string& error) {
    std::size_t done = 0;
    while (done < n) {
        const std::size_t chunk = std::min<std::size_t>(n - done, std::size_t{1} << 30);
        const ssize_t r = ::pread(fd, buffer + done, chunk, static_cast<off_t>(offset + done));
        if (r > 0) {
            done += static_cast<std::size_t>(r);
            continue;
        }
        if (r == 0) break;
        if (errno == EINTR) continue;
        error = SystemError("cannot read the file", errno);
        break;
    }
    return done;
}

// From this many bytes on, a read from a regular file is split into parts
// read side by side: copying out of the page cache, and the first touch of
// each fresh page of the buffer, are work for every core.
constexpr std::size_t kSpreadRead = std::size_t{8} << 20;

// A descriptor of known size: a regular file. `start` is where the source
// begins in the file, `size` how many bytes follow it.
class FileSource final : public ByteSource {
public:
    FileSource(int fd, bool owned, std::uint64_t start, std::uint64_t size)
        : fd_(fd), owned_(owned), start_(start), size_(size) {}
    ~FileSource() override {
        if (owned_) ::close(fd_);
    }

protected:
    std::size_t ReadRaw(std::uint8_t* buffer, std::size_t n) override {
        const int threads = static_cast<int>(std::min<std::size_t>(threads::For(n, kSpreadRead), n));
        if (threads > 1) {
            const off_t at = ::lseek(fd_, 0, SEEK_CUR);
            if (at >= 0) return ReadSpread(buffer, n, static_cast<std::uint64_t>(at), threads);
        }
        std::string error;
        const std::size_t got = ReadDescriptor(fd_, buffer, n, error);
        if (!error.empty()) SetError(std::move(error));
        return got;
    }
    std::optional<std::uint64_t> Size() const override { return size_; }
    bool SeekRaw(std::uint64_t position) override {
        if (::lseek(fd_, static_cast<off_t>(start_ + position), SEEK_SET) >= 0) return true;
        SetError(SystemError("cannot read the file", errno));
        return false;
    }

private:
    // Reads n bytes from file offset `at` in `parts` parts side by side, and
    // leaves the file's position after the bytes read. As a single read
    // would, it returns the bytes up to the first part that came short (the
    // file ended or failed there), with that part's error.
    std::size_t ReadSpread(std::uint8_t* buffer, std::size_t n, std::uint64_t at, int parts) {
        struct Part {
            std::size_t want = 0;
            std::size_t got = 0;
            std::string error;
        };
        std::array<Part, threads::kMaxThreads> part;
        threads::RunParts(buffer, n, parts, [&](int k, threads::Span bytes) {
            Part& p = part[static_cast<std::size_t>(k)];
            p.want = bytes.Size();
            p.got = ReadDescriptorAt(fd_, buffer + bytes.begin, p.want, at + bytes.begin, p.error);
        });
        std::size_t done = 0;
        for (int k = 0; k < parts; ++k) {
            const Part& p = part[static_cast<std::size_t>(k)];
            done += p.got;
            if (p.got < p.want) {
                if (!p.error.empty()) SetError(p.error);
                break;
            }
        }
        if (::lseek(fd_, static_cast<off_t>(at + done), SEEK_SET) < 0) {
            SetError(SystemError("cannot read the file", errno));
        }
        return done;
    }

    int fd_;
    bool owned_;
    std::uint64_t start_;
    std::uint64_t size_;
};

// A descriptor read strictly in order, with no size known in advance.
class StreamSource final : public ByteSource {
public:
    explicit StreamSource(int fd) : fd_(fd) {}

protected:
    std::size_t ReadRaw(std::uint8_t* buffer, std::size_t n) override {
        std::string error;
        const std::size_t got = ReadDescriptor(fd_, buffer, n, error);
        if (!error.empty()) SetError(std::move(error));
        return got;
    }
    std::optional<std::uint64_t> Size() const override { return std::nullopt; }
    bool SeekRaw(std::uint64_t) override { return false; }

private:
    int fd_;
};

const char* NotRegular(mode_t mode) {
    if (S_ISDIR(mode)) return "it is a folder";
    if (S_ISFIFO(mode)) return "it is a named pipe, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a regular file";
    if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
    return "it is not a regular file";
}

}  // namespace

std::unique_ptr<ByteSource> OpenRegularFile(const std::string& path, std::string& reason) {
    // Non-blocking, so that opening a named pipe does not wait for a writer
    // (nor a device for its hardware); the type is checked before any read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        reason = SystemError("cannot open the file", errno);
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        reason = SystemError("cannot read the file", errno);
        ::close(fd);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        reason = NotRegular(st.st_mode);
        ::close(fd);
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return std::make_unique<FileSource>(fd, true, 0, static_cast<std::uint64_t>(st.st_size));
}

std::unique_ptr<ByteSource> DescriptorSource(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        if (at >= 0) {
            const auto start = static_cast<std::uint64_t>(at);
            const auto end = static_cast<std::uint64_t>(st.st_size);
            return std::make_unique<FileSource>(fd, false, start, end - std::min(start, end));
        }
    }
    return std::make_unique<StreamSource>(fd);
}

// ------------------------------------------------------------- ReadInto

FillResult ReadInto(ByteSource& source, std::uint64_t n, ByteBuffer& out) {
    out.Clear();
    const auto size = static_cast<std::size_t>(n);
    if (size != n) return FillResult::NoMemory;
    if (const auto remaining = source.Remaining()) {
        if (n > *remaining) return FillResult::Short;
        if (!out.Allocate(size)) return FillResult::NoMemory;
        return source.Read(out.data(), size) == size ? FillResult::Done : FillResult::Short;
    }
    // A stream: the buffer doubles from 1 MiB as the bytes come, never past
    // n, so a claim the stream does not back costs at most twice its data.
    std::size_t filled = 0;
    while (filled < size) {
        const std::size_t target = std::min(size, std::max<std::size_t>(filled * 2, std::size_t{1} << 20));
        if (!out.Resize(target)) {
            out.Clear();
            return FillResult::NoMemory;
        }
        const std::size_t want = target - filled;
        const std::size_t got = source.Read(out.data() + filled, want);
        filled += got;
        if (got < want) {
            out.Clear();
            return FillResult::Short;
        }
    }
    return FillResult::Done;
}

}  // namespace tessoral
