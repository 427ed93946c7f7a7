// SPDX-License-Identifier: GPL-3.0-or-later
// A Yaesu GS-232A rotator controller on a pseudo-terminal, for tests.
//
//   gs232a_sim LINK [AZIMUTH [DEG_PER_SEC]]
//
// Opens a pseudo-terminal, points the symbolic link LINK at its device (so
// that a restarted simulator is found under the same name, as a udev link
// finds a re-plugged adapter) and prints "ready DEVICE". The rotator starts
// at AZIMUTH (default 100) and elevation 0 and turns at DEG_PER_SEC (default
// 30) towards its targets. Commands end with a carriage return:
//   C2         reply "+0aaa+0eee": azimuth and elevation
//   C          reply "+0aaa": azimuth
//   Waaa eee   turn to azimuth aaa and elevation eee
//   Maaa       turn to azimuth aaa
//   S          stop both axes
// Anything else is answered with "?>". Replies end with CR LF. Each command
// and the position it leaves are traced on standard output.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr double kMaxAzimuth = 450.0;
constexpr double kMaxElevation = 180.0;

struct Axis {
    double position = 0.0;
    double target = 0.0;
    void Advance(double step) {
        if (std::fabs(target - position) <= step) position = target;
        else position += target > position ? step : -step;
    }
};

double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool ParseNumber(const std::string& text, double max, double& out) {
    if (text.empty() || text.size() > 3) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    out = std::atoi(text.c_str());
    return out <= max;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: gs232a_sim LINK [AZIMUTH [DEG_PER_SEC]]\n");
        return 2;
    }
    const std::string link = argv[1];
    Axis az, el;
    az.position = az.target = argc > 2 ? std::atof(argv[2]) : 100.0;
    const double speed = argc > 3 ? std::atof(argv[3]) : 30.0;

    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("gs232a_sim: pseudo-terminal");
        return 1;
    }
    const std::string device = ptsname(master);
    // Held open so that the terminal stays up while the program under test
    // closes and reopens it.
    const int keepOpen = open(device.c_str(), O_RDWR | O_NOCTTY);
    termios raw{};
    tcgetattr(keepOpen, &raw);
    cfmakeraw(&raw);
    tcsetattr(keepOpen, TCSANOW, &raw);

    const std::string temporary = link + ".new";
    unlink(temporary.c_str());
    if (symlink(device.c_str(), temporary.c_str()) != 0 || rename(temporary.c_str(), link.c_str()) != 0) {
        std::perror("gs232a_sim: link");
        return 1;
    }
    std::printf("ready %s\n", device.c_str());
    std::fflush(stdout);

    std::string line;
    double last = Now();
    for (;;) {
        pollfd p{master, POLLIN, 0};
        poll(&p, 1, 20);
        const double now = Now();
        az.Advance(speed * (now - last));
        el.Advance(speed * (now - last));
        last = now;
        if (!(p.revents & POLLIN)) continue;
        char buffer[256];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) continue;
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buffer[i];
            if (c == '\n') continue;
            if (c != '\r') {
                if (line.size() < 64) line += c;
                continue;
            }
            char reply[64] = "";
            double a = 0, e = 0;
            if (line == "C2") {
                std::snprintf(reply, sizeof reply, "+0%03d+0%03d\r\n", int(std::lround(az.position)),
                              int(std::lround(el.position)));
            } else if (line == "C") {
                std::snprintf(reply, sizeof reply, "+0%03d\r\n", int(std::lround(az.position)));
            } else if (line.size() == 8 && line[0] == 'W' && line[4] == ' ' &&
                       ParseNumber(line.substr(1, 3), kMaxAzimuth, a) &&
                       ParseNumber(line.substr(5, 3), kMaxElevation, e)) {
                az.target = a;
                el.target = e;
            } else if (line.size() == 4 && line[0] == 'M' && ParseNumber(line.substr(1, 3), kMaxAzimuth, a)) {
                az.target = a;
            } else if (line == "S") {
                az.target = az.position;
                el.target = el.position;
            } else {
                std::snprintf(reply, sizeof reply, "?>\r\n");
            }
            if (reply[0] != '\0') {
                const ssize_t written = write(master, reply, std::strlen(reply));
                (void)written;
            }
            if (line != "C2" && line != "C") {
                std::printf("command %s position %.1f %.1f\n", line.c_str(), az.position, el.position);
                std::fflush(stdout);
            }
            line.clear();
        }
    }
}
