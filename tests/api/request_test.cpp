// The service API layer against the fake service on 127.0.0.1:443: the headers and bodies it sends,
// the service's refusals and their sentences, downloads and their progress, cancels and expiry.
#include "api/http/http.h"

#include "api/failure_text.h"
#include "api/sentences.h"
#include "api/fake_service.h"
#include "support/engine_session.h"
#include "support/scratch_home.h"
#include "utility/text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace
{
    namespace fs = std::filesystem;
    using nlohmann::json;
    using testing_support::failure_text;
    using testing_support::fake_service;


    // One fake serves the whole suite, and SetUp resets it before each test, so requests() is
    // expected to hold just what the current test sent. The tests make their sessions as locals,
    // which end before the cancel flag they were given.
    class request : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite() { fake = new fake_service(json{{"audience", "everyone"}}); }
        static void TearDownTestSuite() { delete fake; }
        void SetUp() override { record = fake->reset(); }

        // A fixed reply for one path, for good.
        static void answer(const std::string& path, json route) { fake->configure({{"overrides", {{path, route}}}}); }

        static inline fake_service* fake = nullptr;
        // The release the fake currently offers. Tests take the download's url and size from it,
        // so it must be assigned again when configure() changes the release.
        json record;
        testing_support::scratch_home home;
        // Atomic because a test may set it from a second thread while the main thread is inside a
        // request.
        std::atomic<bool> cancel{false};
    };

    const std::wstring service = L"localhost";
}

TEST_F(request, canceled_job_sends_nothing)
{
    utility::transport session(cancel);
    // Set after the session is built, so the session has to look at the flag when a request starts
    // and not just at its construction.
    cancel = true;
    EXPECT_EQ(failure_text([&] { session.request_json(L"/api/client/launcher", nullptr); }), sentence::canceled);
    EXPECT_TRUE(fake->requests().empty());
}

TEST_F(request, other_host_is_refused_before_anything_is_sent)
{
    utility::transport session(cancel);
    // The host must match exactly: a subdomain, another letter case and an empty name are all
    // refused, though LOCALHOST would name the same machine.
    for (const std::wstring host : {L"other.test", L"www.localhost", L"LOCALHOST", L""})
        EXPECT_EQ(failure_text([&] { session.request(host, L"/api/client/launcher", nullptr, {}, 0, {}); }),
                  "Unsupported download host.");
    EXPECT_TRUE(fake->requests().empty());
}

TEST_F(request, get_and_post_headers_and_body)
{
    utility::transport session(cancel);
    const json reply = session.request_json(L"/api/client/launcher", nullptr);
    EXPECT_EQ(reply["release"], record);
    // The members are written here in another order than they are sent: the library keeps object
    // keys sorted, which gives challenge, note, purpose. The last letter of the note is there to
    // show how non-ASCII text travels.
    const json body = {{"purpose", "install"}, {"challenge", std::string(43, 'c')}, {"note", "caf\u00e9"}};
    // Passing a body is what turns the request into a POST; the call above passes nullptr and goes
    // out as a GET.
    session.request_json(L"/api/install/session/start", &body);

    const json seen = fake->requests();
    // An ASSERT, because it leaves the test at once: indexing a const JSON array past its end is
    // undefined, so the lines below need both entries to exist.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0]["method"], "GET");
    EXPECT_EQ(fake_service::header(seen[0], "Accept"), "application/json");
    EXPECT_EQ(fake_service::header(seen[0], "Content-Type"), "");
    EXPECT_EQ(fake_service::header(seen[0], "Authorization"), "");
    EXPECT_EQ(seen[1]["method"], "POST");
    EXPECT_EQ(fake_service::header(seen[1], "Content-Type"), "application/json");
    // Compact, keys in byte order, non-ASCII sent as UTF-8 bytes: C3 A9, which the fake reads as the
    // two Latin-1 characters U+00C3 U+00A9 and hands back in UTF-8.
    EXPECT_EQ(seen[1]["body"], "{\"challenge\":\"" + std::string(43, 'c') +
                                   "\",\"note\":\"caf\xC3\x83\xC2\xA9\",\"purpose\":\"install\"}");
}

TEST_F(request, bearer_token_goes_with_every_request_once_set)
{
    utility::transport session(cancel);
    session.request_json(L"/api/client/launcher", nullptr);
    // Set without the word Bearer, which the session puts in front. The request before this line
    // shows that no header goes out while the token is empty; the two after it cover a JSON
    // request and a download.
    session.bearer_token = L"norla_install_token";
    session.request_json(L"/api/client/launcher", nullptr);
    const fs::path file = home.root() / "download.bin";
    session.request(service, utility::to_wide(record["url"].get<std::string>()), nullptr, file,
                    record["size"].get<unsigned long>(), {});

    const json seen = fake->requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(fake_service::header(seen[0], "Authorization"), "");
    EXPECT_EQ(fake_service::header(seen[1], "Authorization"), "Bearer norla_install_token");
    EXPECT_EQ(fake_service::header(seen[2], "Authorization"), "Bearer norla_install_token");
}

TEST_F(request, service_refusals_and_their_sentences)
{
    struct refusal
    {
        int status;
        std::string body;
        std::string sentence;
    };
    // The rows show which check comes first. Status 429 wins even over a body with the app key
    // code; that code wins over the status, 401 or 200; other statuses outside the 2xx range come
    // next, so 500 with "[]" is an account failure and not an invalid reply. Only then must the
    // body be exactly one JSON object, with no second value or comment after it. An empty sentence
    // means the request succeeds, as with 201 or an unknown code.
    const refusal cases[] = {
        {429, R"({"code":"app_key_required"})", sentence::limited},
        {429, "", sentence::limited},
        {401, R"({"code":"app_key_required"})", sentence::app_key},
        {200, R"({"code":"app_key_required","release":null})", sentence::app_key},
        {404, R"({"code":"not_found"})", sentence::account},
        {500, "[]", sentence::account},
        {302, "", sentence::account},
        {200, "", sentence::invalid_reply},
        {200, "not json", sentence::invalid_reply},
        {200, "[1,2]", sentence::invalid_reply},
        {200, "\"text\"", sentence::invalid_reply},
        {200, "{\"a\":1} {\"b\":2}", sentence::invalid_reply},
        {200, "{\"a\":1} // note", sentence::invalid_reply},
        {201, "{}", ""},
        {200, R"({"code":"other","release":null})", ""},
    };
    for (const auto& c : cases)
    {
        answer("/api/client/launcher", {{"status", c.status}, {"body", c.body}});
        utility::transport session(cancel);
        EXPECT_EQ(failure_text([&] { session.request_json(L"/api/client/launcher", nullptr); }), c.sentence)
            << c.status << " " << c.body;
    }
}

TEST_F(request, code_of_another_type_fails_with_the_json_type_error)
{
    // The status is a good one, so the failure can come only from reading code as text: a number
    // there is not treated as a missing code.
    answer("/api/client/launcher", {{"status", 200}, {"body", R"({"code":5})"}});
    utility::transport session(cancel);
    EXPECT_NE(failure_text([&] { session.request_json(L"/api/client/launcher", nullptr); }).find("type must be string"),
              std::string::npos);
}

TEST_F(request, location_that_is_not_utf8_fails)
{
    // The fake writes header text as Latin-1, so U+00FF reaches the setup as the lone byte FF.
    answer("/api/client/launcher",
           {{"status", 200}, {"headers", json::array({json::array({"Location", "/x\u00ff"})})}, {"body", "{}"}});
    // The byte FF can't occur in UTF-8. Status and body are both acceptable here, so the test also
    // shows that Location is converted even when the reply is no redirect.
    utility::transport session(cancel);
    EXPECT_EQ(failure_text([&] { session.request_json(L"/api/client/launcher", nullptr); }),
              "Invalid text in the server response.");
}

TEST_F(request, download_reports_whole_percents_in_rising_order)
{
    // The size is declared in the release and must agree with body_size in the reply below, or the
    // percentages would not end at 100.
    record = fake->configure({{"release", {{"kind", "elf"}, {"size", 1'000'000}}}});
    // A chunk of 7,000 bytes is 0.7 percent of the body, so 143 chunks are needed for 100 percent.
    // After one to four chunks the whole percents are 0, 1, 2 and 2: the repeated 2 must not be
    // reported again.
    answer(record["url"].get<std::string>(),
           {{"status", 200}, {"body_size", 1'000'000}, {"chunk_size", 7'000}, {"headers", json::array()}});
    struct report
    {
        std::wstring status;
        int percent;
    };
    std::vector<report> reports;
    api::engine_session session(cancel);  // its download fields are read below
    const fs::path file = home.root() / "download.bin";
    const api::response reply =
        session.request(service, utility::to_wide(record["url"].get<std::string>()), nullptr, file, 1'000'000,
                        [&](const std::wstring& status, int percent) { reports.push_back({status, percent}); });
    EXPECT_EQ(reply.status, 200);
    // With a file path given, the bytes go to the file and the reply carries none of them.
    EXPECT_TRUE(reply.body.empty());
    EXPECT_EQ(fs::file_size(file), 1'000'000u);
    ASSERT_FALSE(reports.empty());
    // There are 101 whole percents from 0 to 100, so one report for each is the most there can be.
    EXPECT_LE(reports.size(), 101u);
    EXPECT_EQ(reports.back().percent, 100);
    for (std::size_t i = 0; i < reports.size(); ++i)
    {
        EXPECT_EQ(reports[i].status, L"Downloading Norla Launcher\u2026");
        EXPECT_GE(reports[i].percent, 0);
        if (i > 0)
        {
            EXPECT_GT(reports[i].percent, reports[i - 1].percent);
        }
    }
    // The download fields are cleared for the next request.
    EXPECT_TRUE(session.download_path.empty());
    EXPECT_FALSE(session.on_bytes);
    EXPECT_FALSE(session.download_file) << "the file's descriptor closes with a download by path";
}

TEST_F(request, download_of_unknown_size_reports_once)
{
    std::vector<int> percents;
    utility::transport session(cancel);
    // Size 0 stands for unknown. No percentage can be worked out from it, so the callback gets -1,
    // and just once however many pieces arrive.
    session.request(service, utility::to_wide(record["url"].get<std::string>()), nullptr, home.root() / "d.bin", 0,
                    [&](const std::wstring&, int percent) { percents.push_back(percent); });
    EXPECT_EQ(percents, std::vector<int>{-1});
}

TEST_F(request, download_answered_with_anything_but_200_is_unavailable)
{
    const std::string url = record["url"];
    for (int status : {301, 302, 307, 403, 404, 500})
    {
        // The Location header is sent with every status, so the redirects 301, 302 and 307 could
        // be followed. The download must fail instead of going to the other address.
        answer(url, {{"status", status}, {"headers", json::array({json::array({"Location", "/elsewhere"})})}, {"body", ""}});
        utility::transport session(cancel);
        // Each status has a file name of its own, so a file left by one round can't change the
        // result of the next.
        const fs::path file = home.root() / ("download-" + std::to_string(status) + ".bin");
        EXPECT_EQ(failure_text([&] {
                      session.request(service, utility::to_wide(url), nullptr, file, record["size"].get<unsigned long>(), {});
                  }),
                  sentence::unavailable)
            << status;
        // A refused download must not leave even an empty file behind.
        EXPECT_FALSE(fs::exists(file)) << status;
    }
}

TEST_F(request, download_into_a_linked_folder_is_refused)
{
    fs::create_directories(home.root() / "real");
    fs::create_directory_symlink(home.root() / "real", home.root() / "link");
    // Only links owned by root are trusted; as root the test hands the link to another user.
    if (geteuid() == 0)
    {
        // lchown changes the owner of the link itself; chown would follow it and change the real
        // folder.
        ASSERT_EQ(lchown((home.root() / "link").c_str(), 65534, 65534), 0);
    }
    utility::transport session(cancel);
    EXPECT_EQ(failure_text([&] {
                  session.request(service, utility::to_wide(record["url"].get<std::string>()), nullptr,
                                  home.root() / "link" / "d.bin", record["size"].get<unsigned long>(), {});
              }),
              "The installation path contains a link. Use a normal folder in your home directory.");
    // The folder is checked before the network is used, so the refusal costs no request. The next
    // line looks through the real folder, where a file written by way of the link would show up.
    EXPECT_TRUE(fake->requests().empty());
    EXPECT_FALSE(fs::exists(home.root() / "real" / "d.bin"));
}

TEST_F(request, cancel_during_a_request_wins_over_the_aborted_exchange)
{
    answer("/api/client/launcher", {{"never_answer", true}});
    utility::transport session(cancel);
    std::thread canceler([&] {
        // The pause gives the request time to start and wait for its answer. With the flag set
        // sooner, the test could end in the check made before sending, which
        // canceled_job_sends_nothing already covers.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel = true;
    });
    const auto began = std::chrono::steady_clock::now();
    const std::string outcome = failure_text([&] { session.request_json(L"/api/client/launcher", nullptr); });
    // The thread must be joined before it goes out of scope, since destroying a joinable
    // std::thread ends the program. The outcome is therefore kept as text and compared afterwards.
    canceler.join();
    EXPECT_EQ(outcome, sentence::canceled);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10)) << "waited for the request's own time-out";
}

TEST_F(request, expired_session_reads_as_timed_out)
{
    answer("/api/client/launcher", {{"never_answer", true}});
    // The second argument limits the life of the session, here to 400 ms. The cancel flag stays
    // false throughout, so the limit alone ends the request.
    utility::transport session(cancel, std::chrono::milliseconds(400));
    EXPECT_EQ(failure_text([&] { session.request_json(L"/api/client/launcher", nullptr); }), sentence::canceled);
    // Expiry lasts: a later check on the same session fails too, without any request.
    EXPECT_EQ(failure_text([&] { session.ensure_active(); }), sentence::canceled);
}
