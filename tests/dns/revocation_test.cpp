/*
 * Runs api::check_crl against a CRL server inside the test process, then calls the helpers beneath
 * it directly. A typical test serves a list at a path of its own, makes a certificate that names
 * that URL, and calls check(). It then judges the return code, the detail text, the number of
 * downloads, the memory cache and the cache file. A return of 0 with a detail means the connection
 * goes on unchecked; an empty detail means there is nothing to report. The memory cache is shared
 * by the whole process, and tests that touch it directly must hold api::crl_cache_mutex.
 */
#include "support/log_capture.h"
#include "dns/delayed_stop.h"
#include "dns/revocation_fixture.h"

#include <functional>
#include <sys/stat.h>
#include <thread>

namespace
{
    using namespace dns_tests;
    using testing_support::log_capture;

    // These texts are what check_crl puts into detail. note_unchecked_revocation takes the same
    // texts and sets the server name before them and "; revocation wasn't checked." after them.
    constexpr const char no_distribution_point[] = "the certificate has no http CRL distribution point";
    constexpr const char no_issuer[] = "the CRL has no issuer to check against";
    constexpr const char not_downloaded[] = "the CRL couldn't be downloaded";
    constexpr const char not_verified[] = "the CRL couldn't be verified";
    constexpr const char out_of_date[] = "the CRL is out of date";

    using revocation = revocation_fixture;

    // True for a remembered failure too, since that is an entry with a null list. It takes the
    // lock itself, so don't call it with the lock held.
    bool memory_holds(const std::string& url)
    {
        std::lock_guard lock(api::crl_cache_mutex);
        return api::crl_cache().contains(url);
    }

    // Drops one URL from memory and leaves its file, so the next check has to turn to the file or
    // the server.
    void forget_memory(const std::string& url)  // as a new run of the program would start
    {
        std::lock_guard lock(api::crl_cache_mutex);
        api::crl_cache().erase(url);
    }

    TEST_F(revocation, takes_the_first_plain_http_distribution_point)
    {
        const std::string good = unique_path("good");
        serve_crl(good, {}, ca);
        const struct
        {
            const char* what;
            std::vector<std::string> uris;
            const char* detail;
        } cases[] = {
            {"no distribution point at all", {}, no_distribution_point},
            {"only ldap and https", {"ldap://127.0.0.1/cn=ca", url(good).replace(0, 4, "https")}, no_distribution_point},
            {"upper-case scheme", {url(good).replace(0, 4, "HTTP")}, no_distribution_point},
            {"a space spoils a URI and nothing follows", {url(good) + " "}, no_distribution_point},
            {"tab, return and line feed spoil it too",
             {url(good) + "\t", "\r" + url(good), url(good).insert(10, "\n")}, no_distribution_point},
            {"the next usable URI is taken", {"ldap://x/y", url(good).insert(8, " "), url(good)}, ""},
        };
        for (const auto& c : cases)
        {
            std::string detail;
            EXPECT_EQ(check(server_certificate(c.uris), detail), 0) << c.what;
            EXPECT_EQ(detail, c.detail) << c.what;
        }
        // Counted over all six rows: the last is the only one allowed to reach the server.
        EXPECT_EQ(downloads_of(good), 1u);
    }

    TEST_F(revocation, needs_an_issuer_in_the_chain)
    {
        const std::string path = unique_path("list");
        // The list names the certificate, so using it would give a revoked result instead of 0.
        serve_crl(path, {.revoked = {server_serial}}, ca);
        // The chain holds the server certificate alone. The missing issuer is noticed before any
        // download, as the count of 0 shows.
        chain alone({server_certificate({url(path)})});
        std::string detail;
        EXPECT_EQ(api::check_crl(alone.get(), detail), 0);
        EXPECT_EQ(detail, no_issuer);
        EXPECT_EQ(downloads_of(path), 0u);
    }

    TEST_F(revocation, a_current_list_naming_the_certificate_blocks_every_time)
    {
        const std::string path = unique_path("list");
        // The serial sits between two others, so a match on the first or last entry alone would
        // not do.
        serve_crl(path, {.revoked = {17, server_serial, 99999}}, ca);
        const cert_ptr server = server_certificate({url(path)});
        for (int round = 1; round <= 2; ++round)
        {
            std::string detail;
            EXPECT_EQ(check(server, detail), X509_V_ERR_CERT_REVOKED) << round;
            EXPECT_EQ(detail, "") << round;
            EXPECT_EQ(downloads_of(path), static_cast<std::size_t>(round)) << "a revoking list is never kept";
        }
        // Neither cache may hold the list, or a later check could be answered without asking the
        // server.
        EXPECT_FALSE(memory_holds(url(path)));
        EXPECT_FALSE(std::filesystem::exists(utility::crl_cache_path(url(path))));
    }

    TEST_F(revocation, a_fresh_download_naming_the_certificate_blocks_even_when_outdated)
    {
        const std::string path = unique_path("list");
        // The list ran out an hour ago, yet it names the certificate. An outdated list that
        // doesn't name it gives out_of_date instead, as a later test shows.
        serve_crl(path, {.revoked = {server_serial}, .last_update_offset = -7200, .next_update_offset = -3600}, ca);
        std::string detail;
        EXPECT_EQ(check(server_certificate({url(path)}), detail), X509_V_ERR_CERT_REVOKED);
        EXPECT_EQ(detail, "");
    }

    TEST_F(revocation, a_current_list_without_the_certificate_is_kept_in_memory_and_on_disk)
    {
        const std::string path = unique_path("list");
        // Kept in a variable so that the cache file can be compared with the very bytes that were
        // served. It names serial 17, not the server's 4242.
        const crl_ptr list = make_crl(ca, {.revoked = {17}});
        serve(path, reply(200, der(list.get())));
        const cert_ptr server = server_certificate({url(path)});
        std::string detail;
        EXPECT_EQ(check(server, detail), 0);
        EXPECT_EQ(detail, "");
        const auto file = utility::crl_cache_path(url(path));
        EXPECT_EQ(file.parent_path(), home.norla() / "cache" / "crl");
        EXPECT_EQ(testing_support::scratch_home::read(file), der(list.get()));
        EXPECT_TRUE(memory_holds(url(path)));

        // From now on the server revokes the certificate, but the kept list is still current: no
        // download happens, first from memory, then (a second run) from the file.
        serve_crl(path, {.revoked = {server_serial}}, ca);
        // Still 0, although the server would now revoke: the answer came from memory.
        EXPECT_EQ(check(server, detail), 0);
        // With the memory entry gone, the next check can avoid a download only by reading the
        // file.
        forget_memory(url(path));
        EXPECT_EQ(check(server, detail), 0);
        EXPECT_EQ(detail, "");
        EXPECT_EQ(downloads_of(path), 1u);
        EXPECT_TRUE(memory_holds(url(path))) << "the file's list is remembered again";
        for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
            EXPECT_EQ(entry.path().extension(), ".crl") << "no temporary file is left: " << entry.path();
    }

    TEST_F(revocation, lists_that_cannot_be_used_let_the_connection_go_on_and_are_not_asked_again_for_an_hour)
    {
        // One byte over the limit, the smallest body that must be refused.
        const std::string oversize(api::crl_body_limit_bytes + 1, '0');
        // The 404 row carries a valid list as its body, so the status alone must rule it out. The
        // lists signed by another key and of the delta kind both name the certificate: if either
        // were believed, the check would return a revoked result instead of 0.
        const struct
        {
            const char* what;
            http_reply answer;
            const char* detail;
        } cases[] = {
            {"not found", reply(404, der(make_crl(ca, {}).get())), not_downloaded},
            {"server error", reply(500, ""), not_downloaded},
            {"too large", reply(200, oversize), not_downloaded},
            {"empty body", reply(200, ""), not_downloaded},
            {"not a list", reply(200, "<html>captive portal</html>"), not_verified},
            {"signed by another key", reply(200, der(make_crl(stranger, {.revoked = {server_serial}}).get())),
             not_verified},
            {"a delta list", reply(200, der(make_crl(ca, {.revoked = {server_serial}, .delta = true}).get())),
             not_verified},
            {"past its next update", reply(200, der(make_crl(ca, {.last_update_offset = -7200,
                                                                  .next_update_offset = -60}).get())),
             out_of_date},
            // The 300-second boundary itself is judged in crl_cache_until's own test, where a clock
            // tick between making and judging the list cannot move it.
            {"issued an hour ahead", reply(200, der(make_crl(ca, {.last_update_offset = 3600}).get())), out_of_date},
        };
        for (std::size_t i = 0; i < std::size(cases); ++i)
        {
            // The row's index goes into the path because all rows run in one test and would
            // otherwise share a URL and its remembered failure.
            const std::string path = unique_path(std::to_string(i));
            serve(path, cases[i].answer);
            const cert_ptr server = server_certificate({url(path)});
            for (int round = 1; round <= 2; ++round)
            {
                std::string detail;
                EXPECT_EQ(check(server, detail), 0) << cases[i].what;
                // The remembered failure speaks for itself from the second round on.
                EXPECT_EQ(detail, round == 1 ? cases[i].detail : not_downloaded) << cases[i].what << ", round " << round;
            }
            EXPECT_EQ(downloads_of(path), 1u) << cases[i].what << ": the failure is remembered";
            EXPECT_FALSE(std::filesystem::exists(utility::crl_cache_path(url(path)))) << cases[i].what;
            std::string detail;
            // Another certificate, serial 77, with the same URL: the failure belongs to the URL,
            // not to the certificate that met it first.
            EXPECT_EQ(check(server_certificate({url(path)}, 77), detail), 0) << "a remembered failure answers all";
            EXPECT_EQ(detail, not_downloaded) << cases[i].what;
        }
    }

    TEST_F(revocation, an_unreachable_list_host_is_remembered_as_a_failure)
    {
        // Has to live through the check, since it keeps the port reserved and refusing.
        const refusing_port closed;
        const std::string unreachable = closed.url(unique_path("list"));
        std::string detail;
        EXPECT_EQ(check(server_certificate({unreachable}), detail), 0);
        EXPECT_EQ(detail, not_downloaded);
        std::lock_guard lock(api::crl_cache_mutex);
        // at() throws when there is no entry, so a failure that wasn't remembered fails the test
        // here.
        const auto& entry = api::crl_cache().at(unreachable);
        // A null list marks the entry as a remembered failure.
        EXPECT_FALSE(entry.crl);
        // The clock is read again after the entry was made, hence the 5 seconds of tolerance
        // around one hour.
        EXPECT_NEAR(static_cast<double>(entry.until), static_cast<double>(std::time(nullptr) + 3600), 5.0);
    }

    TEST_F(revocation, cache_files_are_checked_before_use)
    {
        // The planted list names 17 and the served one 18. Neither is the server's serial, so
        // every row passes the check, and the bytes in the file tell which list ended up there.
        const crl_ptr current = make_crl(ca, {.revoked = {17}});
        // downloaded says whether the planted file must be rejected and replaced by the served
        // list.
        const struct
        {
            const char* what;
            std::string file;
            bool downloaded;
        } cases[] = {
            {"a PEM list signed by the issuer is used as it is", pem(current.get()), false},
            {"a DER list signed by the issuer is used as it is", der(current.get()), false},
            {"a list signed by another key is replaced", der(make_crl(stranger, {}).get()), true},
            {"a damaged file is replaced", der(current.get()).substr(0, 40) + "garbage", true},
            {"an outdated list is replaced",
             der(make_crl(ca, {.last_update_offset = -7200, .next_update_offset = -60}).get()), true},
            {"a file over the download limit is replaced", std::string(api::crl_body_limit_bytes + 1, '0'), true},
            {"an empty file is replaced", "", true},
        };
        for (std::size_t i = 0; i < std::size(cases); ++i)
        {
            const std::string path = unique_path(std::to_string(i));
            const crl_ptr served = make_crl(ca, {.revoked = {18}});
            serve(path, reply(200, der(served.get())));
            const auto file = utility::crl_cache_path(url(path));
            // Written before the first check of this URL, when memory holds nothing for it, so the
            // check has to look at the file.
            testing_support::scratch_home::write(file, cases[i].file);
            std::string detail;
            EXPECT_EQ(check(server_certificate({url(path)}), detail), 0) << cases[i].what;
            // Empty in every row: a bad cache file is not reported once a good download takes its
            // place.
            EXPECT_EQ(detail, "") << cases[i].what;
            EXPECT_EQ(downloads_of(path), cases[i].downloaded ? 1u : 0u) << cases[i].what;
            // An accepted file keeps its bytes, so the PEM row stays PEM and is not rewritten as
            // DER.
            EXPECT_EQ(testing_support::scratch_home::read(file), cases[i].downloaded ? der(served.get()) : cases[i].file)
                << cases[i].what;
        }
    }

    // The cache folder is only ours by convention: whatever sits at a cache file's name must neither
    // stall the check nor lead the write to another file.
    TEST_F(revocation, odd_things_at_the_cache_file_names_neither_stall_nor_redirect_the_write)
    {
        namespace fs = std::filesystem;
        // Lies outside the cache folder. The two links lead here, so a write that followed one
        // would change its text.
        const fs::path victim = home.norla() / "victim.txt";
        // Opening a FIFO to read normally blocks until a writer comes, which is how it could stall
        // the check. The temporary-name row appends ".tmp" to a copy of the path, so file itself
        // is unchanged. A folder with something in it can't be replaced by a file, so in that row
        // the list is kept in memory alone.
        const struct
        {
            const char* what;
            std::function<void(const fs::path& file)> plant;
            bool file_replaced;  // the list ends up in place as a plain file
        } cases[] = {
            {"a FIFO at the file's name", [](const fs::path& file) { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }, true},
            {"a link at the file's name", [&](const fs::path& file) { fs::create_symlink(victim, file); }, true},
            {"a link at the fixed temporary name",
             [&](const fs::path& file) { fs::create_symlink(victim, fs::path(file) += ".tmp"); }, true},
            {"a folder at the file's name",
             [](const fs::path& file) { testing_support::scratch_home::write(file / "inside", "x"); }, false},
        };
        for (std::size_t i = 0; i < std::size(cases); ++i)
        {
            // Written anew for each row, so damage done in one row can't show up in the next.
            testing_support::scratch_home::write(victim, "not to be touched");
            const std::string path = unique_path(std::to_string(i));
            const crl_ptr served = make_crl(ca, {.revoked = {18}});
            serve(path, reply(200, der(served.get())));
            const fs::path file = utility::crl_cache_path(url(path));
            // The cache folder must exist before the check does anything, because plant puts its
            // object straight into it.
            fs::create_directories(file.parent_path());
            cases[i].plant(file);

            std::string detail;
            EXPECT_EQ(check(server_certificate({url(path)}), detail), 0) << cases[i].what;
            EXPECT_EQ(detail, "") << cases[i].what;
            EXPECT_EQ(downloads_of(path), 1u) << cases[i].what;
            EXPECT_EQ(testing_support::scratch_home::read(victim), "not to be touched") << cases[i].what;
            if (cases[i].file_replaced)
            {
                // symlink_status() looks at the entry itself. A plain is_regular_file(file) would
                // follow a link to the victim and pass.
                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << cases[i].what;
                EXPECT_EQ(testing_support::scratch_home::read(file), der(served.get())) << cases[i].what;
            }
            // Holds for the folder row too: the failed write doesn't cost the list its place in
            // memory.
            EXPECT_TRUE(memory_holds(url(path))) << cases[i].what;
            // Only regular files count, because the planted ".tmp" link may still be there.
            for (const auto& entry : fs::directory_iterator(file.parent_path()))
                EXPECT_FALSE(fs::is_regular_file(entry.symlink_status()) && entry.path().extension() == ".tmp")
                    << cases[i].what << ": a temporary file was left: " << entry.path();
            std::error_code ignored;
            // Gives the next row an empty cache folder. remove_all() deletes a link and not its
            // target, and the error_code form doesn't throw.
            fs::remove_all(file.parent_path(), ignored);
        }
    }

    TEST_F(revocation, a_revoking_cache_file_blocks)
    {
        const std::string path = unique_path("list");
        // Planted by hand, because check_crl doesn't keep a revoking list on disk itself. Nothing
        // is served at this path, so the result can come from the file alone.
        testing_support::scratch_home::write(utility::crl_cache_path(url(path)),
                                             der(make_crl(ca, {.revoked = {server_serial}}).get()));
        std::string detail;
        EXPECT_EQ(check(server_certificate({url(path)}), detail), X509_V_ERR_CERT_REVOKED);
        EXPECT_EQ(downloads_of(path), 0u);
    }

    TEST_F(revocation, a_memory_entry_for_another_issuer_is_passed_over)
    {
        const std::string path = unique_path("list");
        serve_crl(path, {.revoked = {server_serial}}, ca);
        // The entry is current for an hour and its list is empty, so using it would return 0. The
        // revoked result and the single download show that the issuer is compared as well as the
        // URL.
        api::remember_crl(url(path), stranger.certificate.get(), make_crl(stranger, {}), std::time(nullptr) + 3600);
        std::string detail;
        EXPECT_EQ(check(server_certificate({url(path)}), detail), X509_V_ERR_CERT_REVOKED);
        EXPECT_EQ(downloads_of(path), 1u);
    }

    TEST_F(revocation, an_unwritable_cache_folder_keeps_the_list_in_memory)
    {
        const std::string path = unique_path("list");
        serve_crl(path, {}, ca);
        // A plain file named "cache" makes it impossible to create the cache/crl folder under it.
        testing_support::scratch_home::write(home.norla() / "cache", "a file where the folder belongs");
        const cert_ptr server = server_certificate({url(path)});
        std::string detail;
        EXPECT_EQ(check(server, detail), 0);
        // With no file to read, memory alone can spare this second check a download.
        EXPECT_EQ(check(server, detail), 0);
        EXPECT_EQ(detail, "");
        EXPECT_EQ(downloads_of(path), 1u);
    }

    TEST_F(revocation, a_stop_during_the_download_remembers_nothing)
    {
        const std::string path = unique_path("list");
        // The server takes the request and stays silent. Its thread waits until the fixture is
        // destroyed, so nothing else can be served in this test.
        serve(path, http_reply{"", true});
        std::string detail;
        const auto start = std::chrono::steady_clock::now();
        {
            const dns_tests::delayed_stop stop(std::chrono::milliseconds(100));
            // The stop descriptor ends the wait. The result is 0 with an empty detail, the same as
            // for a good list, so only the memory cache below tells the two apart.
            EXPECT_EQ(check(server_certificate({url(path)}), detail, stop.fd()), 0);
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        }
        EXPECT_EQ(detail, "") << "nothing is logged for a stopped job";
        EXPECT_FALSE(memory_holds(url(path))) << "the next job asks again";
    }

    TEST(crl_cache_until, judges_the_update_times)
    {
        const auto ca = make_authority("Norla Test CA");
        // The rows at 299 and 301 seconds lie on either side of the 300 seconds an issue time may
        // be ahead. Without a next update, a list counts for one day, 86400 seconds.
        const struct
        {
            const char* what;
            crl_options options;
            std::int64_t expected_from_now;  // -1: not usable
        } cases[] = {
            {"issued now, next update in a day", {.last_update_offset = 0, .next_update_offset = 86400}, 86400},
            {"issued 299 s ahead", {.last_update_offset = 299, .next_update_offset = 3600}, 3600},
            {"issued 301 s ahead", {.last_update_offset = 301, .next_update_offset = 3600}, -1},
            {"next update passed", {.last_update_offset = -100, .next_update_offset = -1}, -1},
            {"no next update", {.last_update_offset = -100, .next_update_offset = std::nullopt}, 86400},
        };
        for (const auto& c : cases)
        {
            // The list's times are made from the clock, so 301 seconds ahead reads as 300 once the
            // second has changed before it is judged: judge again until both fall in one second.
            std::int64_t now = 0;
            std::int64_t until = 0;
            // Goes round again when the clock changes second between the two readings, so now and
            // until belong to the same second.
            do
            {
                now = std::time(nullptr);
                until = api::crl_cache_until(make_crl(ca, c.options).get());
            } while (std::time(nullptr) != now);
            // A list that can't be used gives 0 and not a time in the past. The -1 in the table is
            // just this test's mark for it.
            if (c.expected_from_now < 0)
                EXPECT_EQ(until, 0) << c.what;
            else
                EXPECT_NEAR(static_cast<double>(until - now), static_cast<double>(c.expected_from_now), 3.0) << c.what;
        }
    }

    TEST_F(revocation, a_list_without_next_update_lapses_in_memory_but_its_file_stays_usable)
    {
        const std::string path = unique_path("list");
        serve_crl(path, {.next_update_offset = std::nullopt}, ca);
        const cert_ptr server = server_certificate({url(path)});
        std::string detail;
        EXPECT_EQ(check(server, detail), 0);
        {
            // The block releases the lock before check() runs again, since the check uses the same
            // cache.
            std::lock_guard lock(api::crl_cache_mutex);
            // A reference, so that setting until changes the entry in the map and not a copy.
            auto& entry = api::crl_cache().at(url(path));
            EXPECT_NEAR(static_cast<double>(entry.until), static_cast<double>(std::time(nullptr) + 86400), 3.0);
            entry.until = std::time(nullptr) - 1;  // a day later
        }
        // The memory entry has lapsed, so the answer comes from the file: with no next update in
        // it, the list is still current there.
        EXPECT_EQ(check(server, detail), 0);
        EXPECT_EQ(detail, "");
        EXPECT_EQ(downloads_of(path), 1u) << "the file answers without a download";
    }

    TEST(crl_signed_by, wants_the_issuers_name_and_key)
    {
        const auto ca = make_authority("Norla Test CA");
        const auto other_name = make_authority("Someone Else");
        // Same name as the issuer but a key of its own, so only the signature can tell the two
        // apart.
        const auto other_key = make_authority("Norla Test CA");
        const crl_ptr list = make_crl(ca, {});
        EXPECT_TRUE(api::crl_signed_by(list.get(), ca.certificate.get()));
        EXPECT_FALSE(api::crl_signed_by(list.get(), other_name.certificate.get()));
        EXPECT_FALSE(api::crl_signed_by(list.get(), other_key.certificate.get()));
        // Signed by the right key and still refused because it is a delta list. A null list, in
        // the next line, gives false as well.
        EXPECT_FALSE(api::crl_signed_by(make_crl(ca, {.delta = true}).get(), ca.certificate.get()));
        EXPECT_FALSE(api::crl_signed_by(nullptr, ca.certificate.get()));
    }

    TEST(load_crl, reads_der_or_pem)
    {
        const auto ca = make_authority("Norla Test CA");
        const crl_ptr list = make_crl(ca, {.revoked = {5}});
        // The results are tested as pointers: a list when the bytes could be read, null otherwise.
        EXPECT_TRUE(api::load_crl(der(list.get())));
        EXPECT_TRUE(api::load_crl(pem(list.get())));
        EXPECT_TRUE(api::load_crl("leading text\n" + pem(list.get()))) << "the first PEM block counts";
        EXPECT_FALSE(api::load_crl(""));
        EXPECT_FALSE(api::load_crl("not a list"));
        // Valid PEM but of another kind, so finding a PEM block isn't enough.
        EXPECT_FALSE(api::load_crl(pem(ca.certificate.get()))) << "a certificate is no list";
        // The first 30 bytes of a DER list: a cut-off list gives null, not a partial result.
        EXPECT_FALSE(api::load_crl(der(list.get()).substr(0, 30)));
    }

    TEST(remember_crl, keeps_at_most_eight_and_evicts_the_earliest)
    {
        const auto ca = make_authority("Norla Test CA");
        {
            // Entries left by earlier tests in this process would count towards the eight and
            // change what is evicted.
            std::lock_guard lock(api::crl_cache_mutex);
            api::crl_cache().clear();
        }
        // The 100 appears twice, for u2 and u5, to set up the tie. These times lie far in the
        // past, which doesn't matter here: remember_crl stores them as they are.
        const std::int64_t untils[8] = {500, 400, 100, 300, 200, 100, 600, 700};
        for (int i = 0; i < 8; ++i)
            api::remember_crl("http://u" + std::to_string(i), ca.certificate.get(), {}, untils[i]);
        // The cache is full, but u7 is already in it: its time goes from 700 to 50 and the size
        // stays 8. That makes u7 the earliest and so the next to go.
        api::remember_crl("http://u7", ca.certificate.get(), {}, 50);
        {
            std::lock_guard lock(api::crl_cache_mutex);
            EXPECT_EQ(api::crl_cache().size(), 8u) << "a known URL evicts nothing";
            EXPECT_EQ(api::crl_cache().at("http://u7").until, 50);
        }
        api::remember_crl("http://u8", ca.certificate.get(), {}, 800);
        api::remember_crl("http://u9", ca.certificate.get(), {}, 900);
        std::vector<std::string> kept;
        {
            std::lock_guard lock(api::crl_cache_mutex);
            // The comparison below also depends on the order, which is the map's order by URL.
            for (const auto& [url, entry] : api::crl_cache())
                kept.push_back(url);
        }
        // u8 evicted u7 (until 50); u9 then found u2 and u5 tied at 100 and took u2, which sorts first.
        EXPECT_EQ(kept, (std::vector<std::string>{"http://u0", "http://u1", "http://u3", "http://u4", "http://u5",
                                                  "http://u6", "http://u8", "http://u9"}));
    }

    TEST(crl_cache_path, names_the_file_by_the_urls_digest)
    {
        testing_support::scratch_home home;
        // The name is spelled out in full because it must not change from one version of the
        // program to the next: under another name, files already kept would no longer be found.
        EXPECT_EQ(utility::crl_cache_path("http://crl.example/root.crl"),
                  home.norla() / "cache" / "crl" /
                      "3a6c7c43216426d6c40e2028dd4dda2d7a1144556aa08e95082925e8c5c31d45.crl");
    }

    TEST(note_unchecked_revocation, logs_once_per_server_name)
    {
        // The set of names lives for the process; fresh names keep the test repeatable.
        static int run = 0;
        // Raises run once for both names, so a repeated run in the same process gets "once2" and
        // "twice2".
        const std::string once = "once" + std::to_string(++run) + ".test";
        const std::string twice = "twice" + std::to_string(run) + ".test";
        log_capture log;
        // No connection is made. The host name set on each SSL object is all that the logging
        // needs.
        SSL_CTX* context = SSL_CTX_new(TLS_client_method());
        SSL* named = SSL_new(context);
        SSL_set_tlsext_host_name(named, once.c_str());
        SSL* other = SSL_new(context);
        SSL_set_tlsext_host_name(other, twice.c_str());
        SSL* unnamed = SSL_new(context);
        api::note_unchecked_revocation(named, not_downloaded);
        // Same server with another reason: the name has had its line, so nothing is logged.
        api::note_unchecked_revocation(named, out_of_date);
        api::note_unchecked_revocation(other, not_downloaded);
        api::note_unchecked_revocation(unnamed, no_issuer);
        EXPECT_EQ(log.count(once + ": the CRL couldn't be downloaded; revocation wasn't checked."), 1u);
        // Matches the name with any reason, so it would catch a line for the second call too.
        EXPECT_EQ(log.count(once + ":"), 1u);
        EXPECT_EQ(log.count(twice + ": the CRL couldn't be downloaded; revocation wasn't checked."), 1u);
        // Without a host name the line says "unknown host". That name never changes, so it is
        // logged in the first run alone.
        if (run == 1)
        {
            EXPECT_EQ(log.count("unknown host: the CRL has no issuer to check against; revocation wasn't checked."), 1u);
        }
        // The first run logs three lines, for once, twice and the unknown host; a repeat logs two.
        EXPECT_EQ(log.count("[ information ]"), run == 1 ? 3u : 2u);
        SSL_free(named);
        SSL_free(other);
        SSL_free(unnamed);
        SSL_CTX_free(context);
    }
}
