// SPDX-License-Identifier: GPL-3.0-or-later
// Writing a file so that a failed or interrupted write leaves the file on
// disk as it was and no partial file beside it, whatever format the bytes
// are in. Plain C++ and POSIX, no Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tessoral {

// Writes the file's whole contents to the descriptor, in order from offset
// 0, with write(2) or anything that moves the descriptor's offset the same
// way; the offset at its end is taken as the file's length. Returns false,
// with errno set, when a write fails. It may be called a second time (on a
// fresh descriptor) when the first way of writing is not available.
using FileContents = std::function<bool(int fd)>;

// Writes the `n` bytes at `data` to `fd` at its offset, in pieces of at most
// 1 GiB, again after an interrupted write. Returns false, with errno set
// (EIO when the device takes nothing), when a write fails. The usual body of
// a FileContents.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t n);

struct SafeWriteOptions {
    // The expected length of the contents, or 0 when unknown; used to claim
    // the space of a file written in place before its old bytes are touched.
    std::uint64_t sizeHint = 0;
    // false: always write through a named temporary file, the way taken where
    // the file system has no unnamed ones (O_TMPFILE). For tests.
    bool unnamedTemporary = true;
};

// Writes `contents` to the file at `path`.
//
// A symbolic link is followed, also when the file it names does not exist
// yet: the file it names is written and the link stays. An existing target
// keeps its permission bits and owner; a new file gets 0666 less the umask.
//
// The new contents go to a temporary file in the target's folder, made
// durable (fsync), and then renamed over the target, after which the folder
// is made durable too. The temporary has no name until it is complete where
// the file system allows (O_TMPFILE, then linkat); elsewhere it is a named
// file that is removed on failure and when a terminating signal whose action
// is the default one arrives while it exists (SIGKILL cannot be caught).
//
// Where a new file cannot replace the target (the folder cannot be written,
// the target has other hard links, or its owner or group cannot be given to
// a new file), the target is written in place: its old bytes are held in
// memory and put back when the write fails. Before the first old byte is
// overwritten they are also written, and made durable, to a copy (see
// InPlaceBackupPlaces), which is removed once the new bytes are durable;
// after a SIGKILL or a power loss during the write, the target is whole or
// the copy holds its old bytes. A copy left that way is replaced by the
// next save of the file. Terminating signals wait, in every thread of the
// process, until such a write has finished or been undone.
//
// Returns true when every byte is out and durable. On failure the target is
// left as it was and `reason`, when given, receives a short explanation
// ("cannot write the file: No space left on device").
bool WriteFileSafely(const std::string& path, const FileContents& contents, std::string* reason = nullptr,
                     const SafeWriteOptions& options = {});

// Where a write in place keeps the old bytes of the file at `path` (the file
// itself, symbolic links followed), in the order tried: ".NAME.tessoral-backup"
// beside it, then, for a folder that cannot be written, HASH-NAME in
// tessoral/backups of the user's state folder ($XDG_STATE_HOME, or
// ~/.local/state), HASH naming the file's absolute path, and last
// /var/tmp/tessoral-backup-UID-HASH-NAME.
std::vector<std::string> InPlaceBackupPlaces(const std::string& path);

}  // namespace tessoral
