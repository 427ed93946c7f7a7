// SPDX-License-Identifier: GPL-3.0-or-later
// Paths, whole-file reads and whole-file writes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zrk {

// The folder part of a path: "." for a bare name, "/" for a name in the root.
std::string FolderOf(const std::string& path);

// Whether the program was given a standard input: false when descriptor 0
// is closed, or holds a socket whose other end is this very process (a
// library that starts before main opens its own socket pair on the lowest
// free descriptor, 0 when the caller closed standard input).
bool HasStandardInput();
// The name part of a path: everything after its last "/".
std::string NameOf(const std::string& path);

// Why a file could not be read.
struct FileReadError {
    std::string why;  // for a person: "it is not a regular file", "it is larger than 1 MiB", strerror
    int error = 0;    // errno of the step that failed, 0 when the file is not one to read
};

// The whole of the regular file at `path`, when it holds at most `maxBytes`
// bytes; nothing, and why in `error`, otherwise. Whatever else is at the
// path is refused without a byte read, and no time is spent on it: a FIFO
// (opened without waiting for its other end), a device such as /dev/zero, a
// folder. A file that grows beyond the limit while it is read is refused as
// well, so that the bytes read are always bounded.
std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t maxBytes, FileReadError* error);

// "16 MiB", "64 KiB", "100 bytes": a size as a limit is named in messages.
std::string SizeText(std::size_t bytes);

// What a write does with what is at the path already.
enum class AtomicWriteMode {
    // The same file with a new text: a symbolic link is followed and its
    // target replaced, the file keeps its permissions and, as far as the user
    // may give them, its owner and group (a new file gets 0666 less the
    // umask). A path that holds something other than a regular file is
    // refused, and so is a file the user may not write (one without any
    // write permission is refused to the superuser too). A file with more
    // than one name (hard links), or one in a folder the user may not write
    // to (or, with the sticky bit, may not replace another user's file in),
    // cannot be replaced: it is written over in place instead, which is not
    // atomic (see WriteFileAtomically).
    UpdateFile,
    // A new file in the place of whatever is at the path (a symbolic link
    // itself is replaced), with 0666 less the umask.
    ReplacePath,
};

// The step of a write that failed.
struct FileWriteError {
    std::string step;  // what could not be done, naming the file
    int error = 0;     // errno of that step
};

// Writes `bytes` to `path` so that the path holds either the old or the new
// bytes at any moment, also when the program dies or the disk fills: they go
// to a new temporary file beside it ("<name>.XXXXXX", made for this write
// alone), are flushed to the disk and renamed over the old file, and the
// folder is flushed so that the rename lasts. After a failure the old file is
// unchanged and the temporary is gone, except when only flushing the folder
// fails: the new bytes are then in place but may not yet be safe from a
// power cut. No other file is touched.
// Written in place (UpdateFile, see above), the room for the new bytes is
// taken first, so that a full disk still leaves the old file as it was; but
// a program that dies, or a write that fails, part way leaves a damaged file.
std::optional<FileWriteError> WriteFileAtomically(const std::string& path, std::string_view bytes,
                                                  AtomicWriteMode mode);

}  // namespace zrk
