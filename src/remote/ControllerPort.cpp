// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/ControllerPort.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QSocketNotifier>

#include "remote/ControllerEmulation.h"

namespace zrk {
namespace {

std::string SystemError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The link's target, empty when there is no link.
std::string LinkTarget(const std::string& link) {
    std::array<char, 256> target{};
    const ssize_t n = ::readlink(link.c_str(), target.data(), target.size() - 1);
    return n > 0 ? std::string(target.data(), static_cast<size_t>(n)) : std::string();
}

}  // namespace

ControllerPort::ControllerPort(RotorTable& table, QObject* parent) : QObject(parent), table_(table) {}

ControllerPort::~ControllerPort() { Stop(); }

std::string ControllerPort::LinkPathFor() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/') return {};
    return std::string(runtime) + "/zrk-rotator/controller";
}

bool ControllerPort::Start() {
    Stop();
    if (table_.ControllerEmulation == EmulatedController::Off) return true;
    const int slot = table_.ControllerEmulationRotor;
    const std::string word(EmulatedControllerWord(table_.ControllerEmulation));
    if (slot < 1 || slot > kSlotCount) {
        std::fprintf(stderr, "zerodida: controller emulation %s: ControllerEmulationRotor=%d is no rotor slot (1 to 4)\n",
                     word.c_str(), slot);
        return false;
    }
    std::string error;
    if (!Open(error)) {
        std::fprintf(stderr, "zerodida: controller emulation %s: %s\n", word.c_str(), error.c_str());
        Stop();
        return false;
    }
    session_ = std::make_unique<ControllerSession>(table_, table_.ControllerEmulation, slot);
    readable_ = new QSocketNotifier(controllerSide_, QSocketNotifier::Read, this);
    connect(readable_, &QSocketNotifier::activated, this, &ControllerPort::Receive);

    std::fprintf(stderr, "zerodida: controller emulation %s for rotor %d on %s%s%s%s\n", word.c_str(), slot,
                 device_.c_str(), link_.empty() ? "" : " (", link_.c_str(), link_.empty() ? "" : ")");
    if (!table_.Slot(slot).Enabled)
        std::fprintf(stderr, "zerodida: controller emulation: rotor %d is not in use; its commands are refused\n",
                     slot);
    std::fflush(stderr);
    return true;
}

bool ControllerPort::Open(std::string& error) {
    controllerSide_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (controllerSide_ < 0 || ::grantpt(controllerSide_) != 0 || ::unlockpt(controllerSide_) != 0) {
        error = SystemError("no pseudo-terminal");
        return false;
    }
    const char* name = ::ptsname(controllerSide_);
    if (name == nullptr) {
        error = SystemError("no pseudo-terminal name");
        return false;
    }
    device_ = name;
    // Held open: without it the terminal hangs up whenever the program on
    // the other side closes it, and a hung-up terminal is readable for ever.
    programSide_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (programSide_ < 0) {
        error = SystemError(device_.c_str());
        return false;
    }
    // Raw bytes until the program on the other side sets the line up: no
    // echo, no line editing, no CR to LF translation.
    termios raw{};
    if (::tcgetattr(programSide_, &raw) == 0) {
        ::cfmakeraw(&raw);
        ::tcsetattr(programSide_, TCSANOW, &raw);
    }

    const std::string link = LinkPathFor();
    if (link.empty()) {
        std::fprintf(stderr, "zerodida: controller emulation: no XDG_RUNTIME_DIR, so no link to %s\n",
                     device_.c_str());
        return true;
    }
    const std::string folder = link.substr(0, link.rfind('/'));
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "zerodida: controller emulation: %s\n", SystemError(folder.c_str()).c_str());
        return true;
    }
    // Made under another name and renamed over the old link, so that a
    // program that opens the link never finds it missing.
    const std::string fresh = link + ".new";
    ::unlink(fresh.c_str());
    if (::symlink(device_.c_str(), fresh.c_str()) != 0 || ::rename(fresh.c_str(), link.c_str()) != 0) {
        std::fprintf(stderr, "zerodida: controller emulation: %s\n", SystemError(link.c_str()).c_str());
        ::unlink(fresh.c_str());
        return true;
    }
    link_ = link;
    return true;
}

void ControllerPort::Stop() {
    delete readable_;
    readable_ = nullptr;
    session_.reset();
    if (!link_.empty() && LinkTarget(link_) == device_) ::unlink(link_.c_str());
    link_.clear();
    for (int* fd : {&programSide_, &controllerSide_}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    device_.clear();
}

void ControllerPort::Receive() {
    std::array<char, kReadChunkBytes> chunk;
    const ssize_t n = ::read(controllerSide_, chunk.data(), chunk.size());
    if (n <= 0) return;
    reply_.clear();
    session_->Feed(std::string_view(chunk.data(), static_cast<size_t>(n)), reply_);
    if (reply_.empty()) return;
    const ssize_t written = ::write(controllerSide_, reply_.data(), reply_.size());
    (void)written;  // what the terminal will not take is dropped
}

}  // namespace zrk
