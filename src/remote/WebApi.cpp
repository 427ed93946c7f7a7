// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/WebApi.h"

#include <sys/random.h>

#include <algorithm>
#include <span>
#include <charconv>
#include <cmath>
#include <cstdio>

#include <filesystem>
#include <system_error>

#include "config/CalibrationAssistant.h"
#include "control/MoveRules.h"
#include "control/RotorControl.h"
#include "control/Steering.h"
#include "locator/CallBook.h"
#include "locator/GoToEntry.h"
#include "platform/NumberGrammars.h"
#include "platform/Text.h"
#include "remote/MqttStations.h"
#include "remote/RotctlProtocol.h"

namespace zrk {
namespace {

// The blanks JSON allows between its tokens (no vertical tab or form feed),
// taken around the parts of headers too.
constexpr std::string_view kJsonBlanks = " \t\r\n";

// Percent-decoding of a form value ('+' for a blank); nothing when a '%'
// is not followed by two hex digits.
std::optional<std::string> FormDecode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            if (i + 2 >= s.size()) return std::nullopt;
            const int hi = HexDigitValue(s[i + 1]), lo = HexDigitValue(s[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// The media type of a Content-Type header, without its parameters, in
// lower case.
std::string MediaType(std::string_view contentType) {
    const std::size_t semicolon = contentType.find(';');
    return LowerCase(Trim(contentType.substr(0, semicolon), kJsonBlanks));
}

// The body must already be JSON text; strings from outside go through JsonString first.
WebAnswer Json(int status, std::string body) {
    WebAnswer a;
    a.status = status;
    a.body = std::move(body);
    return a;
}

// An answer that says what went wrong: `error` a word a client can test,
// `message` a sentence for a person.
WebAnswer Error(int status, std::string_view error, std::string_view message) {
    // The messages are escaped too, since some hold quotes themselves, such as the one that shows
    // the body a move must have.
    return Json(status, "{\"error\":" + JsonString(error) + ",\"message\":" + JsonString(message) + "}");
}

// Where the login form says why the last login was refused.
constexpr std::string_view kLoginMessageMark = "<!--message-->";

WebAnswer Html(int status, std::string body) {
    WebAnswer a;
    a.status = status;
    a.contentType = "text/html; charset=utf-8";
    a.body = std::move(body);
    return a;
}

// Whether `slot` turns the elevation of another enabled slot's antenna.
bool TurnsElevation(const RotorTable& table, int slot) {
    for (int other = 1; other <= kSlotCount; ++other)
        if (other != slot && table.Slot(other).Enabled && ElevationPartner(table, other) == slot) return true;
    return false;
}

std::string SlotJson(RotorTable& table, int slot) {
    const RotorSlot& s = table.Slot(slot);
    std::string json = "{\"rotor\":" + std::to_string(slot) + ",\"name\":" + JsonString(s.Name);
    json += ",\"enabled\":";
    json += s.Enabled ? "true" : "false";
    if (s.Enabled) {
        const bool turning = Turning(s);
        json += ",\"heading\":" + std::to_string(HeadingOf(table, slot).value_or(0));
        json += ",\"target\":" + (turning ? std::to_string(s.MoveAzimuth) : std::string("null"));
        json += ",\"turning\":";
        json += turning ? "true" : "false";
        json += ",\"range\":" + std::to_string(s.RotationRange);
        json += ",\"centerSouth\":";
        json += s.CenterSouth ? "true" : "false";
        json += ",\"locked\":";
        json += s.Lock ? "true" : "false";
        json += ",\"stalled\":";
        json += TravelOf(table, slot).stalled ? "true" : "false";
        // Hamlib's status flags, as rotctl's \get_status gives them; an
        // elevation rotor's in the elevation's names.
        json += ",\"status\":[";
        const bool elevation = TurnsElevation(table, slot);
        const auto flags = RotctlStatusFlags(table, elevation ? 0 : slot, elevation ? slot : 0);
        for (std::size_t i = 0; i < flags.size(); ++i) json += (i > 0 ? "," : "") + JsonString(flags[i]);
        json += "]";
        // What the page draws: an elevation slot as a quarter dial, an
        // azimuth slot with its elevation beside it.
        json += ",\"axis\":";
        json += CalibratesElevation(s) ? "\"elevation\"" : "\"azimuth\"";
        const int partner = ElevationPartner(table, slot);
        json += ",\"elevationRotor\":" + (partner != 0 ? std::to_string(partner) : std::string("null"));
    }
    json += ",\"commands\":" + std::to_string(s.Commands) + "}";
    return json;
}

// A Host header as an answer shows it: its start only, no control character.
std::string ShownHost(std::string_view host) { return Printable(CutBetweenCharacters(host, 100)); }

std::string HtmlText(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// The page for a browser that opened the page by a name other than this
// computer's own, where no login is needed.
std::string WrongHostPage(std::string_view host, const std::string& pageAddress) {
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<title>ZRK Rotator: open the page by its own address</title></head>\n"
        "<body style=\"font-family: sans-serif; max-width: 40em; margin: 2em auto; padding: 0 1em\">\n"
        "<h1>Open the page by the program's own address</h1>\n"
        "<p>This page was opened as <b>" +
        HtmlText(ShownHost(host)) +
        "</b>. ZRK Rotator shows its page without a password only under the address of this computer "
        "itself, so that a web site whose name is made to point at this computer cannot turn your "
        "rotators.</p>\n<p>";
    if (pageAddress.empty()) {
        page += "Open it by the address the program names when it starts (\"the web page is served on …\").";
    } else {
        page += "Open <a href=\"" + HtmlText(pageAddress) + "\">" + HtmlText(pageAddress) + "</a> instead.";
    }
    return page + "</p>\n</body></html>\n";
}

// Digits of a port, or none at all (a Host header may end in a bare ':').
bool PortDigits(std::string_view port) {
    return port.size() <= 5 && std::all_of(port.begin(), port.end(), [](char c) { return IsDigit(c); });
}

}  // namespace

LoginReplies LoginRepliesFor(std::string_view accept) {
    bool json = false, html = false;
    while (!accept.empty()) {
        const std::size_t comma = accept.find(',');
        const std::string type = MediaType(accept.substr(0, comma));
        accept = comma == std::string_view::npos ? std::string_view() : accept.substr(comma + 1);
        json = json || type == "application/json";
        html = html || type == "text/html";
    }
    return html ? LoginReplies::Html : json ? LoginReplies::Json : LoginReplies::Usual;
}

bool HostIsOwn(std::string_view host, const std::optional<IpAddress>& listening) {
    host = Trim(host, " \t");
    std::string_view name = host;
    std::string_view rest;
    if (host.starts_with('[')) {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos) return false;
        name = host.substr(1, close - 1);
        // Brackets hold an IPv6 address only.
        if (name.find(':') == std::string_view::npos) return false;
        rest = host.substr(close + 1);
    } else if (const std::size_t colon = host.find(':'); colon != std::string_view::npos) {
        name = host.substr(0, colon);
        rest = host.substr(colon);
    }
    if (!rest.empty() && (rest.front() != ':' || !PortDigits(rest.substr(1)))) return false;
    if (name.empty() || name.find_first_of(" \t[]") != std::string_view::npos) return false;
    if (EqualsNoCase(name, "localhost")) return true;
    const std::optional<IpAddress> address = ReadIpAddress(name);
    return address && (address->IsLoopback() || (listening && *address == *listening));
}

std::optional<std::string_view> CookieValue(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        const std::size_t semicolon = header.find(';');
        const std::string_view pair = Trim(header.substr(0, semicolon), kJsonBlanks);
        header = semicolon == std::string_view::npos ? std::string_view() : header.substr(semicolon + 1);
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos) continue;
        if (Trim(pair.substr(0, equals), kJsonBlanks) == name) return Trim(pair.substr(equals + 1), kJsonBlanks);
    }
    return std::nullopt;
}

// Names are decoded before they are compared, so an encoded name matches too. The first match
// decides: a value that does not decode gives nothing, even if the field comes again later, and a
// field without '=' has an empty value.
std::optional<std::string> FormField(std::string_view body, std::string_view name) {
    while (!body.empty()) {
        const std::size_t amp = body.find('&');
        const std::string_view pair = body.substr(0, amp);
        body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
        const std::size_t equals = pair.find('=');
        const std::optional<std::string> key = FormDecode(pair.substr(0, equals));
        if (!key || *key != name) continue;
        return FormDecode(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
    }
    return std::nullopt;
}

namespace {

// The value text of a JSON object that holds exactly the one field `key`
// (given with its quotes), blanks trimmed; nothing for any other body.
std::optional<std::string_view> OnlyFieldValue(std::string_view body, std::string_view key) {
    std::string_view s = Trim(body, kJsonBlanks);
    if (s.size() < 2 || s.front() != '{' || s.back() != '}') return std::nullopt;
    s = Trim(s.substr(1, s.size() - 2), kJsonBlanks);
    if (s.substr(0, key.size()) != key) return std::nullopt;
    s = Trim(s.substr(key.size()), kJsonBlanks);
    if (s.empty() || s.front() != ':') return std::nullopt;
    return Trim(s.substr(1), kJsonBlanks);
}

}  // namespace

std::optional<double> MoveBodyAzimuth(std::string_view body) {
    const std::optional<std::string_view> field = OnlyFieldValue(body, "\"azimuth\"");
    if (!field) return std::nullopt;
    return ParseJsonNumber(*field);
}

std::optional<std::string> GoToBodyTarget(std::string_view body) {
    const std::optional<std::string_view> field = OnlyFieldValue(body, "\"target\"");
    if (!field) return std::nullopt;
    std::string_view rest = *field;
    std::optional<std::string> target = TakeJsonString(rest);
    if (!target || !rest.empty()) return std::nullopt;
    return target;
}

std::optional<std::string> TakeJsonString(std::string_view& s) {
    if (s.empty() || s.front() != '"') return std::nullopt;
    std::string out;
    std::size_t i = 1;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') break;
        if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i == s.size()) return std::nullopt;
        switch (s[i]) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
            if (i + 4 >= s.size()) return std::nullopt;
            unsigned code = 0;
            for (std::size_t k = 1; k <= 4; ++k) {
                const int digit = HexDigitValue(s[i + k]);
                if (digit < 0) return std::nullopt;
                code = code * 16 + static_cast<unsigned>(digit);
            }
            i += 4;
            if (code == 0 || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
            AppendUtf8(out, static_cast<char32_t>(code));
            break;
        }
        default:
            return std::nullopt;
        }
    }
    if (i >= s.size()) return std::nullopt;
    s.remove_prefix(i + 1);
    if (!IsUtf8(out)) return std::nullopt;
    return out;
}

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || c == '<' || c == '>' || c == '&') {
            // An escape takes six characters and the closing NUL, seven of the eight bytes.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Every slot is listed, disabled ones too, so slot n is always at index n - 1. The table is not
// const because SlotJson reads the headings through RotorCommand.
std::string RotorsJson(RotorTable& table) {
    std::string json = "{\"closing\":";
    json += table.Closing ? "true" : "false";
    json += ",\"rotors\":[";
    for (int slot = 1; slot <= kSlotCount; ++slot) {
        if (slot > 1) json += ',';
        json += SlotJson(table, slot);
    }
    return json + "]}";
}

std::string PresetsJson(const std::vector<Preset>& presets) {
    std::string json = "{\"presets\":[";
    for (std::size_t i = 0; i < presets.size(); ++i) {
        if (i > 0) json += ',';
        json += "{\"name\":" + JsonString(presets[i].name) + ",\"target\":" + JsonString(presets[i].target) + "}";
    }
    return json + "]}";
}

WebGate::WebGate(RotorTable& table, Options options) : table_(table), options_(std::move(options)) {
    if (!options_.random) {
        // getrandom may give fewer bytes than asked for, or be interrupted, so the rest is asked
        // for again until the buffer is full. A failed call adds nothing to the count.
        options_.random = [](uint8_t* bytes, std::size_t size) {
            std::size_t done = 0;
            while (done < size) {
                const ssize_t got = getrandom(bytes + done, size - done, 0);
                if (got > 0) done += static_cast<std::size_t>(got);
            }
        };
    }
}

// 32 random bytes become 64 hex digits, a byte 0xA7 giving "a7". Hex digits have no meaning of
// their own in a cookie, so the token comes back through CookieValue as it was sent.
std::string WebGate::NewToken() {
    uint8_t bytes[32];
    options_.random(bytes, sizeof bytes);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    for (const uint8_t b : bytes) {
        token += kHex[b >> 4];
        token += kHex[b & 15];
    }
    return token;
}

// Without loginRequired the cookie is not even read. The end of a session is fixed when
// FinishLogin creates it; using the session does not extend it, and one found to be over is
// removed here.
bool WebGate::LoggedIn(std::string_view cookie, Clock::time_point now) {
    if (!options_.loginRequired) return true;
    const std::optional<std::string_view> token = CookieValue(cookie, kSessionCookie);
    if (!token) return false;
    const auto it = sessions_.find(*token);
    if (it == sessions_.end()) return false;
    if (now >= it->second) {
        sessions_.erase(it);
        return false;
    }
    return true;
}

bool WebGate::SameOrigin(std::string_view origin, std::string_view host) const {
    if (host.empty()) return false;
    const std::string expected = std::string(options_.tls ? "https://" : "http://") + std::string(host);
    return origin == expected;
}

bool WebGate::HostAllowed(std::string_view host) const {
    return options_.loginRequired || HostIsOwn(host, options_.listenAddress);
}

std::string WebGate::WrongHostMessage(std::string_view host) const {
    std::string text = "The request names the host \"" + ShownHost(host) +
                       "\": without a login the program answers only requests for its own address";
    if (!options_.pageAddress.empty()) text += " (" + options_.pageAddress + ")";
    return text + ", so that no other site can reach it by a name that points at this computer.";
}

std::optional<WebAnswer> WebGate::RefuseSocket(std::string_view origin, std::string_view host,
                                               std::string_view cookie, Clock::time_point now) {
    if (!HostAllowed(host)) return Error(403, "wrong_host", WrongHostMessage(host));
    if (SameOrigin(origin, host) && LoggedIn(cookie, now)) return std::nullopt;
    return Error(403, "socket_refused", "Live updates need a login and the page's own origin.");
}

// Who may reach a route.
enum class WebGate::Access {
    Anyone,  // the login form, the login, the logout
    Page,    // the page: without a session, a request with the right method is sent to the login form
    Api,     // the API: without a session, every request is told to log in, whatever it asks
};

// One row per route: the method (empty for every method), the path, who
// may reach it and what answers it. In a path "{rotor}" stands for a rotor
// number and a "*" at its end for any rest (RoutePathMatch). A request for a
// path of the table with a method of none of its rows is answered 405 with
// the first such row's `wrongMethod` (and an Allow header of `allow`, when
// set).
struct WebGate::Route {
    std::string_view method;
    std::string_view path;
    Access access;
    WebAnswer (WebGate::*handler)(const Call&);
    std::string_view wrongMethod;
    std::string_view allow;
};

std::span<const WebGate::Route> WebGate::Routes() {
    static constexpr std::string_view kUseGet = "Use GET.";
    static constexpr std::string_view kPostOnly = "Commands are taken by POST only.";
    static constexpr Route kRoutes[] = {
        {"GET", "/login", Access::Anyone, &WebGate::LoginForm, "Use GET or POST.", {}},
        {"POST", "/login", Access::Anyone, &WebGate::Login, "Use GET or POST.", {}},
        {"POST", "/logout", Access::Anyone, &WebGate::Logout, "Use POST.", {}},
        {"GET", "/", Access::Page, &WebGate::Page, kUseGet, {}},
        {"HEAD", "/", Access::Page, &WebGate::Page, kUseGet, {}},
        {"GET", "/api/rotors", Access::Api, &WebGate::Rotors, kUseGet, {}},
        {"GET", "/api/presets", Access::Api, &WebGate::PresetList, kUseGet, {}},
        {"POST", "/api/rotors/{rotor}/move", Access::Api, &WebGate::MoveRotor, kPostOnly, "POST"},
        {"POST", "/api/rotors/{rotor}/goto", Access::Api, &WebGate::GoToRotor, kPostOnly, "POST"},
        {"POST", "/api/rotors/{rotor}/stop", Access::Api, &WebGate::StopRotor, kPostOnly, "POST"},
        {"GET", "/api/stations", Access::Api, &WebGate::OtherStations, kUseGet, {}},
        {"POST", "/api/stations/command", Access::Api, &WebGate::CommandOtherStation, kPostOnly, "POST"},
        {"", "/api", Access::Api, &WebGate::NoSuchApiPath, {}, {}},
        {"", "/api/*", Access::Api, &WebGate::NoSuchApiPath, {}, {}},
    };
    return kRoutes;
}

std::optional<int> RoutePathMatch(std::string_view pattern, std::string_view path) {
    constexpr std::string_view kRotor = "{rotor}";
    int rotor = 0;
    while (!pattern.empty()) {
        if (pattern == "*") return rotor;
        if (pattern.starts_with(kRotor)) {
            if (path.empty() || path.front() < '1' || path.front() > '0' + kSlotCount) return std::nullopt;
            rotor = path.front() - '0';
            pattern.remove_prefix(kRotor.size());
        } else if (path.empty() || path.front() != pattern.front()) {
            return std::nullopt;
        } else {
            pattern.remove_prefix(1);
        }
        path.remove_prefix(1);
    }
    if (!path.empty()) return std::nullopt;
    return rotor;
}

WebAnswer WebGate::Handle(const WebRequest& request, Clock::time_point now) {
    // Where no login is needed, the host a request names is all that tells
    // this computer's own pages from a site whose name was made to point
    // here: such a site's page would have its origin, and pass the check of
    // the origin below.
    if (!HostAllowed(request.host)) {
        if (request.path == "/api" || request.path.starts_with("/api/"))
            return Error(421, "wrong_host", WrongHostMessage(request.host));
        return Html(421, WrongHostPage(request.host, options_.pageAddress));
    }
    if (request.body.size() > kMaxWebBodyBytes) return Error(413, "too_large", "The request's body is too long.");
    // A command from another site's page: the browser names that site.
    if (request.method != "GET" && request.method != "HEAD" && !request.origin.empty() &&
        !SameOrigin(request.origin, request.host))
        return Error(403, "wrong_origin", "The request comes from another site's page.");

    // The first row whose path the request's is, and among the rows of
    // that path the one of the request's method.
    const Route* ofPath = nullptr;
    const Route* route = nullptr;
    int rotor = 0;
    for (const Route& row : Routes()) {
        if (ofPath != nullptr && row.path != ofPath->path) continue;
        const std::optional<int> named = RoutePathMatch(row.path, request.path);
        if (!named) continue;
        if (ofPath == nullptr) ofPath = &row;
        if (row.method.empty() || row.method == request.method) {
            route = &row;
            rotor = *named;
            break;
        }
    }
    // Every request but those the login needs looks at its session, the
    // one for no page too: an expired session ends there.
    const bool loggedIn = (ofPath != nullptr && ofPath->access == Access::Anyone) || LoggedIn(request.cookie, now);
    if (ofPath == nullptr) return Error(404, "not_found", "There is no such page.");
    if (ofPath->access == Access::Api && !loggedIn) {
        WebAnswer a = Error(401, "login_required", "Log in first: POST /login with the password.");
        a.headers.emplace_back("WWW-Authenticate", "Cookie realm=\"ZRK Rotator\"");
        return a;
    }
    if (route == nullptr) {
        WebAnswer a = Error(405, "method_not_allowed", ofPath->wrongMethod);
        if (!ofPath->allow.empty()) a.headers.emplace_back("Allow", ofPath->allow);
        return a;
    }
    if (route->access == Access::Page && !loggedIn) {
        WebAnswer a = Html(303, "");
        a.headers.emplace_back("Location", "/login");
        return a;
    }
    return (this->*route->handler)(Call{request, rotor, now});
}

WebAnswer WebGate::LoginForm(const Call&) { return Html(200, options_.loginForm); }

WebAnswer WebGate::Page(const Call&) { return Html(200, options_.page); }

std::map<std::string, WebGate::Source, std::less<>>::iterator WebGate::SourceEntry(const std::string& source,
                                                                                  Clock::time_point now) {
    if (const auto it = sources_.find(source); it != sources_.end()) return it;
    if (sources_.size() >= kMaxSources) {
        for (auto it = sources_.begin(); it != sources_.end();) {
            it = now >= it->second.nextTry && !it->second.checking ? sources_.erase(it) : std::next(it);
        }
    }
    // Still full: the wait that ends first gives way, so that no source is
    // turned away only because many others failed. A source whose password
    // is being checked keeps its place: the check's end looks for it.
    if (sources_.size() >= kMaxSources) {
        auto first = sources_.end();
        for (auto it = sources_.begin(); it != sources_.end(); ++it) {
            if (!it->second.checking && (first == sources_.end() || it->second.nextTry < first->second.nextTry))
                first = it;
        }
        if (first != sources_.end()) sources_.erase(first);
    }
    return sources_.emplace(source, Source{}).first;
}

WebAnswer WebGate::Login(const Call& call) {
    const WebRequest& request = call.request;
    const Clock::time_point now = call.now;
    if (!options_.loginRequired) {
        WebAnswer a = Html(303, "");
        a.headers.emplace_back("Location", "/");
        return a;
    }
    const auto source = sources_.find(request.source);
    if (source != sources_.end() && (source->second.checking || now < source->second.nextTry)) {
        const auto wait = std::max(std::chrono::ceil<std::chrono::seconds>(source->second.nextTry - now),
                                   std::chrono::seconds(1));
        return RefuseLogin(429, "too_many_tries", "Too many wrong passwords from this address.", wait,
                           LoginRepliesFor(request.accept));
    }
    if (MediaType(request.contentType) != "application/x-www-form-urlencoded")
        return Error(415, "wrong_content_type", "Send the form as application/x-www-form-urlencoded.");
    const std::optional<std::string> password = FormField(request.body, "password");
    const LoginReplies replies = LoginRepliesFor(request.accept);
    if (!password || password->empty()) return FinishLogin(request.source, false, now, replies);
    const auto lately = loggedInFrom_.find(request.source);
    const bool known = LoggedIn(request.cookie, now) ||
                       (lately != loggedInFrom_.end() && now < lately->second + kSessionLife);
    const bool failed = source != sources_.end() && source->second.failures > 0;
    const int priority = known ? 2 : failed ? 0 : 1;
    if (std::chrono::seconds wait{}; !TakeCheck(priority, now, &wait))
        return RefuseLogin(429, "too_many_logins", "Many logins are being tried at once.", wait, replies);
    if (options_.checkPassword) return FinishLogin(request.source, options_.checkPassword(*password), now, replies);
    SourceEntry(request.source, now)->second.checking = true;
    ++pendingChecks_;
    WebAnswer a;
    a.passwordToCheck = *password;
    a.checkPriority = priority;
    return a;
}

bool WebGate::TakeCheck(int priority, Clock::time_point now, std::chrono::seconds* retryAfter) {
    const int allowed = priority >= 2 ? kCheckBurst : priority == 1 ? kCheckBurst - kKnownReserve
                                                                    : kCheckBurst - kCheckReserve;
    const Clock::duration owed = std::max(Clock::duration::zero(), checksWhole_ - now);
    const Clock::duration over = owed + kCheckInterval - allowed * kCheckInterval;
    if (over <= Clock::duration::zero() && pendingChecks_ < allowed) {
        checksWhole_ = std::max(checksWhole_, now) + kCheckInterval;
        return true;
    }
    // Short only of room among the checks under way: they take well under
    // a second each.
    *retryAfter = std::max(std::chrono::ceil<std::chrono::seconds>(over), std::chrono::seconds(1));
    return false;
}

WebAnswer WebGate::FinishLogin(const std::string& source, bool passwordRight, Clock::time_point now,
                               LoginReplies replies) {
    auto entry = sources_.find(source);
    if (entry != sources_.end() && entry->second.checking) {
        entry->second.checking = false;
        pendingChecks_ = std::max(pendingChecks_ - 1, 0);
    }
    if (passwordRight) {
        if (entry != sources_.end()) sources_.erase(entry);
        if (loggedInFrom_.size() >= kMaxSessions && !loggedInFrom_.contains(source)) {
            loggedInFrom_.erase(std::min_element(loggedInFrom_.begin(), loggedInFrom_.end(),
                                                 [](const auto& a, const auto& b) { return a.second < b.second; }));
        }
        loggedInFrom_[source] = now;
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            it = now >= it->second ? sessions_.erase(it) : std::next(it);
        }
        if (sessions_.size() >= kMaxSessions) {
            sessions_.erase(std::min_element(sessions_.begin(), sessions_.end(),
                                             [](const auto& a, const auto& b) { return a.second < b.second; }));
        }
        const std::string token = NewToken();
        sessions_.emplace(token, now + kSessionLife);
        WebAnswer a = Html(303, "");
        a.headers.emplace_back("Location", "/");
        std::string cookie = std::string(kSessionCookie) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict; Max-Age=" +
                             std::to_string(std::chrono::seconds(kSessionLife).count());
        if (options_.tls) cookie += "; Secure";
        a.headers.emplace_back("Set-Cookie", cookie);
        return a;
    }
    if (entry == sources_.end()) entry = SourceEntry(source, now);
    Source& s = entry->second;
    s.failures = std::min(s.failures + 1, 30);
    auto wait = kFirstWait;
    for (int i = 1; i < s.failures && wait < kLongestWait; ++i) wait *= 2;
    wait = std::min(wait, kLongestWait);
    s.nextTry = now + wait;
    return RefuseLogin(401, "wrong_password", "Wrong password.", std::chrono::ceil<std::chrono::seconds>(wait), replies);
}

WebAnswer WebGate::RefuseLogin(int status, std::string_view error, std::string_view reason, std::chrono::seconds wait,
                               LoginReplies replies) const {
    const bool form = replies == LoginReplies::Html || (replies == LoginReplies::Usual && status == 401);
    WebAnswer a;
    if (form) {
        // The form's script counts the wait down; without script it stays
        // as the server wrote it.
        std::string said = HtmlText(reason);
        if (wait.count() > 0)
            said += " <span class=\"wait\" data-seconds=\"" + std::to_string(wait.count()) + "\">Try again in " +
                    std::to_string(wait.count()) + " s.</span>";
        std::string page = options_.loginForm;
        if (const std::size_t at = page.find(kLoginMessageMark); at != std::string::npos)
            page.replace(at, kLoginMessageMark.size(), said);
        else
            page += said;
        a = Html(status, std::move(page));
    } else {
        a = Error(status, error, reason);
    }
    a.headers.emplace_back("Retry-After", std::to_string(wait.count()));
    return a;
}

WebAnswer WebGate::Logout(const Call& call) {
    if (const std::optional<std::string_view> token = CookieValue(call.request.cookie, kSessionCookie)) {
        if (const auto it = sessions_.find(*token); it != sessions_.end()) sessions_.erase(it);
    }
    WebAnswer a = Html(303, "");
    a.headers.emplace_back("Location", "/login");
    a.headers.emplace_back("Set-Cookie", std::string(kSessionCookie) + "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0" +
                                             (options_.tls ? "; Secure" : ""));
    return a;
}

WebAnswer WebGate::Rotors(const Call&) { return Json(200, RotorsJson(table_)); }

WebAnswer WebGate::PresetList(const Call&) { return Json(200, presetsJson_); }

WebAnswer WebGate::NoSuchApiPath(const Call&) { return Error(404, "not_found", "There is no such API path."); }

// The other copies on the station bus, and a command for one of their
// rotors: published to its command topic, the broker's ACL deciding
// whether this program's user may; the verdict comes later, with the
// station's rotors (its "reply").
WebAnswer WebGate::OtherStations(const Call&) {
    return Json(200, options_.stations ? options_.stations->Json() : std::string("{\"stations\":[]}"));
}

WebAnswer WebGate::CommandOtherStation(const Call& call) {
    if (MediaType(call.request.contentType) != "application/json")
        return Error(415, "wrong_content_type", "Send the body as application/json.");
    if (!options_.stations || !options_.stations->CanSend())
        return Error(503, "no_station_bus", "The program follows no other stations on the station bus.");
    const std::optional<StationCommand> command = ReadStationCommand(call.request.body);
    if (!command)
        return Error(400, "bad_request",
                     "The body must be {\"station\": its prefix, \"rotor\": 1 to 4, and \"azimuth\", \"goto\" or "
                     "\"stop\" as the station bus takes them}.");
    if (!options_.stations->Send(*command))
        return Error(404, "no_such_rotor", "No such rotor of a station on the bus, or the bus cannot send now.");
    return Json(202, "{\"station\":" + JsonString(command->station) + ",\"rotor\":" + std::to_string(command->rotor) +
                         ",\"sent\":true}");
}

// The refusal of a command for a rotor that is not enabled, nothing for an
// enabled one; then, for a command with a body, the refusal of a body that
// is not JSON.
std::optional<WebAnswer> WebGate::RefuseCommand(const Call& call, bool withBody) const {
    if (!table_.Slot(call.rotor).Enabled)
        return Error(404, "no_such_rotor", "Rotor " + std::to_string(call.rotor) + " is not an enabled rotor.");
    // Only JSON: a page of another site cannot send it without asking first.
    if (withBody && MediaType(call.request.contentType) != "application/json")
        return Error(415, "wrong_content_type", "Send the body as application/json.");
    return std::nullopt;
}

WebAnswer WebGate::StopRotor(const Call& call) {
    if (auto refused = RefuseCommand(call, false)) return *refused;
    Stop(table_, call.rotor);
    return Json(200, "{\"rotor\":" + std::to_string(call.rotor) + ",\"stopped\":true}");
}

WebAnswer WebGate::MoveRotor(const Call& call) {
    if (auto refused = RefuseCommand(call, true)) return *refused;
    const std::optional<double> azimuth = MoveBodyAzimuth(call.request.body);
    if (!azimuth) return Error(400, "bad_request", "The body must be {\"azimuth\": a number of degrees}.");
    const std::optional<uint16_t> whole = WholeDegrees(*azimuth, Axis::Azimuth);
    if (!whole)
        return Error(422, "out_of_range",
                     "The azimuth must lie from 0 to " + std::to_string(table_.Slot(call.rotor).RotationRange) + ".");
    return MoveTo(call.rotor, *whole, {});
}

// What the window's go-to entry takes: an azimuth, a locator, a call looked
// up in the library (when it is on), each station with " LP" for the long
// path; decided by the same code as the window's entry.
WebAnswer WebGate::GoToRotor(const Call& call) {
    if (auto refused = RefuseCommand(call, true)) return *refused;
    const int slot = call.rotor;
    const std::optional<std::string> target = GoToBodyTarget(call.request.body);
    if (!target || target->empty())
        return Error(400, "bad_request", "The body must be {\"target\": an azimuth, a locator or a call}.");
    const std::string targetField = ",\"target\":" + JsonString(*target);
    // A number is an azimuth, with a fraction too, read and rounded as the
    // move's; the window's entry keeps its whole-number syntax.
    if (const std::optional<double> azimuth = ParseJsonNumber(Trim(*target, kJsonBlanks))) {
        const std::optional<uint16_t> whole = WholeDegrees(*azimuth, Axis::Azimuth);
        if (!whole)
            return Error(422, "out_of_range",
                         "The azimuth must lie from 0 to " + std::to_string(table_.Slot(slot).RotationRange) + ".");
        return MoveTo(slot, *whole, targetField + ",\"locator\":null,\"longPath\":false");
    }
    GoToDecision d;
    try {
        d = DecideGoTo(*target, table_);
    } catch (const LibraryError& e) {
        std::error_code ignored;
        const std::string folder = std::filesystem::current_path(ignored).string();
        return Error(503, "library_error", LibraryProblem(e, folder));
    }
    if (!d.bearing) {
        // The library was asked (entryText holds its answer) and knows no locator.
        if (d.entryText) return Error(422, "call_not_found", d.problem);
        return Error(422, "unknown_target", d.problem);
    }
    std::string extra = targetField + ",\"locator\":";
    extra += d.stationLocator ? JsonString(*d.stationLocator) : std::string("null");
    extra += ",\"longPath\":";
    extra += d.longPath ? "true" : "false";
    return MoveTo(slot, *d.bearing, extra);
}

WebAnswer WebGate::MoveTo(int slot, int azimuth, const std::string& extra) {
    const std::string fields = "{\"rotor\":" + std::to_string(slot) + ",\"azimuth\":" + std::to_string(azimuth) + extra;
    // A move too short to be needed still goes to the rotor: a turn under
    // way then ends near the heading instead of at its old target.
    const MoveVerdict verdict = Steer(table_, slot, static_cast<uint16_t>(azimuth));
    const std::string why = RefusalText(table_, slot, verdict, azimuth) + ".";
    switch (verdict) {
    case MoveVerdict::Disabled:
        return Error(404, "no_such_rotor", why);
    case MoveVerdict::Locked:
        return Error(409, "locked", RefusalText(table_, slot, verdict, azimuth) + "; it is unlocked in the program's window.");
    case MoveVerdict::Closing:
        return Error(503, "closing", why);
    case MoveVerdict::OutOfRange:
        return Error(422, "out_of_range", why);
    case MoveVerdict::NoReading:
        return Error(503, "no_reading", RefusalText(table_, slot, verdict, azimuth) + "; try again in a moment.");
    case MoveVerdict::Stalled:
        return Error(409, "stalled", why);
    case MoveVerdict::TooShort:
        return Json(200, fields + ",\"moving\":false,\"reason\":\"already_there\"}");
    case MoveVerdict::Ok:
        break;
    }
    return Json(200, fields + ",\"moving\":true}");
}

}  // namespace zrk
