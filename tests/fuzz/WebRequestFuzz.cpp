// SPDX-License-Identifier: GPL-3.0-or-later
// A run of web requests, any bytes: each line is one request, its fields
// (method, path, content type, cookie, origin, body, accept) separated by
// tabs.
// Every answer has a known status; without a session (a login is needed)
// nothing turns and no command is taken; the rotors it sent anywhere stop with
// every motor line off. A refused login that asked for HTML is never JSON.
#include <string>
#include <vector>

#include "CardRig.h"
#include "FuzzSupport.h"
#include "LoggerLinkFuzz.h"
#include "remote/WebApi.h"

namespace {

using zrk::fuzz::Require;

bool KnownStatus(int status) {
    for (const int s : {200, 303, 400, 401, 403, 404, 405, 409, 413, 415, 422, 429, 503})
        if (status == s) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zrk::RotorTable table = zrk::fuzz::LoggerSlots(true);
    zrk::fuzz::CardRig rig(table);
    rig.Ticks(8);
    const zrk::RotorTable before = table;

    int checks = 0;
    zrk::WebGate::Options options;
    options.loginRequired = true;
    options.checkPassword = [&checks](std::string_view p) {
        ++checks;
        return p == "pw";
    };
    options.random = [](uint8_t* bytes, size_t n) {
        for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    };
    zrk::WebGate gate(table, options);
    gate.SetPresets({{"Say \"hi\" <b>&", "JN35AA LP"}, {"Europe", "045"}});
    auto now = zrk::WebGate::Clock::time_point() + std::chrono::hours(1000);

    std::string_view rest = zrk::fuzz::AsText(data, size);
    int requests = 0;
    while (!rest.empty() && requests < 64) {
        const auto line = zrk::fuzz::SplitAt(rest, '\n');
        rest = line.tail;
        std::string_view fields[7];
        std::string_view f = line.head;
        for (auto& field : fields) {
            const auto part = zrk::fuzz::SplitAt(f, '\t');
            field = part.head;
            f = part.tail;
        }
        zrk::WebRequest r;
        r.method = fields[0];
        r.path = fields[1];
        r.contentType = fields[2];
        r.cookie = fields[3];
        r.origin = fields[4];
        r.body = fields[5];
        r.accept = fields[6];
        r.host = "127.0.0.1:8080";
        r.source = requests % 2 ? "127.0.0.1" : "::1";
        const bool sessionBefore = gate.SessionCount() > 0;
        const zrk::RotorTable beforeRequest = table;
        const zrk::WebAnswer a = gate.Handle(r, now);
        Require(KnownStatus(a.status), "a known status");
        Require(!a.passwordToCheck, "the gate checks the password itself when it has a check");
        if (a.contentType == "application/json") Require(!a.body.empty() && a.body.front() == '{', "a JSON object");
        if (r.method == "POST" && r.path == "/login" && (a.status == 401 || a.status == 429) &&
            zrk::LoginRepliesFor(r.accept) == zrk::LoginReplies::Html)
            Require(a.contentType != "application/json", "the form for a refused login that asked for HTML");
        if (!sessionBefore)
            Require(zrk::fuzz::SameCommands(table, beforeRequest), "no command without a session");
        // Azimuths of any text parse to a finite number or to nothing.
        if (const auto az = zrk::MoveBodyAzimuth(r.body)) Require(*az == *az, "a number");
        // A go-to's text is never longer than the body and holds no NUL.
        if (const auto target = zrk::GoToBodyTarget(r.body))
            Require(target->size() <= r.body.size() && target->find('\0') == std::string::npos, "a text");
        now += std::chrono::milliseconds(static_cast<unsigned char>(fields[0].empty() ? 0 : fields[0][0]) * 10);
        ++requests;
    }
    Require(checks <= requests, "one password check at most per request");
    if (checks == 0 && gate.SessionCount() == 0) Require(zrk::fuzz::SameCommands(table, before), "nothing commanded");

    rig.Ticks(40);
    rig.StopAllAndCheck();
    return 0;
}
