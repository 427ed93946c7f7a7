// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/MqttPassword.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace zrk {
namespace {

std::string Errno() { return std::strerror(errno); }

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::string MqttPasswordFile(const std::string& settingsFile) {
    return (std::filesystem::path(settingsFile).parent_path() / "mqtt-password").string();
}

bool SaveMqttPassword(std::string_view password, const std::string& file, std::string* error) {
    const std::string temporary = file + ".new";
    ::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (error) *error = "cannot write " + temporary + ": " + Errno();
        return false;
    }
    // Whatever the umask: the user alone.
    bool ok = ::fchmod(fd, 0600) == 0 && WriteAll(fd, password) && WriteAll(fd, "\n") && ::fsync(fd) == 0;
    const std::string why = ok ? std::string() : Errno();
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temporary.c_str(), file.c_str()) == 0) return true;
    if (error) *error = "cannot write " + file + ": " + (why.empty() ? Errno() : why);
    ::unlink(temporary.c_str());
    return false;
}

MqttPasswordRead LoadMqttPassword(const std::string& file) {
    MqttPasswordRead r;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno != ENOENT) r.problem = "the password file " + file + " cannot be read: " + Errno();
        return r;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        r.problem = "the password file " + file + " is not a plain file";
    } else if ((st.st_mode & 077) != 0 || st.st_uid != ::geteuid()) {
        r.problem = "the password file " + file +
                    " is not the user's alone (it must have mode 0600); it is not used. "
                    "Set the password again with: zerodida --set-mqtt-password";
    } else if (static_cast<std::size_t>(st.st_size) > kMaxMqttPasswordBytes + 2) {
        r.problem = "the password file " + file + " is too long";
    }
    if (!r.problem.empty()) {
        ::close(fd);
        return r;
    }
    std::string text(kMaxMqttPasswordBytes + 3, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            r.problem = "the password file " + file + " cannot be read: " + Errno();
            ::close(fd);
            return r;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    text.resize(got);
    // One line: its end is not part of the password.
    if (const std::size_t end = text.find('\n'); end != std::string::npos) text.resize(end);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.size() > kMaxMqttPasswordBytes) {
        r.problem = "the password file " + file + " is too long";
        return r;
    }
    r.password = std::move(text);
    return r;
}

}  // namespace zrk
