// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/ControllerPort.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <QSocketNotifier>

#include "remote/ControllerEmulation.h"

namespace zrk {
namespace {

std::string SystemError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

constexpr const char* kLinkFolder = "zrk-rotator";
constexpr const char* kLinkName = "controller";
constexpr const char* kFreshLinkName = "controller.new";

// The target of the link `name` in the folder `dir`, empty when there is none.
std::string LinkTarget(int dir, const char* name) {
    std::array<char, 256> target{};
    const ssize_t n = ::readlinkat(dir, name, target.data(), target.size() - 1);
    return n > 0 ? std::string(target.data(), static_cast<size_t>(n)) : std::string();
}

}  // namespace

ControllerPort::ControllerPort(RotorTable& table, const LinkSettings& links, std::string runtimeFolder,
                               QObject* parent)
    : QObject(parent), table_(table), links_(links), runtimeFolder_(std::move(runtimeFolder)) {}

ControllerPort::~ControllerPort() { Stop(); }

bool ControllerPort::Start(QString* error) {
    Stop();
    if (links_.ControllerEmulation == EmulatedController::Off) return true;
    const int slot = links_.ControllerEmulationRotor;
    const std::string word(EmulatedControllerWord(links_.ControllerEmulation));
    if (slot < 1 || slot > kSlotCount) {
        if (error)
            *error = QStringLiteral("Controller emulation %1: ControllerEmulationRotor=%2 is no rotor slot (1 to 4).")
                         .arg(QString::fromStdString(word))
                         .arg(slot);
        return false;
    }
    std::string problem;
    if (!Open(problem)) {
        if (error) *error = QStringLiteral("Controller emulation %1: %2.").arg(QString::fromStdString(word), QString::fromStdString(problem));
        Stop();
        return false;
    }
    session_ = std::make_unique<LineSession>(ControllerSession(table_, links_.ControllerEmulation, slot));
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

    if (runtimeFolder_.empty()) {
        std::fprintf(stderr, "zerodida: controller emulation: no runtime folder, so no link to %s\n", device_.c_str());
        return true;
    }
    std::string linkError;
    if (!MakeLink(linkError))
        std::fprintf(stderr, "zerodida: controller emulation: no link to %s: %s\n", device_.c_str(), linkError.c_str());
    return true;
}

bool ControllerPort::MakeLink(std::string& error) {
    const int runtime = ::open(runtimeFolder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (runtime < 0) {
        error = SystemError(runtimeFolder_.c_str());
        return false;
    }
    const std::string folder = runtimeFolder_ + "/" + kLinkFolder;
    if (::mkdirat(runtime, kLinkFolder, 0700) != 0 && errno != EEXIST) {
        error = SystemError(folder.c_str());
        ::close(runtime);
        return false;
    }
    // Opened without following a link, then checked: a folder of the
    // running user's that nobody else can enter. Everything after goes
    // through this handle, so a folder put in its place later is not used.
    const int dir = ::openat(runtime, kLinkFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(runtime);
    if (dir < 0) {
        error = SystemError(folder.c_str());
        return false;
    }
    struct stat st {};
    if (::fstat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        error = folder + " is not a folder of this user's that only this user can enter";
        ::close(dir);
        return false;
    }
    // Another copy of the program (with other settings) that serves its own
    // terminal keeps its link; one whose terminal has gone left it behind.
    if (const std::string other = LinkTarget(dir, kLinkName); !other.empty() && other != device_) {
        struct stat target {};
        if (::stat(other.c_str(), &target) == 0 && S_ISCHR(target.st_mode)) {
            error = folder + "/" + kLinkName + " belongs to another copy of the program, which serves " + other;
            ::close(dir);
            return false;
        }
    }
    // Made under another name and renamed over the old link, so that a
    // program that opens the link never finds it missing.
    ::unlinkat(dir, kFreshLinkName, 0);
    if (::symlinkat(device_.c_str(), dir, kFreshLinkName) != 0 ||
        ::renameat(dir, kFreshLinkName, dir, kLinkName) != 0) {
        error = SystemError((folder + "/" + kLinkName).c_str());
        ::unlinkat(dir, kFreshLinkName, 0);
        ::close(dir);
        return false;
    }
    linkFolder_ = dir;
    link_ = folder + "/" + kLinkName;
    return true;
}

void ControllerPort::Stop() {
    delete readable_;
    readable_ = nullptr;
    session_.reset();
    // Removed only while it is still this terminal's: a later copy of the
    // program may have pointed it at its own.
    if (linkFolder_ >= 0) {
        if (LinkTarget(linkFolder_, kLinkName) == device_) ::unlinkat(linkFolder_, kLinkName, 0);
        ::close(linkFolder_);
        linkFolder_ = -1;
    }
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
