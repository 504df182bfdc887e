// Writing BMP files: into a temporary file beside the target, renamed over it
// only when every byte is out, so a failed save leaves the target as it was.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "image/ByteOrder.h"
#include "image/DibImage.h"

namespace tessoral {
namespace {

bool Fail(std::string* reason, const std::string& text) {
    if (reason != nullptr) *reason = text;
    return false;
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t n) {
    while (n > 0) {
        const std::size_t chunk = n < (std::size_t{1} << 30) ? n : (std::size_t{1} << 30);
        const ssize_t w = ::write(fd, data, chunk);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = EIO;
            return false;
        }
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

mode_t CurrentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

bool WriteBlock(const DibImage& image, int fd, std::uint64_t fileSize) {
    std::uint8_t fileHeader[14] = {'B', 'M'};
    PutU32(fileHeader + 2, static_cast<std::uint32_t>(fileSize));
    PutU32(fileHeader + 10, static_cast<std::uint32_t>(14 + image.Header.size() + image.ColourTable.size()));
    return WriteAll(fd, fileHeader, sizeof fileHeader) && WriteAll(fd, image.Header.data(), image.Header.size()) &&
           WriteAll(fd, image.ColourTable.data(), image.ColourTable.size()) &&
           WriteAll(fd, image.Pixels.data(), image.Pixels.size());
}

}  // namespace

bool DibImage::WriteToDescriptor(int fd, std::string* reason) const {
    if (!HasBitmap()) return Fail(reason, "there is no image to write");
    const std::uint64_t fileSize = 14 + Header.size() + ColourTable.size() + Pixels.size();
    if (fileSize > UINT32_MAX) return Fail(reason, "the image is too large for a BMP file");
    if (!WriteBlock(*this, fd, fileSize)) {
        const int error = errno;
        return Fail(reason, std::string("cannot write the file: ") + std::strerror(error != 0 ? error : EIO));
    }
    return true;
}

bool DibImage::WriteToFile(const std::string& path, std::string* reason) const {
    if (!HasBitmap()) return Fail(reason, "there is no image to write");
    const std::uint64_t fileSize = 14 + Header.size() + ColourTable.size() + Pixels.size();
    if (fileSize > UINT32_MAX) return Fail(reason, "the image is too large for a BMP file");

    // Write through a symbolic link to the file it names.
    std::string target = path;
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists) {
        if (!S_ISREG(st.st_mode)) return Fail(reason, "the target is not a regular file");
        if (::access(path.c_str(), W_OK) != 0) return Fail(reason, std::string("cannot write the file: ") + std::strerror(errno));
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }

    // The temporary sits beside the target, so that the rename stays on one
    // file system; a name too long for the suffix gets a short one.
    std::string temp = target + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0 && errno == ENAMETOOLONG) {
        const std::size_t slash = target.rfind('/');
        temp = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + ".tessoral-XXXXXX";
        fd = ::mkstemp(temp.data());
    }
    if (fd < 0) return Fail(reason, std::string("cannot create the file: ") + std::strerror(errno));
    const mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~CurrentUmask());
    // An existing target keeps its owner and group where this process may
    // give them (root may; others keep at least a group they belong to).
    if (exists && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
        if (::fchown(fd, st.st_uid, st.st_gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
            // Not allowed: the new file is this process's own.
        }
    }

    std::uint8_t fileHeader[14] = {'B', 'M'};
    PutU32(fileHeader + 2, static_cast<std::uint32_t>(fileSize));
    PutU32(fileHeader + 10, static_cast<std::uint32_t>(14 + Header.size() + ColourTable.size()));

    bool ok = WriteAll(fd, fileHeader, sizeof fileHeader) && WriteAll(fd, Header.data(), Header.size()) &&
              WriteAll(fd, ColourTable.data(), ColourTable.size()) && WriteAll(fd, Pixels.data(), Pixels.size());
    int error = ok ? 0 : errno;
    if (ok && ::fchmod(fd, mode) != 0) {
        ok = false;
        error = errno;
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return Fail(reason, std::string("cannot write the file: ") + std::strerror(error != 0 ? error : EIO));
    }
    return true;
}

}  // namespace tessoral
