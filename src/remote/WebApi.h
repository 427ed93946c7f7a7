// SPDX-License-Identifier: GPL-3.0-or-later
// The web page's requests, in plain C++: which requests need a login, the
// login itself (sessions, failed logins slowed down per source, one budget
// of password checks for every source together), the host a request must
// name where no login is needed, and the JSON API over the rotor table.
// Qt's HTTP server reads the requests off the network (WebServer.h) and
// hands each one to WebGate::Handle; everything that decides what a request
// may do lies here, where the tests and the fuzz target reach it without a
// network.
//
// Every move goes through the steering facade (control/Steering.h), as
// every other way of steering does.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/Presets.h"
#include "control/RotorTable.h"
#include "remote/ListenAddress.h"

namespace zrk {

class StationBoard;

struct WebRequest {
    std::string_view method;  // "GET", "POST", ...
    std::string_view path;    // without the query
    std::string_view body;
    std::string_view contentType;
    std::string_view cookie;  // the Cookie header, as sent
    std::string_view origin;  // the Origin header, empty when none
    std::string_view host;    // the Host header
    std::string_view accept;  // the Accept header, empty when none
    std::string source;       // the client's address, as text
};

struct WebAnswer {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // A login whose password is still to be checked: the caller checks it
    // (off the event loop, it is slow on purpose) and gives the outcome to
    // WebGate::FinishLogin, whose answer is the one to send.
    std::optional<std::string> passwordToCheck;
    // Where that check goes among others still waiting, the highest first:
    // 2 for a login with a session or from a source that logged in lately,
    // 1 for one from a source that has not failed, 0 for the rest.
    int checkPriority = 0;
};

// The longest body the web page takes; anything longer is refused unread.
constexpr std::size_t kMaxWebBodyBytes = 4096;

// The value of cookie `name` in a Cookie header, nothing when not there.
std::optional<std::string_view> CookieValue(std::string_view header, std::string_view name);
// The value of field `name` in an application/x-www-form-urlencoded body,
// decoded; nothing when not there or not well formed.
std::optional<std::string> FormField(std::string_view body, std::string_view name);
// The azimuth of a move's body: exactly {"azimuth": number}, blanks
// allowed between the parts; nothing for anything else.
std::optional<double> MoveBodyAzimuth(std::string_view body);
// The text of a go-to's body: exactly {"target": string}, blanks allowed
// between the parts, the string's JSON escapes decoded; nothing for
// anything else (a string holding a NUL included).
std::optional<std::string> GoToBodyTarget(std::string_view body);
// Whether `path` is one of a route's paths: the rotor number it names (0
// when the route names none), nothing when it is not. In `pattern`,
// "{rotor}" stands for a rotor number (one digit, 1 to 4) and a "*" at the
// end for any rest, none included.
std::optional<int> RoutePathMatch(std::string_view pattern, std::string_view path);
// `text` as a JSON string, quotes included. Markup characters (<, >, &)
// are escaped too, so that no answer holds a tag of its own whatever a
// browser takes it for.
std::string JsonString(std::string_view text);
// The JSON string at the front of `s` (its opening quote there), decoded
// and taken off `s`; nothing when it is not a well-formed string of UTF-8
// without a NUL (which would cut the text short) or a lone half of a pair.
std::optional<std::string> TakeJsonString(std::string_view& s);

// How the answers to a login are written, from its Accept header. The login
// form's script asks for JSON (Json: every refusal as {"error",…}); a
// browser's own post of the form, without script, asks for HTML (Html: every
// refusal is the form again, saying why and how long to wait); anything else
// (no Accept, "*/*") gets the form on a wrong password and JSON on a wait.
enum class LoginReplies { Usual, Json, Html };
LoginReplies LoginRepliesFor(std::string_view accept);

// Whether `host`, a Host header, names this computer by a name no one else
// can point at it: a loopback address (127.0.0.0/8, [::1]), "localhost" or
// `listening`, the address the page is served on; each with or without a
// port. A DNS name is not one: whoever runs its DNS can make it name this
// computer for a browser (DNS rebinding), and the browser then takes the
// page's answers for that site's own.
bool HostIsOwn(std::string_view host, const std::optional<IpAddress>& listening);

// The state of every slot as the API shows it (GET /api/rotors).
std::string RotorsJson(RotorTable& table);
// The presets as the API shows them (GET /api/presets):
// {"presets":[{"name":…,"target":…},…]}, in the Presets menu's order.
std::string PresetsJson(const std::vector<Preset>& presets);

class WebGate {
public:
    using Clock = std::chrono::steady_clock;
    // The name of the session cookie.
    static constexpr std::string_view kSessionCookie = "zrk_session";
    // How long a session lasts after the login.
    static constexpr std::chrono::hours kSessionLife{12};
    // Sessions held at once; a new login beyond that ends the oldest.
    static constexpr std::size_t kMaxSessions = 64;
    // Sources whose failed logins are remembered at once.
    static constexpr std::size_t kMaxSources = 4096;
    // The wait after the first failed login from a source; it doubles with
    // each further failure, up to kLongestWait.
    static constexpr std::chrono::milliseconds kFirstWait{1000};
    static constexpr std::chrono::milliseconds kLongestWait{60000};
    // Password checks, for every source together: kCheckBurst at once, then
    // one every kCheckInterval, and no more than kCheckBurst under way; a
    // login beyond that is answered 429 unchecked. So that a flood of
    // guesses leaves room for the operator's own login, a source that has
    // failed before gets a check only while kCheckReserve of them are left
    // for the others, and one that has not failed only while kKnownReserve
    // are left for a login with a session, or from a source that logged in
    // within kSessionLife (the known ones, which may take them all).
    static constexpr std::chrono::milliseconds kCheckInterval{250};
    static constexpr int kCheckBurst = 8;
    static constexpr int kCheckReserve = 4;
    static constexpr int kKnownReserve = 2;

    struct Options {
        bool loginRequired = true;
        bool tls = false;
        // Whether `password` is the one set; called at most once per try.
        // When not set, Handle leaves the check to its caller
        // (WebAnswer::passwordToCheck).
        std::function<bool(std::string_view password)> checkPassword;
        // Where no login is required: the address the page is served on,
        // which a request may name as its host beside the loopback names
        // (HostIsOwn), and the page's own address as a person opens it
        // ("http://127.0.0.1:8080/"), named in the answer to a request that
        // names another host.
        std::optional<IpAddress> listenAddress;
        std::string pageAddress;
        // The HTML of the page and of the login form.
        std::string page;
        std::string loginForm;
        // Fills `bytes` with random bytes; the system's when not set.
        std::function<void(uint8_t* bytes, std::size_t size)> random;
        // The other copies on the station bus (GET /api/stations, POST
        // /api/stations/command); none when the program follows none.
        StationBoard* stations = nullptr;
    };

    WebGate(RotorTable& table, Options options);

    WebAnswer Handle(const WebRequest& request, Clock::time_point now);
    // The answer to a login from `source` whose password was checked,
    // written as `replies` says (LoginRepliesFor the login's Accept header).
    WebAnswer FinishLogin(const std::string& source, bool passwordRight, Clock::time_point now,
                          LoginReplies replies = LoginReplies::Usual);
    // Whether a WebSocket upgrade with these headers may be taken: an Origin
    // that names the host the page was fetched from, and a session where a
    // login is required, a host of this computer's own (HostIsOwn) where
    // none is.
    bool MayOpenSocket(std::string_view origin, std::string_view host, std::string_view cookie,
                       Clock::time_point now) {
        return !RefuseSocket(origin, host, cookie, now);
    }
    // The answer (403, saying why) to an upgrade that may not be taken;
    // nothing for one that may.
    std::optional<WebAnswer> RefuseSocket(std::string_view origin, std::string_view host, std::string_view cookie,
                                          Clock::time_point now);

    // The presets GET /api/presets answers with; none until set.
    void SetPresets(const std::vector<Preset>& presets) { presetsJson_ = PresetsJson(presets); }

    bool LoginRequired() const { return options_.loginRequired; }
    std::size_t SessionCount() const { return sessions_.size(); }

private:
    struct Source {
        int failures = 0;
        Clock::time_point nextTry{};
        bool checking = false;  // a password of its own is being checked
    };
    enum class Access;
    struct Route;
    // What a route's handler is given: the request, the rotor its path
    // names (0 for none), the time.
    struct Call {
        const WebRequest& request;
        int rotor;
        Clock::time_point now;
    };
    static std::span<const Route> Routes();

    bool LoggedIn(std::string_view cookie, Clock::time_point now);
    bool SameOrigin(std::string_view origin, std::string_view host) const;
    bool HostAllowed(std::string_view host) const;
    std::string WrongHostMessage(std::string_view host) const;
    // Takes a password check from the budget, when there is one for a login
    // of `priority` (as WebAnswer::checkPriority); otherwise false and the
    // wait in `retryAfter`.
    bool TakeCheck(int priority, Clock::time_point now, std::chrono::seconds* retryAfter);
    std::map<std::string, struct Source, std::less<>>::iterator SourceEntry(const std::string& source,
                                                                         Clock::time_point now);
    std::optional<WebAnswer> RefuseCommand(const Call& call, bool withBody) const;
    // A login refused with `status` (401 or 429): the reason for a person,
    // the wait before the next try, in the form or as JSON (`error` its word)
    // as `replies` asks.
    WebAnswer RefuseLogin(int status, std::string_view error, std::string_view reason, std::chrono::seconds wait,
                          LoginReplies replies) const;

    // The routes' handlers.
    WebAnswer LoginForm(const Call& call);
    WebAnswer Login(const Call& call);
    WebAnswer Logout(const Call& call);
    WebAnswer Page(const Call& call);
    WebAnswer Rotors(const Call& call);
    WebAnswer PresetList(const Call& call);
    WebAnswer MoveRotor(const Call& call);
    WebAnswer GoToRotor(const Call& call);
    WebAnswer StopRotor(const Call& call);
    WebAnswer NoSuchApiPath(const Call& call);
    WebAnswer OtherStations(const Call& call);
    WebAnswer CommandOtherStation(const Call& call);
    // The move of `slot` to `azimuth` through the move rules; `extra` is
    // added to the answer's fields.
    WebAnswer MoveTo(int slot, int azimuth, const std::string& extra);
    std::string NewToken();

    RotorTable& table_;
    Options options_;
    std::map<std::string, Clock::time_point, std::less<>> sessions_;  // token -> end
    std::map<std::string, Source, std::less<>> sources_;
    // Sources that logged in, by the time of their last login; at most
    // kMaxSessions of them.
    std::map<std::string, Clock::time_point, std::less<>> loggedInFrom_;
    // When the budget of password checks is whole again; checks handed to
    // the caller and not yet finished.
    Clock::time_point checksWhole_{};
    int pendingChecks_ = 0;
    std::string presetsJson_ = PresetsJson({});
};

}  // namespace zrk
