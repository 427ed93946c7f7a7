// SPDX-License-Identifier: GPL-3.0-or-later
// The web page's gate on a rotor table: which requests need a login, the
// login and its session cookie, failed logins slowed down per source and
// password checks bounded for every source together, the host a request
// must name where no login is needed, and the API's moves checked against
// what RotorCommand does when called directly.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "locator/LibraryBuilder.h"
#include "locator/Locator.h"
#include "locator/TempDirectory.h"
#include "remote/WebApi.h"
#include "support/MoveState.h"
#include "support/RotorFixtures.h"

namespace zrk {
namespace {

using test::MoveState;
using test::StateOf;
using namespace std::chrono_literals;

// Send names this host in its requests, and the gate compares a socket's Origin with scheme plus
// host. kOrigin is therefore the page's own origin only while TLS is off; with TLS the same host
// needs https in front.
constexpr std::string_view kHost = "127.0.0.1:8080";
constexpr std::string_view kOrigin = "http://127.0.0.1:8080";

class WebGateTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::EnableWithFileDefaults(t, 1, "HF beam");
        BuildCalibration(t);
        t.Slot(1).SmoothInput = 70;
        ASSERT_EQ(t.Slot(1).Calibration[70], 100);
    }
    WebGate& Gate(bool loginRequired = true, bool tls = false) {
        WebGate::Options o;
        o.loginRequired = loginRequired;
        o.tls = tls;
        o.checkPassword = [this](std::string_view p) {
            ++checks;
            return p == "right horse";
        };
        o.page = "PAGE";
        o.loginForm = loginForm;
        gate = std::make_unique<WebGate>(t, std::move(o));
        return *gate;
    }
    WebAnswer Send(std::string_view method, std::string_view path, std::string_view body = {},
                   std::string_view contentType = {}, std::string_view cookie = {}, std::string source = "127.0.0.1",
                   std::string_view origin = {}) {
        WebRequest r;
        r.method = method;
        r.path = path;
        r.body = body;
        r.contentType = contentType;
        r.cookie = cookie;
        r.origin = origin;
        r.host = host;
        r.accept = accept;
        r.source = std::move(source);
        return gate->Handle(r, now);
    }
    struct RotorsCase {
        const char* what;
        void (*set)(RotorTable&);
        const char* one;
        const char* two;
    };
    // For each case {what, set, one, two}: after `set`, /api/rotors holds
    // `one` in rotor 1's entry and `two` in rotor 2's; the table is put back
    // between cases.
    template <size_t N>
    void ExpectRotorsSay(const RotorsCase (&cases)[N]) {
        const RotorTable before = t;
        for (const auto& c : cases) {
            c.set(t);
            const std::string body = Send("GET", "/api/rotors").body;
            const size_t second = body.find("{\"rotor\":2,");
            ASSERT_NE(second, std::string::npos) << body;
            EXPECT_NE(body.substr(0, second).find(c.one), std::string::npos) << c.what << ": " << body;
            EXPECT_NE(body.substr(second).find(c.two), std::string::npos) << c.what << ": " << body;
            t = before;
        }
    }
    WebAnswer LogIn(std::string_view password, std::string source = "127.0.0.1") {
        return Send("POST", "/login", "password=" + std::string(password), "application/x-www-form-urlencoded", {},
                    std::move(source));
    }
    // A login whose Accept header is `acceptHeader`.
    WebAnswer LogInAccepting(std::string_view acceptHeader, std::string_view password,
                             std::string source = "127.0.0.1") {
        accept = acceptHeader;
        const WebAnswer a = LogIn(password, std::move(source));
        accept = {};
        return a;
    }
    static std::string Header(const WebAnswer& a, std::string_view name) {
        for (const auto& [key, value] : a.headers)
            if (key == name) return value;
        return {};
    }
    // "zrk_session=TOKEN" from a login's answer.
    static std::string SessionCookie(const WebAnswer& a) {
        const std::string set = Header(a, "Set-Cookie");
        return set.substr(0, set.find(';'));
    }
    WebAnswer Move(std::string_view body, const std::string& cookie, int slot = 1) {
        return Send("POST", "/api/rotors/" + std::to_string(slot) + "/move", body, "application/json", cookie);
    }
    MoveState Direct(int value) {
        RotorTable copy = t;
        int16_t result = 0;
        uint16_t outByte = 0, inByte = 0;
        RotorCommand(copy, 1, kMove, static_cast<uint16_t>(value), result, outByte, inByte);
        return StateOf(copy.Slot(1));
    }

    RotorTable t;
    std::string host{kHost};  // the Host header of every request sent
    std::string accept;       // the Accept header of every request sent
    std::string loginForm = "FORM";
    std::unique_ptr<WebGate> gate;
    // The gate is handed this time with each request and it moves only where a test adds to it, so
    // two requests in a row happen at the same instant.
    WebGate::Clock::time_point now = WebGate::Clock::time_point() + 1000h;
    int checks = 0;
};

// The login is asked for before the path or the method is judged. Unknown paths, wrong methods and
// a slot that does not exist get the same 401 as real commands, where a logged-in caller would see
// 404 or 405.
TEST_F(WebGateTest, EveryApiPathAnswers401WithoutALogin) {
    Gate();
    const struct {
        const char* method;
        const char* path;
    } cases[] = {{"GET", "/api/rotors"},         {"POST", "/api/rotors/1/move"}, {"POST", "/api/rotors/1/stop"},
                 {"GET", "/api/rotors/1/stop"},  {"GET", "/api"},                {"DELETE", "/api/rotors"},
                 {"POST", "/api/rotors/9/move"}, {"GET", "/api/nothing"},        {"PUT", "/api/rotors/2/move"},
                 {"POST", "/api/rotors/1/goto"}, {"GET", "/api/rotors/1/goto"}, {"GET", "/api/presets"}};
    for (const auto& c : cases) {
        // The cookie has the right name but a value that no login gave out, so the name alone must
        // not open anything.
        const WebAnswer a = Send(c.method, c.path, "{\"azimuth\":200}", "application/json", "zrk_session=forged");
        EXPECT_EQ(a.status, 401) << c.method << " " << c.path;
        EXPECT_NE(a.body.find("\"login_required\""), std::string::npos) << a.body;
    }
    // A 401 alone would not show that the command was held back; the untouched counter does.
    EXPECT_EQ(t.Slot(1).Commands, 0u);
    // The page itself is answered by a redirect and not by 401, and a browser follows a 303 with a
    // GET, which brings up the login form.
    const WebAnswer page = Send("GET", "/");
    EXPECT_EQ(page.status, 303);
    EXPECT_EQ(Header(page, "Location"), "/login");
    EXPECT_EQ(Send("GET", "/login").body, "FORM");
    // The Origin is the right one here, so the missing session is the only ground for refusal.
    EXPECT_FALSE(gate->MayOpenSocket(kOrigin, kHost, "", now));
}

// Runs once in clear and once with TLS, each time on a new gate, because the Secure attribute and
// the Origin scheme that is accepted both depend on it.
TEST_F(WebGateTest, LoginGivesAStrictSessionCookieAndLogoutEndsIt) {
    for (const bool tls : {false, true}) {
        Gate(true, tls);
        const WebAnswer in = LogIn("right+horse");  // '+' is a blank in a form
        ASSERT_EQ(in.status, 303) << in.body;
        EXPECT_EQ(Header(in, "Location"), "/");
        const std::string set = Header(in, "Set-Cookie");
        EXPECT_NE(set.find("; HttpOnly"), std::string::npos) << set;
        EXPECT_NE(set.find("; SameSite=Strict"), std::string::npos) << set;
        // Holds in both directions: Secure has to be there with TLS and has to be absent without
        // it, since a browser would not return a Secure cookie over plain HTTP to most hosts.
        EXPECT_EQ(set.find("; Secure") != std::string::npos, tls) << set;
        const std::string cookie = SessionCookie(in);
        // The name with its equals sign takes 12 characters and the token 64, so the whole is 76
        // long.
        EXPECT_EQ(cookie.size(), std::string("zrk_session=").size() + 64) << cookie;

        // The session has to be found behind another cookie in the same header.
        EXPECT_EQ(Send("GET", "/api/rotors", {}, {}, "other=1; " + cookie).status, 200);
        EXPECT_EQ(Send("GET", "/", {}, {}, cookie).body, "PAGE");
        // The scheme counts as much as the host. Without TLS the http origin opens a socket and
        // the https one does not; with TLS it is the other way round. An empty Origin is refused
        // here even with a good session, unlike on the POSTs that Send makes.
        EXPECT_TRUE(gate->MayOpenSocket(tls ? "https://127.0.0.1:8080" : kOrigin, kHost, cookie, now));
        EXPECT_FALSE(gate->MayOpenSocket(tls ? kOrigin : "https://127.0.0.1:8080", kHost, cookie, now));
        EXPECT_FALSE(gate->MayOpenSocket("http://evil.example", kHost, cookie, now));
        EXPECT_FALSE(gate->MayOpenSocket("", kHost, cookie, now));

        EXPECT_EQ(Send("GET", "/logout", {}, {}, cookie).status, 405) << "no change of state by GET";
        const WebAnswer out = Send("POST", "/logout", {}, {}, cookie);
        EXPECT_EQ(out.status, 303);
        // Max-Age=0 makes the browser drop its cookie. The next request sends the old one all the
        // same, to show that the gate has forgotten the session and does not rely on the browser.
        EXPECT_NE(Header(out, "Set-Cookie").find("Max-Age=0"), std::string::npos);
        EXPECT_EQ(Send("GET", "/api/rotors", {}, {}, cookie).status, 401);
        EXPECT_FALSE(gate->MayOpenSocket(kOrigin, kHost, cookie, now));
    }
}

// The life of a session runs from the login and not from its last use. The request one second
// before the end succeeds, and yet two seconds later, one second past the end, the same cookie is
// refused.
TEST_F(WebGateTest, SessionsEnd) {
    Gate();
    const std::string cookie = SessionCookie(LogIn("right horse"));
    now += WebGate::kSessionLife - 1s;
    EXPECT_EQ(Send("GET", "/api/rotors", {}, {}, cookie).status, 200);
    now += 2s;
    EXPECT_EQ(Send("GET", "/api/rotors", {}, {}, cookie).status, 401);
}

TEST_F(WebGateTest, FailedLoginsAreSlowedPerSourceAndLockNoOneElseOut) {
    Gate();
    const std::string earlier = SessionCookie(LogIn("right horse", "192.0.2.9"));
    ASSERT_FALSE(earlier.empty());
    // The login just made was counted as a check; from here on the counter holds only what the
    // tests below cause.
    checks = 0;

    const WebAnswer first = LogIn("wrong", "192.0.2.1");
    EXPECT_EQ(first.status, 401);
    EXPECT_EQ(Header(first, "Retry-After"), "1");
    // Within the wait even the right password is not looked at.
    const WebAnswer early = LogIn("right horse", "192.0.2.1");
    EXPECT_EQ(early.status, 429);
    // Still the one check of the first failure, so the 429 was given without comparing the
    // password.
    EXPECT_EQ(checks, 1);

    // A thousand tries at a hundred a second: the wait doubles, so that only
    // a few of them are checked at all.
    for (int i = 0; i < 1000; ++i) {
        // Each pass moves the clock by 10 ms, so the thousand tries cover 10 seconds.
        LogIn("wrong" + std::to_string(i), "192.0.2.1");
        now += 10ms;
    }
    // With waits of 1, 2, 4 and 8 seconds, checks fall at about 0, 1, 3 and 7 seconds and the next
    // would come at 15, after the loop has ended. That makes four; the limit of five leaves room
    // for one more at the edges.
    EXPECT_LE(checks, 5);
    // The wait begun by the last checked failure outlasts the loop, so the right password is still
    // turned away.
    EXPECT_EQ(LogIn("right horse", "192.0.2.1").status, 429);

    // Another source logs in at once; a session taken before still works.
    EXPECT_EQ(LogIn("right horse", "192.0.2.2").status, 303);
    EXPECT_EQ(Send("GET", "/api/rotors", {}, {}, earlier).status, 200);

    // After the longest wait the source may try again, and the right
    // password clears its record.
    now += WebGate::kLongestWait;
    EXPECT_EQ(LogIn("right horse", "192.0.2.1").status, 303);
    // This failure is checked at once, which shows that the good login left no wait behind. The
    // clock does not move before the next try, so that one meets the new wait, and its Retry-After
    // of 1 shows that the doubling has started over.
    EXPECT_EQ(LogIn("wrong", "192.0.2.1").status, 401);
    EXPECT_EQ(Header(LogIn("wrong", "192.0.2.1"), "Retry-After"), "1") << "429 within the first wait again";
}

// More sources fail than are remembered, each checked (as fast as the budget
// of checks lets them): the record of sources is full, and a new source
// still logs in.
TEST_F(WebGateTest, ManyFailingSourcesDoNotCrowdOutANewOne) {
    Gate();
    for (size_t i = 0; i < WebGate::kMaxSources + 50; ++i) {
        ASSERT_EQ(LogIn("wrong", "10.0." + std::to_string(i) + ".1").status, 401) << i;
        now += WebGate::kCheckInterval;
    }
    EXPECT_EQ(LogIn("right horse", "192.0.2.77").status, 303);
}

// Guesses from many sources, one each: no source waits for failures of its
// own, so only the budget of every source together bounds how many are
// checked. Those beyond it are answered at once, unchecked; a login from a
// source that logged in lately is checked all the same.
TEST_F(WebGateTest, PasswordChecksHaveOneBudgetForEverySource) {
    Gate();
    ASSERT_EQ(LogIn("right horse", "192.0.2.1").status, 303);
    now += 1h;
    checks = 0;
    int unchecked = 0;
    for (int i = 0; i < 300; ++i) {
        const WebAnswer a = LogIn("wrong", "127.0.1." + std::to_string(i));
        if (a.status == 429) {
            ++unchecked;
            EXPECT_NE(a.body.find("\"too_many_logins\""), std::string::npos) << a.body;
            EXPECT_GE(std::stoi(Header(a, "Retry-After")), 1);
        } else {
            EXPECT_EQ(a.status, 401) << a.body;
        }
        if (i == 150) {
            EXPECT_EQ(LogIn("right horse", "198.51.100.1").status, 429) << "a new source waits for the flood";
            const int checksBefore = checks;
            EXPECT_EQ(LogIn("right horse", "192.0.2.1").status, 303) << "the operator's does not";
            EXPECT_EQ(checks, checksBefore + 1);
        }
        now += 10ms;
    }
    EXPECT_EQ(checks - 1 + unchecked, 300);
    EXPECT_LE(checks, WebGate::kCheckBurst + 3s / WebGate::kCheckInterval + 1) << "in 3 s";
    EXPECT_GT(checks, 1);
}

// The same sources, now each failed once, go on guessing faster than the
// budget allows, each as soon as its own wait lets it: a login of a source
// that has not failed, or of one with a session, is checked at once all the
// same.
TEST_F(WebGateTest, GuessesOfFailedSourcesLeaveRoomForTheOperator) {
    Gate();
    const std::string session = SessionCookie(LogIn("right horse", "192.0.2.1"));
    std::vector<std::string> sources;
    for (int i = 0; i < 300; ++i) {
        sources.push_back("127.0.1." + std::to_string(i));
        ASSERT_EQ(LogIn("wrong", sources.back()).status, 401);
        now += WebGate::kCheckInterval;
    }
    // Sources of the operator's that failed once too, their waits over when
    // they try again below.
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(LogIn("wrong", "192.0.2." + std::to_string(10 + i)).status, 401);
        now += WebGate::kCheckInterval;
    }
    checks = 0;
    int budgetRefused = 0;
    const auto before = now;
    for (int step = 0; step < 1000; ++step) {  // ten seconds, a hundred guesses a second
        const WebAnswer a = LogIn("wrong", sources[static_cast<size_t>(step) % sources.size()]);
        budgetRefused += a.status == 429 && a.body.find("\"too_many_logins\"") != std::string::npos;
        if (step % 250 == 100) {
            const int checksBefore = checks;
            const WebAnswer own = LogIn("right horse", "127.0.0.1");
            EXPECT_EQ(own.status, 303) << "at guess " << step << ": " << own.body;
            const WebAnswer withSession =
                Send("POST", "/login", "password=right+horse", "application/x-www-form-urlencoded", session,
                     "192.0.2." + std::to_string(10 + step / 250));
            EXPECT_EQ(withSession.status, 303) << "at guess " << step << ": " << withSession.body;
            EXPECT_EQ(checks, checksBefore + 2);
        }
        now += 10ms;
    }
    EXPECT_GT(budgetRefused, 900) << "the failed sources pressed on the budget";
    EXPECT_LE(checks, WebGate::kCheckBurst + (now - before) / WebGate::kCheckInterval + 1);
}

// A refused login tells a person why and how long to wait: in the form
// again for a browser's own post (no script), as JSON for the form's script,
// and as before for a client that asks for neither (the form on a wrong
// password, JSON on a wait). The form never shows JSON.
TEST_F(WebGateTest, ARefusedLoginSaysWhyAndHowLongToWait) {
    constexpr std::string_view kBrowser = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
    constexpr std::string_view kScript = "application/json";
    loginForm = "<form><p id=\"message\"><!--message--></p></form>";
    const struct {
        std::string_view accept;
        bool formOnWrong, formOnWait;
    } cases[] = {{kBrowser, true, true}, {kScript, false, false}, {"", true, false}, {"*/*", true, false}};
    for (const auto& c : cases) {
        Gate();
        const std::string why = "Accept: " + std::string(c.accept);
        const WebAnswer wrong = LogInAccepting(c.accept, "wrong");
        EXPECT_EQ(wrong.status, 401) << why;
        EXPECT_EQ(Header(wrong, "Retry-After"), "1") << why;
        const WebAnswer early = LogInAccepting(c.accept, "right horse");
        EXPECT_EQ(early.status, 429) << why;
        EXPECT_EQ(Header(early, "Retry-After"), "1") << why;
        EXPECT_EQ(checks, 1) << why;
        checks = 0;
        const struct {
            const WebAnswer& answer;
            bool form;
            const char* error;
            const char* reason;
        } answers[] = {{wrong, c.formOnWrong, "wrong_password", "Wrong password."},
                       {early, c.formOnWait, "too_many_tries", "Too many wrong passwords from this address."}};
        for (const auto& a : answers) {
            if (a.form) {
                EXPECT_EQ(a.answer.contentType, "text/html; charset=utf-8") << why;
                EXPECT_EQ(a.answer.body, std::string("<form><p id=\"message\">") + a.reason +
                                             " <span class=\"wait\" data-seconds=\"1\">Try again in 1 s.</span></p></form>")
                    << why;
            } else {
                EXPECT_EQ(a.answer.contentType, "application/json") << why;
                EXPECT_EQ(a.answer.body, std::string("{\"error\":\"") + a.error + "\",\"message\":\"" + a.reason + "\"}")
                    << why;
            }
        }
    }
    // The bound on checks for every source together, told the same way.
    Gate();
    WebAnswer crowded;
    for (int i = 0; i < WebGate::kCheckBurst && crowded.status != 429; ++i)
        crowded = LogInAccepting(kBrowser, "wrong", "192.0.2." + std::to_string(i));
    EXPECT_EQ(crowded.status, 429);
    EXPECT_NE(crowded.body.find("Many logins are being tried at once. <span class=\"wait\" data-seconds=\""),
              std::string::npos)
        << crowded.body;
    // A form without the place for the message gets it at its end.
    loginForm = "FORM";
    Gate();
    EXPECT_EQ(LogInAccepting(kBrowser, "wrong").body,
              "FORMWrong password. <span class=\"wait\" data-seconds=\"1\">Try again in 1 s.</span>");
    EXPECT_EQ(LoginRepliesFor("Application/JSON; charset=utf-8"), LoginReplies::Json);
    EXPECT_EQ(LoginRepliesFor("application/json, text/html"), LoginReplies::Html);
}

// Three refusals with three answers: the wrong content type gives 415, a foreign Origin 403, and a
// proper form without a password field 401.
TEST_F(WebGateTest, LoginFormsThatAreNotFormsAreRefused) {
    Gate();
    EXPECT_EQ(Send("POST", "/login", "password=right+horse", "text/plain").status, 415);
    EXPECT_EQ(Send("POST", "/login", "password=right+horse", "application/x-www-form-urlencoded",
                   {}, "127.0.0.1", "http://evil.example")
                  .status,
              403);
    // All three requests come from one source. That this one gets 401 and not 429 shows that the
    // two refusals before it started no wait.
    EXPECT_EQ(Send("POST", "/login", "user=x", "application/x-www-form-urlencoded").status, 401);
    EXPECT_EQ(checks, 0) << "no password, nothing to check";
}

// Without checkPassword a login takes two steps: Handle returns the decoded password in
// passwordToCheck, and the caller reports its verdict through FinishLogin. The source ties the two
// together, so FinishLogin needs the same one as the request.
TEST_F(WebGateTest, CallerChecksThePasswordWhenTheGateHasNoCheck) {
    WebGate::Options o;
    o.loginRequired = true;
    gate = std::make_unique<WebGate>(t, std::move(o));
    const WebAnswer pending = LogIn("right%20horse");
    ASSERT_TRUE(pending.passwordToCheck);
    EXPECT_EQ(*pending.passwordToCheck, "right horse");
    // The first check is still open, so a second password from that source is not handed out.
    // Another source gets a check of its own at the same time.
    EXPECT_EQ(LogIn("again").status, 429) << "one check at a time per source";
    EXPECT_EQ(LogIn("again", "127.0.0.2").passwordToCheck.has_value(), true);
    // A good verdict gives the same answer as a login checked inside the gate, session cookie
    // included; a bad one gives 401.
    const WebAnswer done = gate->FinishLogin("127.0.0.1", true, now);
    EXPECT_EQ(done.status, 303);
    EXPECT_EQ(Send("GET", "/api/rotors", {}, {}, SessionCookie(done)).status, 200);
    EXPECT_EQ(gate->FinishLogin("127.0.0.2", false, now).status, 401);
}

// With the login switched off, the method and the Origin are still checked: commands go by POST
// only, and a page from elsewhere can neither open a socket nor send a move.
TEST_F(WebGateTest, LoopbackWithoutLoginServesTheApiStillByPostOnly) {
    Gate(false);
    EXPECT_EQ(Send("GET", "/").body, "PAGE");
    EXPECT_EQ(Send("GET", "/api/rotors").status, 200);
    EXPECT_TRUE(gate->MayOpenSocket(kOrigin, kHost, "", now));
    // A host that only begins like a local name must not pass, so the comparison has to cover the
    // whole origin.
    EXPECT_FALSE(gate->MayOpenSocket("http://localhost.evil:8080", kHost, "", now));
    const WebAnswer get = Send("GET", "/api/rotors/1/move");
    EXPECT_EQ(get.status, 405);
    EXPECT_EQ(Header(get, "Allow"), "POST");
    EXPECT_EQ(Send("GET", "/api/rotors/1/stop").status, 405);
    EXPECT_EQ(t.Slot(1).Commands, 0u);
    EXPECT_EQ(Send("POST", "/api/rotors/1/move", "{\"azimuth\":200}", "application/json", {}, "127.0.0.1",
                   "http://evil.example")
                  .status,
              403)
        << "a command from another site's page";
    EXPECT_EQ(t.Slot(1).Commands, 0u);
}

// Without a login, a page of any site whose name its DNS points at this
// computer (DNS rebinding) is, for the browser, of the same origin as the
// program's page, and its commands pass the check of the origin: only the
// host it names tells it apart.
TEST_F(WebGateTest, WithoutALoginOnlyThisComputersOwnNamesAreServed) {
    Gate(false);
    const struct {
        const char* host;
        bool served;
    } cases[] = {
        {"127.0.0.1:8080", true},         {"127.0.0.1", true},
        {"localhost:8080", true},         {"LocalHost", true},
        {"[::1]:8080", true},             {"[::1]", true},
        {"127.45.6.7:80", true},          {"localhost:", true},
        {"[::ffff:127.0.0.1]:8080", true}, {"attacker.example:8080", false},
        {"attacker.example", false},      {"localhost.attacker.example:8080", false},
        {"127.0.0.1.nip.io:8080", false}, {"localhost.:8080", false},
        {"", false},                      {"[127.0.0.1]:8080", false},
        {"::1", false},                   {"localhost:80:80", false},
        {"localhost:http", false},        {"127.1:8080", false},
        {"192.0.2.5:8080", false},        {"0.0.0.0:8080", false},
    };
    for (const auto& c : cases) {
        host = c.host;
        const std::string origin = "http://" + host;
        const auto commands = t.Slot(1).Commands;
        const WebAnswer move =
            Send("POST", "/api/rotors/1/move", "{\"azimuth\":200}", "application/json", {}, "127.0.0.1", origin);
        const WebAnswer rotors = Send("GET", "/api/rotors");
        const WebAnswer page = Send("GET", "/");
        const WebAnswer login = LogIn("anything");
        if (c.served) {
            EXPECT_EQ(move.status, 200) << c.host << " " << move.body;
            EXPECT_EQ(rotors.status, 200) << c.host;
            EXPECT_EQ(page.body, "PAGE") << c.host;
            EXPECT_EQ(login.status, 303) << c.host;
        } else {
            EXPECT_EQ(move.status, 421) << c.host;
            EXPECT_EQ(t.Slot(1).Commands, commands) << c.host << ": the rotor was commanded";
            EXPECT_NE(move.body.find("\"wrong_host\""), std::string::npos) << move.body;
            EXPECT_EQ(move.contentType, "application/json");
            EXPECT_EQ(rotors.status, 421) << c.host;
            EXPECT_EQ(page.status, 421) << c.host;
            EXPECT_EQ(page.contentType, "text/html; charset=utf-8");
            EXPECT_NE(page.body.find("Open the page by the program's own address"), std::string::npos) << page.body;
            EXPECT_EQ(login.status, 421) << c.host;
        }
        EXPECT_EQ(gate->MayOpenSocket(origin, host, "", now), c.served) << c.host;
        Send("POST", "/api/rotors/1/stop", {}, {}, {}, "127.0.0.1", origin);
    }
}

// Where a login is required the page is opened by whatever name the
// network gives this computer, and the session is what is checked.
TEST_F(WebGateTest, WithALoginAnyHostIsServedToASession) {
    Gate(true);
    host = "rotor.example.org:8080";
    const std::string cookie = SessionCookie(LogIn("right horse"));
    ASSERT_FALSE(cookie.empty());
    EXPECT_EQ(Send("GET", "/api/rotors", {}, {}, cookie).status, 200);
    EXPECT_EQ(Send("GET", "/", {}, {}, cookie).body, "PAGE");
    EXPECT_EQ(Send("POST", "/api/rotors/1/move", "{\"azimuth\":200}", "application/json", cookie, "127.0.0.1",
                   "http://rotor.example.org:8080")
                  .status,
              200);
    EXPECT_TRUE(gate->MayOpenSocket("http://rotor.example.org:8080", host, cookie, now));
    EXPECT_EQ(Send("GET", "/api/rotors").status, 401) << "without a session, as anywhere";
}

// The answers to a request for another host say why, and name the address
// to open instead; the host it named is shown as text only.
TEST_F(WebGateTest, AWrongHostIsToldTheProgramsOwnAddress) {
    WebGate::Options o;
    o.loginRequired = false;
    o.listenAddress = ReadIpAddress("127.0.0.9");
    o.pageAddress = "http://127.0.0.9:8080/";
    gate = std::make_unique<WebGate>(t, std::move(o));
    host = "127.0.0.9:8080";
    EXPECT_EQ(Send("GET", "/api/rotors").status, 200);
    host = "evil.example:8080\"<b>&";
    const WebAnswer page = Send("GET", "/");
    EXPECT_EQ(page.status, 421);
    EXPECT_NE(page.body.find("<a href=\"http://127.0.0.9:8080/\">http://127.0.0.9:8080/</a>"), std::string::npos)
        << page.body;
    EXPECT_NE(page.body.find("evil.example:8080&quot;&lt;b&gt;&amp;"), std::string::npos) << page.body;
    EXPECT_EQ(page.body.find("<b>&"), std::string::npos) << page.body;
    const WebAnswer api = Send("GET", "/api/rotors");
    EXPECT_NE(api.body.find("http://127.0.0.9:8080/"), std::string::npos) << api.body;
    const std::optional<WebAnswer> socket = gate->RefuseSocket("http://" + host, host, "", now);
    ASSERT_TRUE(socket);
    EXPECT_EQ(socket->status, 403);
    EXPECT_NE(socket->body.find("\"wrong_host\""), std::string::npos) << socket->body;
}

TEST(WebHost, OwnHostsAreLoopbackNamesAndTheAddressListenedOn) {
    const std::optional<IpAddress> lan = ReadIpAddress("192.0.2.5");
    const std::optional<IpAddress> v6 = ReadIpAddress("2001:db8::5");
    const struct {
        const char* host;
        const std::optional<IpAddress>& listening;
        bool own;
    } cases[] = {
        {"192.0.2.5:8080", lan, true},    {"192.0.2.5", lan, true},        {"192.0.2.6:8080", lan, false},
        {"[2001:db8::5]:8080", v6, true}, {"[2001:DB8:0::5]", v6, true},   {"2001:db8::5", v6, false},
        {"127.0.0.1:8080", lan, true},    {" localhost:8080 ", lan, true}, {"local host:8080", lan, false},
        {"localhost:123456", lan, false}, {"[::1", lan, false},            {"[::1]x", lan, false},
    };
    for (const auto& c : cases) EXPECT_EQ(HostIsOwn(c.host, c.listening), c.own) << c.host;
}

TEST_F(WebGateTest, AShortMoveRetargetsATurnUnderWay) {
    Gate(false);
    ASSERT_EQ(Move("{\"azimuth\":300}", {}).status, 200);
    ASSERT_TRUE(t.Slot(1).TurnRight || t.Slot(1).TurnLeft);
    // Within MinimumDelta of the heading (100): nothing new turns, but the
    // turn under way now ends here instead of at 300.
    const WebAnswer a = Move("{\"azimuth\":102}", {});
    EXPECT_EQ(a.status, 200);
    EXPECT_NE(a.body.find("\"moving\":false"), std::string::npos) << a.body;
    EXPECT_NEAR(t.Slot(1).Calibration[static_cast<size_t>(t.Slot(1).TargetIndex)], 102, 1);
}

TEST_F(WebGateTest, MovesGoThroughTheMoveRules) {
    Gate(false);
    const struct {
        const char* body;
        int status;
        const char* error;  // in the body
        int value;          // what RotorCommand gets, -1000 for no call
    } cases[] = {
        {"{\"azimuth\":200}", 200, "\"moving\":true", 200},
        {" { \"azimuth\" : 200.4 } ", 200, "\"moving\":true", 200},
        {"{\"azimuth\":-90}", 200, "\"azimuth\":270", 270},
        {"{\"azimuth\":2e2}", 200, "\"azimuth\":200", 200},
        // Within MinimumDelta: nothing turns, but a turn under way would end here.
        {"{\"azimuth\":102}", 200, "\"moving\":false", 102},
        {"{\"azimuth\":361}", 422, "\"out_of_range\"", -1000},
        {"{\"azimuth\":-360}", 200, "\"azimuth\":0,", 0},
        {"{\"azimuth\":-361}", 422, "\"out_of_range\"", -1000},
        {"{\"azimuth\":1e9}", 422, "\"out_of_range\"", -1000},
        {"{\"azimuth\":65535}", 422, "\"out_of_range\"", -1000},  // the stop code as a number
        {"{\"azimuth\":\"200\"}", 400, "\"bad_request\"", -1000},
        {"{\"azimuth\":200,\"x\":1}", 400, "\"bad_request\"", -1000},
        {"{\"azimuth\":01}", 400, "\"bad_request\"", -1000},
        {"{\"azimuth\":NaN}", 400, "\"bad_request\"", -1000},
        {"{\"azimuth\":}", 400, "\"bad_request\"", -1000},
        {"[200]", 400, "\"bad_request\"", -1000},
        {"", 400, "\"bad_request\"", -1000},
    };
    const RotorTable atRest = t;
    for (const auto& c : cases) {
        const MoveState expected = c.value == -1000 ? StateOf(t.Slot(1)) : Direct(c.value);
        const WebAnswer a = Move(c.body, {});
        EXPECT_EQ(a.status, c.status) << c.body << " " << a.body;
        EXPECT_NE(a.body.find(c.error), std::string::npos) << c.body << " " << a.body;
        EXPECT_EQ(StateOf(t.Slot(1)), expected) << c.body;
        t = atRest;
    }
    EXPECT_EQ(Send("POST", "/api/rotors/1/move", "{\"azimuth\":200}", "text/plain").status, 415);
    EXPECT_EQ(Move("{\"azimuth\":200}", {}, 2).status, 404) << "slot 2 is empty";
    EXPECT_EQ(Send("POST", "/api/rotors/5/move", "{\"azimuth\":200}", "application/json").status, 404);
    EXPECT_EQ(Send("POST", "/api/rotors/1/move", std::string(kMaxWebBodyBytes + 1, ' '), "application/json").status,
              413);

    t.Slot(1).Lock = true;
    const WebAnswer locked = Move("{\"azimuth\":200}", {});
    EXPECT_EQ(locked.status, 409);
    EXPECT_NE(locked.body.find("\"locked\""), std::string::npos);
    EXPECT_EQ(StateOf(t.Slot(1)), StateOf(atRest.Slot(1)));
    EXPECT_EQ(Send("POST", "/api/rotors/1/stop").status, 200) << "a stop is taken from a locked slot";
    EXPECT_TRUE(t.Slot(1).StopRequest);

    t = atRest;
    t.Closing = true;
    EXPECT_EQ(Move("{\"azimuth\":200}", {}).status, 503);
    EXPECT_EQ(StateOf(t.Slot(1)), StateOf(atRest.Slot(1)));
    EXPECT_EQ(Send("POST", "/api/rotors/1/stop").status, 200);
    EXPECT_NE(Send("GET", "/api/rotors").body.find("\"closing\":true"), std::string::npos);

    // No reading yet, and a stall that way: refused with a word of their own.
    t = atRest;
    t.Slot(1).HasReading = false;
    const WebAnswer unread = Move("{\"azimuth\":200}", {});
    EXPECT_EQ(unread.status, 503);
    EXPECT_NE(unread.body.find("\"no_reading\""), std::string::npos) << unread.body;
    EXPECT_EQ(StateOf(t.Slot(1)), StateOf(atRest.Slot(1)));
    t = atRest;
    t.Slot(1).StalledLeft = t.Slot(1).StalledRight = true;
    const WebAnswer stalled = Move("{\"azimuth\":200}", {});
    EXPECT_EQ(stalled.status, 409);
    EXPECT_NE(stalled.body.find("\"stalled\""), std::string::npos) << stalled.body;
    EXPECT_EQ(StateOf(t.Slot(1)), StateOf(atRest.Slot(1)));
}

// The go-to takes what the window's entry takes, decided by the same code,
// and moves through the same rules as a move by azimuth.
TEST_F(WebGateTest, GoToTakesWhatTheWindowsEntryTakes) {
    test::TempDirectory dir;
    LibraryBuilder builder;
    ASSERT_TRUE(builder.Add("QQ1ABC", "KP20LE"));
    dir.Write("ZRK.LIB", builder.LibraryBytes());
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);

    const std::string session = SessionCookie((Gate(), LogIn("right horse")));
    t.UseLibrary = true;
    const int jn35 = LocatorBearing("JN35AA", t.Locator);
    const int kp20 = LocatorBearing("KP20LE", t.Locator);
    const struct {
        std::string body;
        int status;
        std::string inBody;
        int value;  // what RotorCommand gets, -1000 for no call
    } cases[] = {
        {R"({"target":"200"})", 200, "\"azimuth\":200,\"target\":\"200\",\"locator\":null", 200},
        {R"({"target":"$C8"})", 200, "\"azimuth\":200,", 200},  // the window's hexadecimal
        {R"({"target":"JN35AA"})", 200, "\"locator\":\"JN35AA\",\"longPath\":false,\"moving\":true", jn35},
        {R"( { "target" : "jn35aa LP" } )", 200,
         "\"azimuth\":" + std::to_string(LongPathBearing(jn35)) + ",", LongPathBearing(jn35)},
        {R"({"target":"JN35AA LP"})", 200, "\"longPath\":true", LongPathBearing(jn35)},
        {R"({"target":"qq1abc"})", 200, "\"azimuth\":" + std::to_string(kp20) + ",", kp20},
        {R"({"target":"QQ1ABC LP"})", 200, "\"locator\":\"KP20LE\",\"longPath\":true", LongPathBearing(kp20)},
        {R"({"target":"QQ9ZZ"})", 422, "\"call_not_found\"", -1000},
        {R"({"target":"QQ9ZZ LP"})", 422, "\"call_not_found\"", -1000},
        {R"({"target":"100"})", 200, "\"moving\":false", 100},  // within MinimumDelta
        // A number, a fraction too, is an azimuth, rounded as a move's is;
        // with the library on it is still no call.
        {R"({"target":"250.4"})", 200, "\"azimuth\":250,\"target\":\"250.4\",\"locator\":null,\"longPath\":false", 250},
        {R"({"target":"200.5"})", 200, "\"azimuth\":200,", 200},
        {R"({"target":"-10"})", 200, "\"azimuth\":350,", 350},
        {R"({"target":"2.5e2"})", 200, "\"azimuth\":250,", 250},
        {R"({"target":"361"})", 422, "\"out_of_range\"", -1000},
        {R"({"target":"1e9"})", 422, "\"out_of_range\"", -1000},
        {R"({"target":"250,4"})", 422, "\"call_not_found\"", -1000},
        {R"({"target":""})", 400, "\"bad_request\"", -1000},
        {R"({"target":200})", 400, "\"bad_request\"", -1000},
        {R"({"target":"JN35AA","x":1})", 400, "\"bad_request\"", -1000},
        {R"({"target":"JN\u0000"})", 400, "\"bad_request\"", -1000},
        {R"({"azimuth":200})", 400, "\"bad_request\"", -1000},
        {"", 400, "\"bad_request\"", -1000},
    };
    const RotorTable atRest = t;
    for (const auto& c : cases) {
        const MoveState expected = c.value == -1000 ? StateOf(t.Slot(1)) : Direct(c.value);
        const WebAnswer a = Send("POST", "/api/rotors/1/goto", c.body, "application/json", session);
        EXPECT_EQ(a.status, c.status) << c.body << " " << a.body;
        EXPECT_NE(a.body.find(c.inBody), std::string::npos) << c.body << " " << a.body;
        EXPECT_EQ(StateOf(t.Slot(1)), expected) << c.body;
        t = atRest;
    }

    // Without the library a call is only a bad text; with it unreadable, its message.
    t.UseLibrary = false;
    const WebAnswer off = Send("POST", "/api/rotors/1/goto", R"({"target":"QQ1ABC"})", "application/json", session);
    EXPECT_EQ(off.status, 422);
    EXPECT_NE(off.body.find("\"unknown_target\""), std::string::npos) << off.body;
    EXPECT_NE(off.body.find("ZRK.LIB is off"), std::string::npos) << off.body;
    for (const char* bad : {R"({"target":"200 LP"})", R"({"target":"not a place"})", R"({"target":"250,4"})"}) {
        const WebAnswer a = Send("POST", "/api/rotors/1/goto", bad, "application/json", session);
        EXPECT_EQ(a.status, 422) << bad;
        EXPECT_NE(a.body.find("\"unknown_target\""), std::string::npos) << bad << " " << a.body;
    }
    EXPECT_EQ(StateOf(t.Slot(1)), StateOf(atRest.Slot(1)));
    t.UseLibrary = true;
    ASSERT_EQ(unlink("ZRK.LIB"), 0);
    const WebAnswer missing = Send("POST", "/api/rotors/1/goto", R"({"target":"QQ1ABC"})", "application/json", session);
    EXPECT_EQ(missing.status, 503);
    EXPECT_NE(missing.body.find("\"library_error\""), std::string::npos) << missing.body;
    EXPECT_NE(missing.body.find("ZRK.LIB not found in "), std::string::npos) << missing.body;
    EXPECT_EQ(Send("POST", "/api/rotors/1/goto", R"({"target":"JN35AA"})", "application/json", session).status, 200)
        << "a locator needs no library";
    ASSERT_EQ(chdir(saved), 0);

    t = atRest;
    EXPECT_EQ(Send("POST", "/api/rotors/1/goto", R"({"target":"200"})", "text/plain", session).status, 415);
    const WebAnswer get = Send("GET", "/api/rotors/1/goto", {}, {}, session);
    EXPECT_EQ(get.status, 405) << "a plain GET turns nothing";
    EXPECT_EQ(Header(get, "Allow"), "POST");
    EXPECT_EQ(Send("POST", "/api/rotors/1/goto", R"({"target":"200"})", "application/json").status, 401);
    EXPECT_EQ(Send("POST", "/api/rotors/2/goto", R"({"target":"200"})", "application/json", session).status, 404);
    ASSERT_GT(LongPathBearing(jn35), 180);
    t.Slot(1).RotationRange = 180;
    const WebAnswer far = Send("POST", "/api/rotors/1/goto", R"({"target":"JN35AA LP"})", "application/json", session);
    EXPECT_EQ(far.status, 422);
    EXPECT_NE(far.body.find("\"out_of_range\""), std::string::npos) << far.body;
    t = atRest;
    t.Slot(1).Lock = true;
    EXPECT_EQ(Send("POST", "/api/rotors/1/goto", R"({"target":"JN35AA"})", "application/json", session).status, 409);
    t = atRest;
    t.Closing = true;
    EXPECT_EQ(Send("POST", "/api/rotors/1/goto", R"({"target":"JN35AA"})", "application/json", session).status, 503);
    EXPECT_EQ(StateOf(t.Slot(1)), StateOf(atRest.Slot(1)));
}

// Slots that are not enabled are listed too, so a page sees slot 4 with its placeholder name. A
// slot at rest has a null target, and quotes and backslashes in a name are escaped so that the
// answer stays valid JSON.
TEST_F(WebGateTest, RotorsListEverySlot) {
    Gate(false);
    t.Slot(1).Name = "Say \"hi\"\\";
    const std::string body = Send("GET", "/api/rotors").body;
    EXPECT_NE(body.find("{\"rotor\":1,\"name\":\"Say \\\"hi\\\"\\\\\",\"enabled\":true,\"heading\":100,\"target\":null,"
                        "\"turning\":false,\"range\":360,\"centerSouth\":true,\"locked\":false"),
              std::string::npos)
        << body;
    EXPECT_NE(body.find("{\"rotor\":4,\"name\":\"N/A\",\"enabled\":false"), std::string::npos) << body;
}

// The rotor state carries Hamlib's status flags, as rotctl's \get_status
// gives them, and the stall: an elevation rotor's in the elevation's names.
TEST_F(WebGateTest, RotorStateTellsTurnsEndsAndStalls) {
    Gate(false);
    test::EnableWithFileDefaults(t, 2, "Elevation");
    t.Slot(2).RotationRange = 90;
    t.NetworkElevationRotor = 2;
    BuildCalibration(t);
    t.Slot(2).SmoothInput = 57;
    const RotorsCase cases[] = {
        {"at rest", [](RotorTable&) {}, "\"stalled\":false,\"status\":[]", "\"stalled\":false,\"status\":[]"},
        {"turning", [](RotorTable& r) { r.Slot(1).TurnRight = true; r.Slot(2).TurnLeft = true; },
         "\"status\":[\"MOVING\",\"MOVING_AZ\",\"MOVING_RIGHT\"]", "\"status\":[\"MOVING\",\"MOVING_EL\",\"MOVING_DOWN\"]"},
        {"at the ends", [](RotorTable& r) { r.Slot(1).SmoothInput = 0; r.Slot(2).SmoothInput = 255; },
         "\"status\":[\"LIMIT_LEFT\"]", "\"status\":[\"LIMIT_UP\"]"},
        {"stalled", [](RotorTable& r) { r.Slot(1).StalledRight = true; r.Slot(2).StalledLeft = true; },
         "\"stalled\":true,\"status\":[\"LIMIT_RIGHT\"]", "\"stalled\":true,\"status\":[\"LIMIT_DOWN\"]"},
    };
    ExpectRotorsSay(cases);
}

// What the page draws for each slot: an elevation slot (90 degrees or less)
// as a quarter dial, an azimuth slot with the elevation of the slot that
// turns its antenna up and down, by the setting or by its controller.
TEST_F(WebGateTest, RotorsNameTheirAxisAndTheirElevationRotor) {
    Gate(false);
    test::EnableWithFileDefaults(t, 2, "Elevation");
    t.Slot(2).RotationRange = 90;
    BuildCalibration(t);
    const RotorsCase cases[] = {
        {"unpaired", [](RotorTable&) {}, "\"axis\":\"azimuth\",\"elevationRotor\":null",
         "\"axis\":\"elevation\",\"elevationRotor\":null"},
        {"by the setting", [](RotorTable& r) { r.NetworkElevationRotor = 2; },
         "\"axis\":\"azimuth\",\"elevationRotor\":2", "\"axis\":\"elevation\",\"elevationRotor\":null"},
        {"by the controller", [](RotorTable& r) { r.Slot(1).ControllerElevation = 2; },
         "\"axis\":\"azimuth\",\"elevationRotor\":2", "\"axis\":\"elevation\",\"elevationRotor\":null"},
        {"a disabled partner", [](RotorTable& r) { r.NetworkElevationRotor = 2; r.Slot(2).Enabled = false; },
         "\"axis\":\"azimuth\",\"elevationRotor\":null", "\"enabled\":false,\"commands\""},
        {"a 91-degree slot", [](RotorTable& r) { r.Slot(2).RotationRange = 91; },
         "\"axis\":\"azimuth\"", "\"axis\":\"azimuth\""},
    };
    ExpectRotorsSay(cases);
}

TEST_F(WebGateTest, PresetsAreListedBehindTheLoginWithTheirTextEscaped) {
    Gate();
    const std::string session = SessionCookie(LogIn("right horse"));
    EXPECT_EQ(Send("GET", "/api/presets", {}, {}, session).body, R"({"presets":[]})");
    // Set after the login, on the running gate: the next request sees the new list in the order
    // given, without a new session.
    gate->SetPresets({{"Say \"hi\" <script>\\", "JN35AA LP"}, {"Europe", "045"}});
    EXPECT_EQ(Send("GET", "/api/presets").status, 401);
    const WebAnswer listed = Send("GET", "/api/presets", {}, {}, session);
    EXPECT_EQ(listed.status, 200);
    EXPECT_EQ(listed.contentType, "application/json");
    EXPECT_EQ(listed.body, R"({"presets":[{"name":"Say \"hi\" \u003cscript\u003e\\","target":"JN35AA LP"},)"
                           R"({"name":"Europe","target":"045"}]})");
    EXPECT_EQ(Send("POST", "/api/presets", "{}", "application/json", session).status, 405);
    EXPECT_EQ(t.Slot(1).Commands, 0u) << "listing turns nothing";
}

TEST(WebParsing, CookiesFormsPathsAndBodies) {
    EXPECT_EQ(GoToBodyTarget(R"({"target":"JN35AA LP"})"), "JN35AA LP");
    EXPECT_EQ(GoToBodyTarget(R"({"target":"a\"b\\c\/d\u0041\u00e9"})"), "a\"b\\c/dA\xc3\xa9");
    EXPECT_EQ(GoToBodyTarget(R"({"target":"a"b"})"), std::nullopt);
    EXPECT_EQ(GoToBodyTarget(R"({"target":"a\"})"), std::nullopt);
    EXPECT_EQ(GoToBodyTarget(R"({"target":"\ud800"})"), std::nullopt);
    EXPECT_EQ(GoToBodyTarget(R"({"target":"\u12"})"), std::nullopt);
    EXPECT_EQ(GoToBodyTarget(R"({"target":"\x"})"), std::nullopt);
    EXPECT_EQ(GoToBodyTarget("{\"target\":\"a\tb\"}"), std::nullopt) << "a raw control character";

    EXPECT_EQ(CookieValue("a=1; zrk_session=abc ; b=2", "zrk_session"), "abc");
    EXPECT_EQ(CookieValue("xzrk_session=abc", "zrk_session"), std::nullopt);
    EXPECT_EQ(CookieValue("zrk_session", "zrk_session"), std::nullopt);
    EXPECT_EQ(CookieValue("", "zrk_session"), std::nullopt);
    EXPECT_EQ(FormField("a=1&password=p%40ss+word%21", "password"), "p@ss word!");
    EXPECT_EQ(FormField("password=%4", "password"), std::nullopt);
    EXPECT_EQ(FormField("password=%zz", "password"), std::nullopt);
    EXPECT_EQ(FormField("password", "password"), "");
    EXPECT_EQ(FormField("passwordx=1", "password"), std::nullopt);
    EXPECT_EQ(RoutePathMatch("/api/rotors/{rotor}/stop", "/api/rotors/4/stop"), 4);
    EXPECT_EQ(RoutePathMatch("/api/rotors/{rotor}/goto", "/api/rotors/2/goto"), 2);
    EXPECT_EQ(RoutePathMatch("/api/rotors/{rotor}/stop", "/api/rotors/0/stop"), std::nullopt);
    EXPECT_EQ(RoutePathMatch("/api/rotors/{rotor}/move", "/api/rotors/5/move"), std::nullopt);
    EXPECT_EQ(RoutePathMatch("/api/rotors/{rotor}/move", "/api/rotors/1/move/"), std::nullopt);
    EXPECT_EQ(RoutePathMatch("/api/rotors/{rotor}/move", "/api/rotors/11/move"), std::nullopt);
    EXPECT_EQ(RoutePathMatch("/api/rotors/{rotor}/move", "/api/rotors/1/stop"), std::nullopt);
    EXPECT_EQ(RoutePathMatch("/api/rotors", "/api/rotors"), 0);
    EXPECT_EQ(RoutePathMatch("/api/rotors", "/api/rotors/"), std::nullopt);
    EXPECT_EQ(RoutePathMatch("/api/*", "/api/"), 0);
    EXPECT_EQ(RoutePathMatch("/api/*", "/api/x/y"), 0);
    EXPECT_EQ(RoutePathMatch("/api/*", "/api"), std::nullopt);
    EXPECT_EQ(MoveBodyAzimuth("{\"azimuth\":-0.5e1}"), -5.0);
    EXPECT_EQ(MoveBodyAzimuth("{\"azimuth\":1.}"), std::nullopt);
    EXPECT_EQ(MoveBodyAzimuth("{\"azimuth\":+1}"), std::nullopt);
    EXPECT_EQ(MoveBodyAzimuth("{\"azimuth\":1e999}"), std::nullopt);
    EXPECT_EQ(JsonString(std::string("a\n\x01\"", 4)), "\"a\\u000a\\u0001\\\"\"");
    EXPECT_EQ(JsonString("<b>&amp;</b>"), R"("\u003cb\u003e\u0026amp;\u003c/b\u003e")") << "no markup in an answer";
}

}  // namespace
}  // namespace zrk
