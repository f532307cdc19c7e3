// The browser approval against the fake service: the proof key, every way a start or poll reply can
// end the approval, and what an approval leaves on the transport. The tests play the browser: the
// opener records the page and sends the account page's decision to the fake.
#include "api/approval.h"

#include "api/failure_text.h"
#include "api/sentences.h"
#include "api/fake_service.h"
#include "api/http/http.h"
#include "config/build_settings.h"
#include "support/scratch_home.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <sys/stat.h>

namespace
{
    using nlohmann::json;
    using testing_support::failure_text;
    using testing_support::fake_service;
    using namespace std::chrono_literals;


    // 43 characters, the length the start check demands of both `id` and `pollToken`. The cases
    // below drop one character, or swap the last for a plus sign, to get just outside the rule.
    const std::string handle(43, 'h');

    // Each test gets a new fixture, so the transport, the recorded pages and the reports start
    // empty. The fake is one process shared by the suite, and what it keeps would carry over
    // without the reset in SetUp.
    class approval : public ::testing::Test
    {
    protected:
        // The constructor returns only once the child has named its control port, so the first
        // reset can be sent at once.
        static void SetUpTestSuite() { fake = new fake_service(); }
        static void TearDownTestSuite() { delete fake; }
        void SetUp() override { fake->reset(); }

        // Runs the approval; `decision` is what the browser answers ("" leaves the session undecided).
        std::string approve(const std::string& decision, bool browser_opens = true,
                            api::approval_pacing pacing = {1ms, 2, 100})
        {
            // The decision is sent from inside the opener, before the first poll, so a decided run
            // needs a single poll. The session id is what follows the first '=' of the page
            // address: ".../account?launcher=ID" gives "ID".
            auto opener = [&, decision, browser_opens](const std::string& address) {
                opened.push_back(address);
                if (!decision.empty())
                    fake->decide(address.substr(address.find('=') + 1), decision);
                return browser_opens;
            };
            auto progress = [&](const std::wstring& status, int percent) { reports.push_back({status, percent}); };
            // "" means that approve_install returned. Any std::exception turns into its text, so a
            // library error shows up here too and not only the sentences for the user.
            return failure_text([&] { api::approve_install(session, progress, opener, pacing); });
        }

        // Counts from the last reset, so a test that loops over cases must reset in each round to
        // get the count of one case.
        int polls() { return static_cast<int>(fake->requests_to("/api/install/session/poll").size()); }

        static inline fake_service* fake = nullptr;
        // Must stay above `session`, which watches this flag: members are built in this order and
        // destroyed in reverse, so the flag outlives the transport.
        std::atomic<bool> cancel{false};
        utility::transport session{cancel};
        std::vector<std::string> opened;
        std::vector<std::pair<std::wstring, int>> reports;
    };
}

// The challenge is the SHA-256 of the verifier text in base64url without padding. 256 bits at 6
// bits a character need 43 characters, hence the sizes below.
TEST(proof_key, challenge_is_the_s256_transformation)
{
    // The worked example of the proof-key standard.
    EXPECT_EQ(api::challenge_of("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    // Two keys are made because a constant verifier would pass every other check here.
    const api::proof_key one = api::make_proof_key(), two = api::make_proof_key();
    EXPECT_EQ(one.verifier.size(), 43u);
    EXPECT_EQ(one.challenge.size(), 43u);
    EXPECT_EQ(api::challenge_of(one.verifier), one.challenge);
    EXPECT_NE(one.verifier, two.verifier);
}

TEST_F(approval, approved_with_a_sign_in)
{
    ASSERT_EQ(approve("approved"), "");
    const json sessions = fake->sessions();
    // ASSERT and not EXPECT, because the next line reads element 0.
    ASSERT_EQ(sessions.size(), 1u);
    const std::string id = sessions[0]["id"], code = sessions[0]["userCode"];

    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], std::string(config::build::service_web_address) + "/account?launcher=" + id);
    ASSERT_EQ(reports.size(), 1u);
    // The code is widened character by character, which is enough for its ASCII digits and
    // letters.
    EXPECT_EQ(reports[0].first, L"Approve Setup in your browser.\nMatch this code: " + std::wstring(code.begin(), code.end()));
    EXPECT_EQ(reports[0].second, -1);

    // The 14 characters of "norla_install_" and 43 more. It is written out rather than taken from
    // the fake's constant.
    EXPECT_EQ(session.bearer_token, L"norla_install_AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_abcde");
    // Compared as text, so the key order (name, token, uuid) and the absence of spaces are part of
    // what is checked.
    EXPECT_EQ(session.sign_in, std::string("{\"name\":\"Builder_42\",\"token\":\"") + fake_service::refresh_token +
                                   "\",\"uuid\":\"" + fake_service::uuid + "\"}");

    // The start sends only the challenge; each poll proves the verifier (the fake refuses a wrong one).
    const json start = json::parse(fake->requests_to("/api/install/session/start").at(0)["body"].get<std::string>());
    // Exactly two fields, the purpose and the challenge: a verifier sent along by mistake would
    // make it three.
    EXPECT_EQ(start.size(), 2u);
    EXPECT_EQ(start["purpose"], "install");
    const json polls_sent = fake->requests_to("/api/install/session/poll");
    ASSERT_EQ(polls_sent.size(), 1u);
    const json poll = json::parse(polls_sent[0]["body"].get<std::string>());
    EXPECT_EQ(poll["id"], id);
    EXPECT_EQ(poll["verifier"].get<std::string>().size(), 43u);
    // If the two were equal, the start would already have given away the secret that the poll is
    // meant to prove.
    EXPECT_NE(poll["verifier"], start["challenge"]);
    // `header` returns "" for a header that is absent, so this checks that none was sent.
    EXPECT_EQ(fake_service::header(polls_sent[0], "Authorization"), "") << "the token comes only after the approval";
}

TEST_F(approval, approved_replies_and_what_they_leave)
{
    // The two flags are separate because the token is kept before the sign-in is checked: a bad
    // sign-in ends with an error but leaves the token, while a bad token leaves neither.
    struct approved_case
    {
        const char* what;
        json changes;
        std::string sentence;
        bool token_stored;
        bool signed_in;
    };
    const std::string prefix = "norla_install_", refresh_prefix = "norla1_";
    // Each row breaks one rule and keeps the others. 57 times 'a' has the right total length (14 +
    // 43), so only the missing prefix can refuse it; 42 characters and a plus sign also make 57,
    // so only the plus sign can. The names of 16 and 17 characters stand on either side of the
    // limit.
    const approved_case cases[] = {
        {"full reply", json::object(), "", true, true},
        {"no uuid: no sign-in", {{"uuid", nullptr}}, "", true, false},
        {"empty uuid: no sign-in", {{"uuid", ""}}, "", true, false},
        {"uuid without a name", {{"name", nullptr}}, sentence::bad_sign_in, true, false},
        {"17-character name", {{"name", std::string(17, 'n')}}, sentence::bad_sign_in, true, false},
        {"16-character name", {{"name", std::string(16, 'n')}}, "", true, true},
        {"name with a hyphen", {{"name", "a-b"}}, sentence::bad_sign_in, true, false},
        {"upper-case uuid", {{"uuid", "0123456789ABCDEF0123456789ABCDEF"}}, sentence::bad_sign_in, true, false},
        {"short refresh token", {{"refreshToken", refresh_prefix + std::string(42, 'r')}}, sentence::bad_sign_in, true, false},
        {"no refresh token", {{"refreshToken", nullptr}}, sentence::bad_sign_in, true, false},
        {"token without its prefix", {{"downloadToken", std::string(57, 'a')}}, sentence::bad_token, false, false},
        {"token of another product", {{"downloadToken", "nurla_install_" + std::string(43, 'a')}}, sentence::bad_token, false, false},
        {"token with 42 characters after the prefix", {{"downloadToken", prefix + std::string(42, 'a')}}, sentence::bad_token, false, false},
        {"token with a plus sign", {{"downloadToken", prefix + std::string(42, 'a') + "+"}}, sentence::bad_token, false, false},
        {"no token", {{"downloadToken", nullptr}}, sentence::bad_token, false, false},
    };
    for (const auto& c : cases)
    {
        // `configure` merges into what is already set, so without the reset the changes of earlier
        // rows would pile up.
        fake->reset();
        fake->configure({{"approval_changes", c.changes}});
        std::atomic<bool> flag{false};
        // A new transport for each row: a token left by an earlier row would hide that this one
        // stored none.
        utility::transport fresh(flag);
        auto opener = [&](const std::string& address) {
            // Passing on the fake's answer makes a refused decision end as a browser that did not
            // open, instead of polling up to the limit of 5.
            return fake->decide(address.substr(address.find('=') + 1), "approved");
        };
        const std::string outcome =
            failure_text([&] { api::approve_install(fresh, [](const std::wstring&, int) {}, opener, {1ms, 1, 5}); });
        EXPECT_EQ(outcome, c.sentence) << c.what;
        EXPECT_EQ(!fresh.bearer_token.empty(), c.token_stored) << c.what;
        EXPECT_EQ(!fresh.sign_in.empty(), c.signed_in) << c.what;
    }
}

// A number where the token belongs is not turned into a sentence: the JSON library's own exception
// comes through. Only part of its text is compared, so the rest of the message may differ.
TEST_F(approval, token_of_another_type_fails_with_the_json_type_error)
{
    fake->configure({{"approval_changes", {{"downloadToken", 5}}}});
    EXPECT_NE(approve("approved").find("type must be string"), std::string::npos);
}

TEST_F(approval, malformed_start_replies_stop_before_the_code_is_shown)
{
    const json good = {{"id", handle}, {"pollToken", handle}, {"userCode", "0A1B2C3D"}};
    // In order: a lower-case code, an id of 42 characters, a poll token of the right length with a
    // plus sign, a code of 7 characters, no code, no id. Each inner list is made of pairs that
    // begin with a string, which is why the library builds objects and not arrays.
    const json cases[] = {
        {{"id", handle}, {"pollToken", handle}, {"userCode", "0a1b2c3d"}},
        {{"id", handle.substr(1)}, {"pollToken", handle}, {"userCode", "0A1B2C3D"}},
        {{"id", handle}, {"pollToken", handle.substr(1) + "+"}, {"userCode", "0A1B2C3D"}},
        {{"id", handle}, {"pollToken", handle}, {"userCode", "0A1B2C3"}},
        {{"id", handle}, {"pollToken", handle}},
        {{"pollToken", handle}, {"userCode", "0A1B2C3D"}},
    };
    for (const json& reply : cases)
    {
        fake->configure({{"overrides", {{"/api/install/session/start", {{"status", 200}, {"body", reply.dump()}}}}}});
        // `approve` appends to both vectors, and they last for the whole test. Cleared here, they
        // show what this reply alone caused.
        reports.clear();
        opened.clear();
        EXPECT_EQ(approve("approved"), sentence::bad_start) << reply.dump();
        EXPECT_TRUE(reports.empty()) << reply.dump();
        EXPECT_TRUE(opened.empty()) << reply.dump();
    }
    // The same check lets a well-formed reply through to the browser.
    fake->configure({{"overrides", {{"/api/install/session/start", {{"status", 200}, {"body", good.dump()}}}}}});
    EXPECT_EQ(approve(""), sentence::account) << "the fake knows no such session, so the first poll is refused";
    // The last malformed case left the vector empty, so the one entry comes from the well-formed
    // reply.
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(approval, declined_in_the_browser)
{
    EXPECT_EQ(approve("denied"), sentence::declined);
    // The refusal is final: the first poll that reports it ends the wait, and no token is stored.
    EXPECT_EQ(polls(), 1);
    EXPECT_TRUE(session.bearer_token.empty());
}

TEST_F(approval, undecided_replies_keep_waiting)
{
    // None of these is an exact "approved" or "denied", so each must count as undecided.
    // "APPROVED" shows that the comparison respects case.
    for (const json& waiting : {json(nullptr), json("pending"), json("APPROVED"), json("")})
    {
        // Also empties the request log; otherwise the second case would count 6 polls instead of
        // 3.
        fake->reset();
        fake->configure({{"waiting_status", waiting}, {"decide_after", {{"polls", 3}, {"decision", "approved"}}}});
        std::atomic<bool> flag{false};
        utility::transport fresh(flag);
        EXPECT_EQ(failure_text([&] {
                      api::approve_install(fresh, [](const std::wstring&, int) {}, [](const std::string&) { return true; },
                                           {1ms, 1, 100});
                  }),
                  "")
            << waiting.dump();
        // The third poll itself brings the approval, so there is no fourth.
        EXPECT_EQ(polls(), 3) << waiting.dump();
    }
}

TEST_F(approval, hundredth_poll_decides_or_expires)
{
    // The decision arrives with the last poll that the pacing allows, so a loop that stopped one
    // short would report an expiry here.
    fake->configure({{"decide_after", {{"polls", 100}, {"decision", "approved"}}}});
    EXPECT_EQ(approve("", true, {1ms, 1, 100}), "");
    EXPECT_EQ(polls(), 100);

    // Drops the planned decision and the first 100 polls from the log. The second run is never
    // decided and must stop after exactly 100 of its own.
    fake->reset();
    EXPECT_EQ(approve("", true, {1ms, 1, 100}), sentence::expired);
    EXPECT_EQ(polls(), 100) << "no poll after the hundredth";
}

// Fixes the order: the code is reported, then the browser is opened, then polling starts. A
// failure to open stops before the first poll.
TEST_F(approval, browser_that_cannot_open)
{
    EXPECT_EQ(approve("", false), sentence::no_browser);
    EXPECT_EQ(reports.size(), 1u) << "the code was shown first";
    EXPECT_EQ(polls(), 0);
}

TEST_F(approval, refused_poll_ends_the_approval)
{
    fake->configure({{"overrides", {{"/api/install/session/poll", {{"status", 500}, {"body", "{}"}}}}}});
    EXPECT_EQ(approve(""), sentence::account);
    EXPECT_EQ(polls(), 1) << "no retry";
}

TEST_F(approval, cancel_while_waiting_ends_it_before_a_poll)
{
    // The flag has to be set from a second thread, because `approve` blocks this one until the
    // approval ends.
    std::thread canceler([&] {
        std::this_thread::sleep_for(300ms);
        cancel = true;
    });
    const auto began = std::chrono::steady_clock::now();
    // An empty pacing takes the type's defaults, so the first wait is far longer than the 300 ms
    // before the cancel.
    const std::string outcome = approve("", true, {});
    const auto waited = std::chrono::steady_clock::now() - began;
    // Joined before the checks, since destroying a thread that is still joinable terminates the
    // program.
    canceler.join();
    EXPECT_EQ(outcome, sentence::canceled);
    EXPECT_EQ(polls(), 0);
    // The bound lies below the default interval, which the next test measures as at least 2900 ms,
    // so passing means that the wait was cut short.
    EXPECT_LT(waited, 2500ms) << "the cancel waited for the poll interval";
}

TEST_F(approval, first_poll_waits_the_poll_interval)
{
    std::chrono::steady_clock::time_point opened_at;
    auto opener = [&](const std::string& address) {
        // Taken inside the opener, so the time spent on the start request does not count towards
        // the wait.
        opened_at = std::chrono::steady_clock::now();
        return fake->decide(address.substr(address.find('=') + 1), "approved");
    };
    // No pacing is passed, so this runs with the defaults. The page is already approved when
    // polling starts, so one interval and one poll make up the whole wait.
    ASSERT_EQ(failure_text([&] { api::approve_install(session, [](const std::wstring&, int) {}, opener); }), "");
    EXPECT_GE(std::chrono::steady_clock::now() - opened_at, 2900ms);
    EXPECT_EQ(polls(), 1);
}

TEST_F(approval, without_an_opener_the_page_goes_to_xdg_open)
{
    // A stand-in xdg-open on PATH records its arguments and reports that no browser could be started.
    testing_support::scratch_home home;
    const auto bin = home.root() / "bin", record = home.root() / "record";
    std::filesystem::create_directories(bin);
    // Writes the argument count first and then one argument a line, so an address split in two
    // would show as a count of 2.
    testing_support::scratch_home::write(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" +
                                                                record.string() + "'\nexit 4\n");
    // Without the execute bit the script could not be started, and no record would be written.
    chmod((bin / "xdg-open").c_str(), 0755);
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // PATH names the scratch folder alone, so the machine's own xdg-open cannot be found and no
    // real browser opens.
    setenv("PATH", bin.c_str(), 1);
    const std::string outcome =
        failure_text([&] { api::approve_install(session, [&](const std::wstring& s, int p) { reports.push_back({s, p}); }); });
    // Restored before the checks, because a failed ASSERT leaves the test at once and later tests
    // would run with the scratch PATH.
    setenv("PATH", saved_path.c_str(), 1);

    EXPECT_EQ(outcome, sentence::no_browser);
    const json sessions = fake->sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(testing_support::scratch_home::read(record),
              "1\n" + std::string(config::build::service_web_address) + "/account?launcher=" +
                  sessions[0]["id"].get<std::string>() + "\n");
    EXPECT_EQ(reports.size(), 1u) << "the code was shown first";
    EXPECT_EQ(polls(), 0);
}
