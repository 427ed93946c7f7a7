// SPDX-License-Identifier: GPL-3.0-or-later
#include "locator/CallBook.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "locator/Locator.h"
#include "platform/Text.h"

namespace zrk {
namespace {

[[noreturn]] void Fail(int errorNumber) {
    if (errorNumber == ENOENT) throw LibraryError("File not found", errorNumber);
    throw LibraryError("I/O error " + std::to_string(errorNumber), errorNumber);
}

// The library file, open for reading; closed on every path.
class RecordFile {
public:
    explicit RecordFile(const std::string& path) {
        // Non-blocking so that a pipe under that name cannot hang the
        // lookup; it is refused below.
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0) Fail(errno);
    }
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;
    ~RecordFile() {
        if (fd_ >= 0) ::close(fd_);
    }

    // Whole records in the file; bytes after the last one do not count.
    std::uint64_t RecordCount() const {
        struct stat info {};
        if (::fstat(fd_, &info) != 0) Fail(errno);
        // Some file systems give a directory a size of a few bytes or none,
        // which would pass for an empty library.
        if (S_ISDIR(info.st_mode)) Fail(EISDIR);
        if (!S_ISREG(info.st_mode)) Fail(EINVAL);
        return static_cast<std::uint64_t>(info.st_size) / kLibraryRecordSize;
    }

    // Record number 1 to N.
    void Read(std::uint64_t number, unsigned char (&record)[kLibraryRecordSize]) const {
        const auto offset = static_cast<off_t>((number - 1) * kLibraryRecordSize);
        std::size_t done = 0;
        while (done < kLibraryRecordSize) {
            const ssize_t got = ::pread(fd_, record + done, kLibraryRecordSize - done,
                                        offset + static_cast<off_t>(done));
            if (got < 0) {
                if (errno == EINTR) continue;
                Fail(errno);
            }
            // The file got shorter than its size said.
            if (got == 0) Fail(EIO);
            done += static_cast<std::size_t>(got);
        }
    }

    void Close() {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) Fail(errno);
    }

private:
    int fd_ = -1;
};

// Length-prefixed byte strings: unsigned bytes over the shorter length, then
// the shorter string first. Negative, zero or positive like memcmp.
int CompareCall(const unsigned char (&record)[kLibraryRecordSize], const std::string& key) {
    const std::size_t recordLength = record[kOffsetCallLength];
    // Bytes past the call field are never compared: the key has seven.
    const std::size_t common = std::min(recordLength, key.size());
    const int bytes = std::memcmp(record + kOffsetCall, key.data(), common);
    if (bytes != 0) return bytes;
    if (recordLength == key.size()) return 0;
    return recordLength < key.size() ? -1 : 1;
}

}  // namespace

std::string LookupCall(std::string_view typed, const std::string& path, LookupCounters* counters) {
    const std::string key = NormalizeCall(UpperCase(typed));
    RecordFile file(path);
    const std::uint64_t count = file.RecordCount();
    std::string result(kNoLocator);

    unsigned char record[kLibraryRecordSize];
    std::uint64_t low = 0;
    std::uint64_t high = count + 1;
    std::uint64_t mid = (low + high) / 2;
    while (low < mid && mid < high) {
        file.Read(mid, record);
        if (counters) ++counters->recordReads;
        const int order = CompareCall(record, key);
        if (order == 0) {
            if (record[kOffsetLocator] != ' ') {
                const std::size_t length = std::min<std::size_t>(record[kOffsetLocatorLength], kLocatorChars);
                result.assign(reinterpret_cast<const char*>(record + kOffsetLocator), length);
            }
            break;
        }
        if (order > 0) {
            high = mid;
            mid = (low + high) / 2;
        } else {
            low = mid;
            mid = (low + high) / 2 + (low + high) % 2;
        }
    }
    file.Close();
    return result;
}

}  // namespace zrk
