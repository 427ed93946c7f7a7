// SPDX-License-Identifier: GPL-3.0-or-later
// The limit of a round trip over loopback, for rotctl_benchmark: a server on
// 127.0.0.1 that writes back whatever a connection sends, one thread per
// connection and one read and one write per request, as rotctld serves.
// Prints its port on the first line of its output, then serves until its
// standard input closes or the seconds given (600 unless said) are up.
//
//   loopback_echo [seconds]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

void Serve(int fd) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        if (::send(fd, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n) break;
    }
    ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener, 128) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
        std::perror("loopback_echo");
        return 1;
    }
    std::printf("%d\n", ntohs(a.sin_port));
    std::fflush(stdout);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p[2] = {{listener, POLLIN, 0}, {0, POLLIN, 0}};
        if (::poll(p, 2, 200) < 0) break;
        if ((p[1].revents & (POLLIN | POLLHUP)) != 0) {
            char c;
            if (::read(0, &c, 1) <= 0) break;  // the benchmark is done
        }
        if ((p[0].revents & POLLIN) == 0) continue;
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::thread(Serve, fd).detach();
    }
    ::close(listener);
    return 0;
}
