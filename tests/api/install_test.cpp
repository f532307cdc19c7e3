// The install driver end to end against the fake service, into a temporary data folder: the road
// with and without the browser approval, every failure before the launcher is in place and what it
// leaves behind, cancels, free space, Flatpak, and running from the installed maintenance tool.
#include "api/install.h"

#include "api/failure_text.h"
#include "api/sentences.h"
#include "api/fake_service.h"
#include "resources/resources.h"
#include "core/child_process.h"
#include "support/failing_sync.h"
#include "support/scratch_home.h"
#include "utility/layout.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <utility>
#include <thread>

// posix_spawn gets this environment for the child, so a variable set with setenv just before a
// spawn reaches it. The tests hand the child its install folder and the recorder its output path
// this way.
extern char** environ;

namespace
{
    namespace fs = std::filesystem;
    using nlohmann::json;
    using testing_support::failure_text;
    using testing_support::fake_service;
    using testing_support::scratch_home;
    using namespace std::chrono_literals;


    // Keeps the setuid, setgid and sticky bits along with the permissions, so a stray special bit
    // fails a comparison with 0755. A path that can't be read gives -1, which has all bits set:
    // masked with 022 it is still not 0, so a missing folder fails the writability check too.
    // Links are followed.
    int mode_of(const fs::path& path)
    {
        struct stat info{};
        return stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
    }

    // Names in the folder that an interrupted write would leave (".download-", ".setup-", ".norla-").
    std::vector<std::string> leftovers(const fs::path& folder)
    {
        // A folder that doesn't exist gives an empty list, because the error code overload turns
        // the failure into an end iterator. An empty result therefore means "nothing left behind"
        // whether the folder stayed or was removed. Names come in directory order, which is
        // unspecified, so compare whole lists only when at most one name is expected.
        std::vector<std::string> found;
        std::error_code missing;
        for (const auto& entry : fs::directory_iterator(folder, missing))
            if (entry.path().filename().string().front() == '.')
                found.push_back(entry.path().filename().string());
        return found;
    }

    // Starts the program by its exact path, with no search through PATH, and waits for it. The
    // result is the exit code, or -1 when the program could not be started or was ended by a
    // signal, so neither can pass for success.
    int run_program(const fs::path& program, const std::vector<std::string>& arguments)
    {
        std::vector<std::string> words = {program.string()};
        words.insert(words.end(), arguments.begin(), arguments.end());
        // These pointers lead into the strings of `words`, so that vector must be complete before
        // this loop and stay unchanged until the spawn. posix_spawn finds the end of the arguments
        // by the null pointer added last.
        std::vector<char*> argv;
        for (auto& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        pid_t child = -1;
        if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
            return -1;
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // One way a run fails: what the fake is told to do and the sentence the user then sees.
    struct failure_case
    {
        // Names the case in the message of a failed expectation.
        const char* what;
        json config;
        std::string sentence;
    };
    // As long as a SHA-256 digest in hex. The cases put it into both the record's digest and its
    // url, so the two agree with each other and the mismatch shows up only against the downloaded
    // bytes.
    const std::string other_digest(64, 'b');

    // gtest builds a new object of this class for each test, so the folder, hooks, cancel flag and
    // reports start fresh there, while the fake service is shared by the suite and brought back to
    // its start in SetUp. A test that runs the installation in a loop has to reset what it reuses
    // itself. The function under test has the same name as the class, so it must be called as
    // api::install.
    class install : public ::testing::Test
    {
    protected:
        // With the audience "everyone" the release is offered to a query without a token. Tests
        // that need the approval switch the audience to "token".
        static void SetUpTestSuite() { fake = new fake_service(json{{"audience", "everyone"}}); }
        static void TearDownTestSuite() { delete fake; }
        void SetUp() override
        {
            // The record of the offered release, from which tests read the expected size and the
            // download's url.
            record = fake->reset();
            // Only the path is set: neither "apps" nor "Norla" is created, so a test can tell what
            // a run made by looking for them.
            folder = home.root() / "apps" / "Norla";
            // No such file exists until a test writes it, so runs take the ordinary desktop road
            // whether or not the tests themselves run inside Flatpak.
            hooks.flatpak_marker = home.root() / "flatpak-info";
            hooks.pacing = {1ms, 2, 100};
            // Plays the user who approves in the browser: the text after the first '=' of the
            // address tells the fake which request to approve. Tests that want another decision
            // replace this hook.
            hooks.open_browser = [](const std::string& address) {
                return fake->decide(address.substr(address.find('=') + 1), "approved");
            };
        }

        // Runs the installation; the sentence it failed with, or "".
        std::string run(bool shortcut = false)
        {
            // The report is stored before the test's own callback runs, so a callback that cancels
            // still finds its status as the last one seen. The callback runs in the middle of the
            // installation, which lets a test change the disk or the cancel flag at a known step.
            auto progress = [this](const std::wstring& status, int percent) {
                reports.push_back({status, percent});
                if (on_report)
                    on_report(status, percent);
            };
            // The result is assigned only when the installation returns normally, so after a
            // failure it still holds what the last successful run gave. Neither `cancel` nor
            // `reports` is cleared here: a second run in the same test starts with both as the
            // first left them.
            return failure_text([&] { result = api::install(cancel, shortcut, folder, progress, hooks); });
        }

        // Keeps `record` in step with the fake, so a later look at its size or url concerns the
        // release now on offer. Calling fake->configure directly leaves `record` as it was, which
        // suits tests that don't need the changed fields.
        json configure(const json& changes) { return record = fake->configure(changes); }

        // A tmpfs of exactly `bytes` at the path, for the free-space and full-disk cases.
        static bool mount_small_volume(const fs::path& volume, std::uintmax_t bytes)
        {
            // Mounting takes privileges the test may not have; false lets the caller skip. The
            // caller also has to unmount the volume when it is done.
            fs::create_directories(volume);
            return mount("tmpfs", volume.c_str(), "tmpfs", 0, ("size=" + std::to_string(bytes)).c_str()) == 0;
        }
        std::vector<std::wstring> statuses() const
        {
            // Folds a run of equal statuses into one: downloading at 0, 40 and 100 followed by
            // verifying gives two entries. A status that came back after another one would be
            // listed again, so a wrong order still shows.
            std::vector<std::wstring> seen;
            for (const auto& [status, percent] : reports)
                if (seen.empty() || seen.back() != status)
                    seen.push_back(status);
            return seen;
        }

        static inline fake_service* fake = nullptr;
        scratch_home home;
        json record;
        fs::path folder;
        api::install_hooks hooks;
        std::atomic<bool> cancel{false};
        api::install_result result;
        std::vector<std::pair<std::wstring, int>> reports;
        // Empty unless a test sets it; it stays set for later runs in the same test.
        utility::progress_fn on_report;
    };
}

TEST_F(install, offered_release_installs_without_approval)
{
    ASSERT_EQ(run(), "");
    EXPECT_EQ(result.version, L"1.2.3");
    EXPECT_FALSE(result.signin_saved);

    const fs::path launcher = folder / "norla";
    // Size, mode and a real start together show that the whole file arrived and can be executed.
    EXPECT_EQ(fs::file_size(launcher), record["size"].get<std::uintmax_t>());
    EXPECT_EQ(mode_of(launcher), 0755);
    EXPECT_EQ(run_program(launcher, {}), 0) << "the installed launcher is the fake's real executable";
    EXPECT_EQ(mode_of(folder / "norlasetup"), 0755);
    // The maintenance tool is a copy of the running program, which here is the test program
    // itself. The test that runs from the installed tool builds on this: it can start the copy
    // with a gtest filter.
    EXPECT_EQ(fs::file_size(folder / "norlasetup"), fs::file_size("/proc/self/exe"));
    EXPECT_EQ(scratch_home::read(folder / "THIRD_PARTY_NOTICES.txt"),
              std::string(resources::view(resources::notices_text, resources::notices_text_size)));
    EXPECT_EQ(mode_of(folder / "THIRD_PARTY_NOTICES.txt"), 0644);
    EXPECT_TRUE(fs::exists(utility::app_menu_entry_path()));
    EXPECT_TRUE(fs::exists(utility::app_menu_icon_path()));
    EXPECT_FALSE(fs::exists(utility::desktop_shortcut_path()));
    const json installed = json::parse(scratch_home::read(utility::install_record_path()));
    // The record holds the path with links resolved, so the expected value is resolved too; the
    // temporary folder may itself lie behind a link.
    EXPECT_EQ(installed["location"], fs::canonical(folder).string());
    EXPECT_EQ(installed["version"], "1.2.3");
    EXPECT_TRUE(leftovers(folder).empty());
    // Without an approval there is no sign-in to keep, so the file must not appear.
    EXPECT_FALSE(fs::exists(home.norla() / "sessions.dat"));

    for (const auto& request : fake->requests())
        EXPECT_EQ(fake_service::header(request, "Authorization"), "") << request["target"];
    EXPECT_TRUE(fake->sessions().empty()) << "no approval ran";
    // The release was offered at the first query, so there is no reason for a second.
    EXPECT_EQ(fake->requests_to("/api/client/launcher").size(), 1u);
}

TEST_F(install, progress_reports_in_order)
{
    // Large enough for the download to be reported in several steps, which the checks on rising
    // percents need.
    configure({{"release", {{"kind", "elf"}, {"size", 3'000'000}}}});
    ASSERT_EQ(run(), "");
    const std::vector<std::wstring> expected = {api::status_checking, api::status_downloading, api::status_verifying,
                                                api::status_placing, api::status_installed};
    EXPECT_EQ(statuses(), expected);
    EXPECT_EQ(reports.front(), std::make_pair(std::wstring(api::status_checking), -1));
    EXPECT_EQ(reports.back(), std::make_pair(std::wstring(api::status_installed), 100));

    // The driver's own 0 before the first byte, then the download's whole percents, rising, at most 101.
    std::vector<int> download;
    for (const auto& [status, percent] : reports)
        if (status == api::status_downloading)
            download.push_back(percent);
    ASSERT_GE(download.size(), 2u);
    EXPECT_EQ(download.front(), 0);
    // The first entry is the driver's own, so it is taken off before counting. Whole percents from
    // 0 to 100 are 101 values, the most a download can report without repeating one.
    EXPECT_LE(download.size() - 1, 101u);
    EXPECT_EQ(download.back(), 100);
    // Starts with the third entry, because the driver's 0 and the download's first percent may be
    // equal: 0, 0, 1, 2 passes, while 0, 0, 0 does not.
    for (std::size_t i = 2; i < download.size(); ++i)
        EXPECT_GT(download[i], download[i - 1]);
}

TEST_F(install, through_the_approval_the_token_goes_with_the_second_query_and_the_download)
{
    // The first query, sent without a token, now gets no release, and that is what starts the
    // approval.
    fake->configure({{"audience", "token"}});
    ASSERT_EQ(run(), "");
    const std::vector<std::wstring> order = statuses();
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order[0], api::status_checking);
    // rfind with position 0 tests for a prefix, so the status may carry more text after the fixed
    // part.
    EXPECT_EQ(order[1].rfind(api::status_approve, 0), 0u);
    EXPECT_EQ(order[2], api::status_downloading);

    const json launcher = fake->requests_to("/api/client/launcher");
    ASSERT_EQ(launcher.size(), 2u);
    const std::string bearer = std::string("Bearer ") + fake_service::download_token;
    EXPECT_EQ(fake_service::header(launcher[0], "Authorization"), "");
    EXPECT_EQ(fake_service::header(launcher[1], "Authorization"), bearer);
    const json download = fake->requests_to(record["url"].get<std::string>());
    ASSERT_EQ(download.size(), 1u);
    EXPECT_EQ(fake_service::header(download[0], "Authorization"), bearer);
    // Starting and polling the approval happen before there is a token, so a header here would
    // mean one came from somewhere else.
    for (const char* path : {"/api/install/session/start", "/api/install/session/poll"})
        for (const auto& request : fake->requests_to(path))
            EXPECT_EQ(fake_service::header(request, "Authorization"), "") << path;

    // The keyring session of this test program takes the sign-in.
    EXPECT_TRUE(result.signin_saved);
    // The JSON text is 42 characters long, so the file must have 29 + 42 + 50 + 32 = 153 bytes.
    // Anything more or less in what is saved changes that sum.
    EXPECT_EQ(fs::file_size(home.norla() / "sessions.dat"), 29u + std::string("{\"name\":\"Builder_42\",\"token\":\"\",\"uuid\":\"\"}").size() + 50 + 32);
}

TEST_F(install, approval_outcomes_that_stop_the_installation)
{
    const failure_case cases[] = {
        {"no release even after the approval", {{"audience", "nobody"}}, sentence::no_release},
        {"declined", {{"audience", "token"}, {"decide_after", {{"polls", 1}, {"decision", "denied"}}}},
         sentence::declined},
        {"bad sign-in", {{"audience", "token"}, {"approval_changes", {{"name", "no spaces"}}}},
         sentence::bad_sign_in},
    };
    // Reports the browser as opened but decides nothing. The fake then makes the decision itself
    // after one poll, as decide_after says, so the runs also go through the waiting.
    hooks.open_browser = [](const std::string&) { return true; };
    for (const auto& c : cases)
    {
        fake->reset();
        fake->configure(c.config);
        // Cases without a decision of their own get an approval, so that they fail later, at the
        // second query or at the sign-in. This call adds to the configuration above and does not
        // replace it.
        if (!c.config.contains("decide_after"))
            fake->configure({{"decide_after", {{"polls", 1}, {"decision", "approved"}}}});
        EXPECT_EQ(run(), c.sentence) << c.what;
        EXPECT_FALSE(fs::exists(folder)) << c.what;
        EXPECT_FALSE(fs::exists(folder.parent_path())) << c.what << ": nothing is created before the release is known";
    }
}

TEST_F(install, failures_before_the_launcher_is_in_place_undo_the_run)
{
    // The cases fail at different depths: while the download is refused, redirected or cut short,
    // at the digest, and at the look into the file. The text file keeps its own record, so its
    // digest is right and it is refused for what it contains.
    const failure_case cases[] = {
        {"wrong digest", {{"record_changes", {{"sha256", other_digest}, {"url", "/downloads/releases/" + other_digest + ".bin"}}}},
         "The download did not pass verification. It was not installed."},
        {"not an executable", {{"release", {{"kind", "text"}, {"size", 4096}}}}, "A 64-bit Linux executable is required."},
        // The published size no longer matches the length the service sends.
        {"wrong size", {{"record_changes", {{"size", 4097}}}}, sentence::no_connection},
        {"download refused", {{"download_route", {{"status", 403}}}},
         sentence::unavailable},
        {"download redirected", {{"download_route", {{"status", 302}, {"headers", json::array({json::array({"Location", "/x"})})}}}},
         sentence::unavailable},
        {"download cut off", {{"download_route", {{"drop_after", 1000}}}}, sentence::no_connection},
    };
    // The two passes tell apart what the run may remove: an install folder it made itself goes,
    // one that was there before must stay.
    for (const bool existed : {false, true})
        for (const auto& c : cases)
        {
            fake->reset();
            fake->configure(c.config);
            std::error_code ignored;
            // A failed run leaves "apps" behind, and a case with an existing folder leaves that
            // too, so both are cleared to give the next case its own start.
            fs::remove_all(home.root() / "apps", ignored);
            if (existed)
                fs::create_directories(folder);
            EXPECT_EQ(run(), c.sentence) << c.what;
            EXPECT_EQ(fs::exists(folder), existed) << c.what << (existed ? ": a folder that was there stays" : ": the folder the run made is gone");
            EXPECT_TRUE(fs::exists(folder.parent_path())) << c.what << ": folders made above the install folder stay";
            EXPECT_TRUE(leftovers(folder).empty()) << c.what;
            EXPECT_FALSE(fs::exists(folder / "norla")) << c.what;
            EXPECT_FALSE(fs::exists(utility::install_record_path())) << c.what;
        }
}

TEST_F(install, invalid_record_stops_before_anything_is_created)
{
    // The release is present but meant for another platform. That must end the run at once and not
    // be taken for "no release", which would send the user through an approval.
    fake->configure({{"record_changes", {{"platform", "linux-arm64"}}}});
    EXPECT_EQ(run(), sentence::other_platform);
    EXPECT_FALSE(fs::exists(folder.parent_path()));
    EXPECT_TRUE(fake->sessions().empty()) << "a present but invalid release runs no approval";
    EXPECT_TRUE(fake->requests_to(record["url"].get<std::string>()).empty());
}

TEST_F(install, folder_is_used_as_it_was_checked)
{
    // "link/.." names the home folder by name, but the link's target's parent on disk.
    const fs::path elsewhere = home.root() / "elsewhere" / "inner";
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, home.root() / "link");
    // Read as text this is apps/Norla in the home folder. Followed on disk it is
    // elsewhere/apps/Norla, since the link leads to elsewhere/inner and ".." then goes up from
    // there. The install must go where the text says, and the second expectation catches a path
    // handed to the system unresolved.
    folder = home.root() / "link" / ".." / "apps" / "Norla";
    ASSERT_EQ(run(), "");
    EXPECT_TRUE(fs::exists(home.root() / "apps" / "Norla" / "norla"));
    EXPECT_FALSE(fs::exists(home.root() / "elsewhere" / "apps"));
}

TEST_F(install, unusable_folders)
{
    folder = "/";
    EXPECT_EQ(run(), "Choose a folder, not the root of the file system.");
    folder = home.root() / "file";
    scratch_home::write(folder, "x");
    EXPECT_EQ(run(), "Choose a folder, not a file.");
    // The desktop entry could not name it: refused before anything is downloaded or placed.
    folder = home.root() / "apps" / "Nor\nla";
    EXPECT_EQ(run(), "The installation path can't contain line breaks.");
    EXPECT_FALSE(fs::exists(folder));
    // Giving a folder to another user takes root, so without root this part is left out.
    if (geteuid() == 0)
    {
        // A folder another user made open to all: they could swap the launcher the menu starts.
        const fs::path shared = home.root() / "shared";
        fs::create_directories(shared);
        ASSERT_EQ(chown(shared.c_str(), testing_support::nobody, testing_support::nobody), 0);
        // mkdir's mode is cut by the umask, chmod's is not, so the folder is really open to all.
        ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
        folder = shared / "Norla";
        EXPECT_EQ(run(), "Another user can change this folder. Choose a folder only you can write to.");
        EXPECT_FALSE(fs::exists(folder));
    }
    // The fake was not reset between the runs above, so this one check covers all of them.
    EXPECT_TRUE(fake->requests().empty()) << "the folder is checked before the service is asked";
}

TEST_F(install, folders_it_creates_are_never_group_or_other_writable)
{
    // With no umask, folders get exactly the mode the installer asks for, so one created with 0777
    // would show here instead of being narrowed by the test's surroundings. The mask belongs to
    // the whole process and is put back before the assertion, which leaves the function when it
    // fails.
    const mode_t previous = umask(0);
    const std::string outcome = run(true);
    umask(previous);
    ASSERT_EQ(outcome, "");
    const fs::path made[] = {folder.parent_path(), folder, utility::app_menu_entry_path().parent_path(),
                             utility::app_menu_icon_path().parent_path(), utility::desktop_shortcut_path().parent_path(),
                             home.data() / "icons"};
    // 022 is write permission for the group and for others: 0755 masked gives 0, 0775 gives 020
    // and fails.
    for (const fs::path& path : made)
        EXPECT_EQ(mode_of(path) & 022, 0) << path;
}

// A run killed during its download leaves its temporary file; the next run clears it away, and any
// tool copy a killed run left, before it downloads.
TEST_F(install, a_run_killed_during_the_download_leaves_nothing_after_the_next_run)
{
    // The release goes out in 4,194,304 / 8192 = 512 pieces with a delay, so the download is still
    // under way when the loop below finds its temporary file.
    configure({{"release", {{"kind", "elf"}, {"size", 4'194'304}}},
               {"download_route", {{"chunk_size", 8192}, {"delay", 0.02}}}});
    fs::create_directories(folder);
    // The 43 characters between prefix and ending matter: a name with another length is not
    // recognised as one of the installer's temporaries and is left alone.
    const std::string stale_tool = ".setup-" + std::string(43, 'k') + ".tmp";
    scratch_home::write(folder / stale_tool, "part of a copy");

    // The child test below reads its target from this variable. It is unset again before the
    // assertion that may end this test: the same child test also belongs to this program's normal
    // run and would install instead of skipping if the variable stayed.
    setenv("NORLA_TEST_INSTALL_INTO", folder.c_str(), 1);
    std::string self = "/proc/self/exe", filter = "--gtest_filter=install_from_tool.child";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t child = -1;
    const int spawned = posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, environ);
    unsetenv("NORLA_TEST_INSTALL_INTO");
    ASSERT_EQ(spawned, 0);
    // Killed once a part of the download is on disk.
    std::string partial;
    // Gives the child up to 600 times 50 ms, about 30 seconds, to write its first bytes. An empty
    // file is not enough, since the kill is meant to hit a download that has begun.
    for (int waited = 0; waited < 600 && partial.empty(); ++waited)
    {
        for (const std::string& name : leftovers(folder))
            if (name.starts_with(".download-") && fs::file_size(folder / name) > 0)
                partial = name;
        std::this_thread::sleep_for(50ms);
    }
    // SIGKILL can't be caught, so the child gets no chance to tidy up. Waiting for its end makes
    // sure that nothing more is written before the folder is looked at.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ASSERT_FALSE(partial.empty()) << "the killed run never wrote a part of its download";
    ASSERT_TRUE(fs::exists(folder / partial));

    // Drops the slow route, so the second run downloads at full speed.
    fake->reset();
    configure({{"release", {{"kind", "elf"}, {"size", 8192}}}});
    ASSERT_EQ(run(), "");
    EXPECT_TRUE(leftovers(folder).empty()) << "left: " << (leftovers(folder).empty() ? "" : leftovers(folder)[0]);
    EXPECT_EQ(fs::file_size(folder / "norla"), 8192u);
}

TEST_F(install, free_space_must_exceed_the_release_and_128_mib)
{
    // A volume of exactly 128 MiB + 64 KiB: a 64 KiB release leaves no byte to spare, one byte less does.
    const fs::path volume = home.root() / "small";
    if (!mount_small_volume(volume, 134283264))
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    folder = volume / "Norla";

    // 134,283,264 bytes free less 65,536 for the release leaves exactly 134,217,728, which is 128
    // MiB. Equal is not enough, so the run is refused; with 65,535 one byte more remains and it
    // goes through.
    configure({{"release", {{"kind", "elf"}, {"size", 65'536}}}});
    EXPECT_EQ(run(), sentence::no_room);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fake->requests_to(record["url"].get<std::string>()).empty()) << "nothing was downloaded";

    configure({{"release", {{"kind", "elf"}, {"size", 65'535}}}});
    EXPECT_EQ(run(), "");
    EXPECT_EQ(fs::file_size(folder / "norla"), 65'535u);
    EXPECT_TRUE(leftovers(folder).empty());
    umount2(volume.c_str(), MNT_DETACH);
}

// The litter of killed runs is what fills a disk: it goes before the free space is measured.
TEST_F(install, stale_temporaries_are_cleared_before_the_free_space_is_measured)
{
    const fs::path volume = home.root() / "small";
    if (!mount_small_volume(volume, 134283264))
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    folder = volume / "Norla";
    fs::create_directories(folder);
    const fs::path stale = folder / (".download-" + std::string(43, 'z') + ".tmp");
    // Made by hand and not with the write helper, because the file must take up real space.
    const int litter = open(stale.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(litter, 0);
    // posix_fallocate reserves the blocks. A file merely set to this length would be sparse and
    // leave the free space as it was.
    ASSERT_EQ(posix_fallocate(litter, 0, 61'440), 0);  // leaves 4 KiB beyond the 128 MiB
    close(litter);

    // With the litter in place 134,221,824 bytes are free, but the release and its reserve need
    // 134,234,112. Once the litter is gone 134,283,264 are free, so the run succeeds only if the
    // clearing comes before the measuring.
    configure({{"release", {{"kind", "elf"}, {"size", 16'384}}}});
    EXPECT_EQ(run(), "");
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_EQ(fs::file_size(folder / "norla"), 16'384u);
    umount2(volume.c_str(), MNT_DETACH);
}

TEST_F(install, cancel_during_the_download_or_the_verification)
{
    for (const std::wstring stop_at : {api::status_downloading, api::status_verifying})
    {
        fake->reset();
        configure({{"release", {{"kind", "elf"}, {"size", 262'144}}},
                   {"download_route", {{"chunk_size", 8192}, {"delay", 0.02}}}});
        // The flag and the reports from the first pass would otherwise cancel the second at its
        // start and mix the statuses of both.
        cancel = false;
        reports.clear();
        on_report = [&](const std::wstring& status, int percent) {
            // Skips the driver's 0 before the first byte, so the cancel falls into a download that
            // is really running and has a temporary file to remove.
            if (status == stop_at && percent != 0)
                cancel = true;
        };
        EXPECT_EQ(run(), sentence::canceled);
        EXPECT_FALSE(fs::exists(folder)) << "nothing of the run is left";
        EXPECT_EQ(statuses().back(), stop_at);
        EXPECT_FALSE(fs::exists(utility::install_record_path()));
    }
}

TEST_F(install, cancel_after_putting_in_place_has_no_effect)
{
    // From the placing step on the run is carried to its end, so a late cancel can't leave a
    // launcher without its record.
    on_report = [this](const std::wstring& status, int) {
        if (status == api::status_placing)
            cancel = true;
    };
    EXPECT_EQ(run(), "");
    EXPECT_TRUE(fs::exists(folder / "norla"));
    EXPECT_TRUE(fs::exists(utility::install_record_path()));
    EXPECT_EQ(statuses().back(), api::status_installed);
}

TEST_F(install, over_an_earlier_copy)
{
    ASSERT_EQ(run(), "");
    // Size and version both differ from the first release, so the file and the result each show
    // that the second run replaced the first.
    configure({{"release", {{"kind", "elf"}, {"size", 8192}, {"version", "2.0.0"}}}});
    ASSERT_EQ(run(), "");
    EXPECT_EQ(fs::file_size(folder / "norla"), 8192u);
    EXPECT_EQ(result.version, L"2.0.0");
    EXPECT_TRUE(leftovers(folder).empty());
}

TEST_F(install, failed_reinstall_keeps_the_earlier_installation)
{
    ASSERT_EQ(run(), "");
    // The whole contents are kept for comparison, since a launcher of the right size could still
    // have been rewritten.
    const std::string launcher = scratch_home::read(folder / "norla");
    const std::string installed = scratch_home::read(utility::install_record_path());

    const failure_case cases[] = {
        {"wrong digest",
         {{"release", {{"kind", "elf"}, {"size", 8192}, {"version", "2.0.0"}}},
          {"record_changes", {{"sha256", other_digest}, {"url", "/downloads/releases/" + other_digest + ".bin"}}}},
         "The download did not pass verification. It was not installed."},
        {"not an executable", {{"release", {{"kind", "text"}, {"size", 8192}, {"version", "2.0.0"}}}},
         "A 64-bit Linux executable is required."},
        {"download refused",
         {{"release", {{"kind", "elf"}, {"size", 8192}, {"version", "2.0.0"}}}, {"download_route", {{"status", 404}}}},
         sentence::unavailable},
    };
    for (const auto& c : cases)
    {
        // Clears the changed record and the refusing route of the case before, so each failure has
        // a single cause.
        fake->reset();
        fake->configure(c.config);
        EXPECT_EQ(run(), c.sentence) << c.what;
        EXPECT_EQ(scratch_home::read(folder / "norla"), launcher) << c.what << ": the launcher was touched";
        EXPECT_EQ(mode_of(folder / "norla"), 0755) << c.what;
        EXPECT_EQ(scratch_home::read(utility::install_record_path()), installed) << c.what;
        EXPECT_TRUE(fs::exists(folder / "norlasetup")) << c.what;
        EXPECT_TRUE(leftovers(folder).empty()) << c.what;
    }
}

TEST_F(install, desktop_shortcut_when_chosen)
{
    ASSERT_EQ(run(true), "");
    EXPECT_TRUE(fs::exists(utility::desktop_shortcut_path()));
}

TEST_F(install, inside_flatpak_there_is_no_desktop_integration)
{
    // The shortcut is asked for as well, to show that Flatpak takes precedence over the user's
    // choice. The launcher and the record are written all the same.
    scratch_home::write(hooks.flatpak_marker, "[Application]\n");
    ASSERT_EQ(run(true), "");
    EXPECT_FALSE(fs::exists(utility::app_menu_entry_path()));
    EXPECT_FALSE(fs::exists(utility::app_menu_icon_path()));
    EXPECT_FALSE(fs::exists(utility::desktop_shortcut_path()));
    EXPECT_TRUE(fs::exists(utility::install_record_path()));
    EXPECT_TRUE(fs::exists(folder / "norla"));
}

TEST_F(install, tool_that_cannot_be_put_in_place_leaves_the_launcher)
{
    // A file can't be renamed over a directory, so the tool's last step fails after its copy has
    // been made. This holds for root too, which permission bits would not stop.
    fs::create_directories(folder / "norlasetup" / "blocker");
    EXPECT_EQ(run(), sentence::not_placed);
    EXPECT_TRUE(fs::exists(folder / "norla"));
    EXPECT_TRUE(leftovers(folder).empty());
}

TEST_F(install, tool_that_cannot_be_copied_leaves_the_launcher)
{
    const fs::path volume = home.root() / "small";
    // 130 MiB: enough to pass the check for the release and its 128 MiB reserve before the volume
    // is filled.
    if (!mount_small_volume(volume, 136314880))
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    folder = volume / "Norla";
    // Once the launcher is verified, the volume fills up, so the copy of this program runs out of room.
    on_report = [&](const std::wstring& status, int) {
        if (status != api::status_placing)
            return;
        // O_EXCL makes a second filler fail the assertion, so this callback relies on the placing
        // step being reported once.
        const int filler = open((volume / "filler").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(filler, 0);
        // Leaves 8192 bytes, far less than this test program needs for its copy, while the
        // verified launcher already has its space.
        ASSERT_EQ(posix_fallocate(filler, 0, static_cast<off_t>(fs::space(volume).available - 8192)), 0);
        close(filler);
    };
    EXPECT_EQ(run(), "Norla installed, but its maintenance tool could not be copied. Run Setup again.");
    EXPECT_EQ(fs::file_size(folder / "norla"), record["size"].get<std::uintmax_t>());
    EXPECT_EQ(mode_of(folder / "norla"), 0755);
    EXPECT_FALSE(fs::exists(folder / "norlasetup"));
    EXPECT_TRUE(leftovers(folder).empty()) << "the partial copy was left behind";
    umount2(volume.c_str(), MNT_DETACH);
}

// The download's own file failing is the disk's or the folder's fault, and the user reads that,
// not a connection sentence; such a failure is not retried like a network one.
TEST_F(install, a_disk_that_fills_or_a_folder_that_turns_read_only_during_the_download_says_so)
{
    const fs::path volume = home.root() / "small";
    fs::create_directories(volume);
    const struct
    {
        const char* what;
        // Holds a closure because the cases need the volume's path.
        std::function<void()> spoil;  // run once the free space was checked, before the download
        const char* sentence;
    } cases[] = {
        {"disk fills up",
         [&] {
             // Leaves 65,536 bytes free for a download of 2,000,000, so the writing fails partway.
             const int filler = open((volume / "filler").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
             ASSERT_GE(filler, 0);
             ASSERT_EQ(posix_fallocate(filler, 0, static_cast<off_t>(fs::space(volume).available - 65'536)), 0);
             close(filler);
         },
         sentence::disk_full},
        {"folder turns read-only",
         [&] { ASSERT_EQ(mount(nullptr, volume.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0); },
         sentence::file_not_created},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        record = fake->reset();
        reports.clear();
        // Room for the free-space check (release + 128 MiB), no more.
        if (!mount_small_volume(volume, 136314880))
            GTEST_SKIP() << "cannot mount a small tmpfs here";
        folder = volume / "Norla";
        // The release and the 128 MiB reserve come to 136,217,728 bytes, 97,152 below the volume's
        // size, so the free-space check passes before the disk is spoiled.
        configure({{"release", {{"kind", "elf"}, {"size", 2'000'000}}}});
        bool spoiled = false;
        on_report = [&](const std::wstring& status, int) {
            // Acts on the first downloading report alone, the 0 that comes before any byte. The
            // read-only case needs this moment: a file system can't be remounted read-only while a
            // file on it is open for writing, so it must happen before the download's file exists.
            // The status is tested first, so earlier reports don't use up the flag.
            if (status == api::status_downloading && !std::exchange(spoiled, true))
                c.spoil();
        };
        EXPECT_EQ(run(), c.sentence);
        EXPECT_EQ(fake->requests_to(record["url"].get<std::string>()).size(), 1u) << "retried as a network fault";
        EXPECT_FALSE(fs::exists(folder / "norla"));
        // Each case gets a new volume. Unmounting takes the filler and the read-only state away
        // with the old one.
        umount2(volume.c_str(), MNT_DETACH);
    }
}

// Quota, network and thin-provisioned file systems may take every write and refuse only the flush:
// the download is lost as surely as on a full disk, and the user reads the disk's sentence, not the
// connection's; nothing is retried and nothing is left behind.
TEST_F(install, a_disk_that_fails_at_sync_says_so)
{
    using testing_support::failing_sync;
    using testing_support::sync_call;
    const struct
    {
        const char* what;
        sync_call call;
        int error;
        int size;
    } cases[] = {
        {"the closing fsync, an I/O error", sync_call::fsync, EIO, 2'000'000},
        {"the closing fsync, over quota", sync_call::fsync, EDQUOT, 2'000'000},
        // Past 4 MiB what is written so far is flushed while the rest still arrives.
        {"a flush during the download, no space", sync_call::fdatasync, ENOSPC, 6'000'000},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        fake->reset();
        configure({{"release", {{"kind", "elf"}, {"size", c.size}}}});
        // The count runs on across cases, so only its growth tells whether this run hit a refused
        // sync.
        const int refused_before = failing_sync::refused();
        std::string outcome;
        {
            // Syncs fail for as long as this object lives. The braces end it before the
            // expectations run, so the fault is limited to the installation.
            const failing_sync disk(c.call, c.error);
            outcome = run();
        }
        EXPECT_GT(failing_sync::refused(), refused_before) << "the sync never failed";
        EXPECT_EQ(outcome, sentence::disk_full);
        EXPECT_EQ(fake->requests_to(record["url"].get<std::string>()).size(), 1u) << "retried as a network fault";
        EXPECT_FALSE(fs::exists(folder)) << "the folder the run made is gone, and the download with it";
    }
}

// A link of the system's (root's) on the way to the install folder passes the checks, and the
// download goes through it: the litter of killed runs behind it goes too, under the same rules.
TEST_F(install, litter_behind_a_root_owned_link_is_cleared)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can own the link";
    const fs::path real = home.root() / "real" / "Norla";
    fs::create_directories(real);
    fs::create_directories(folder.parent_path());
    // The install folder itself is the link, so a cleanup that looked at the link without
    // following it would leave the litter in the real folder.
    fs::create_directory_symlink(real, folder);
    const std::string stale_download = ".download-" + std::string(43, 'd') + ".tmp";
    const std::string stale_tool = ".setup-" + std::string(43, 's') + ".tmp";
    const std::string other_name = ".download-" + std::string(42, 'd') + ".tmp";  // not a name of ours
    for (const std::string& name : {stale_download, stale_tool, other_name})
        scratch_home::write(real / name, "part of a killed run");

    ASSERT_EQ(run(), "");
    // Exactly the two names with 43 characters are gone. The one with 42 stays, which shows that
    // the whole shape of the name is matched and not just its beginning.
    EXPECT_EQ(leftovers(real), std::vector<std::string>{other_name});
    EXPECT_TRUE(fs::exists(real / "norla"));
    EXPECT_TRUE(fs::is_symlink(folder));
}

// The user swaps a link of their own in for the install folder while the download runs. The download
// is checked and removed where it was written, the user reads the link sentence, and neither the
// link nor what it leads to is touched.
TEST_F(install, a_link_swapped_in_for_the_folder_during_the_download)
{
    constexpr char link_sentence[] = "The installation path contains a link. Use a normal folder in your home directory.";
    const fs::path moved = home.root() / "moved";
    const fs::path elsewhere = home.root() / "elsewhere";
    const struct
    {
        const char* what;
        bool existed;         // the install folder was there before the run
        fs::path link_to;     // what the user's link leads to
    } cases[] = {
        {"an existing folder, linked elsewhere", true, elsewhere},
        {"an existing folder, linked to where it was moved", true, moved},
        {"a folder the run made, linked elsewhere", false, elsewhere},
        {"a folder the run made, linked to where it was moved", false, moved},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        fake->reset();
        configure({{"release", {{"kind", "elf"}, {"size", 262'144}}}});
        std::error_code ignored;
        // remove_all deletes a link but not what it leads to, so clearing the parent folder alone
        // would leave the targets of the last case. They are listed separately.
        for (const fs::path& path : {folder.parent_path(), moved, elsewhere})
            fs::remove_all(path, ignored);
        fs::create_directories(c.existed ? folder : folder.parent_path());
        fs::create_directories(elsewhere);
        bool swapped = false;
        on_report = [&](const std::wstring& status, int percent) {
            // Waits for a report above 0, when the download's file already lies in the folder. The
            // exchange stands last, so the flag is set only when the swap really follows.
            if (status != api::status_downloading || percent == 0 || std::exchange(swapped, true))
                return;
            // The rename takes the half-written download along to the new place, while the path
            // the user chose now leads through the link. In two cases the link ends at that same
            // moved folder, and the run must still refuse: what counts is the link, not where it
            // arrives.
            fs::rename(folder, moved);
            fs::create_directory_symlink(c.link_to, folder);
            // The check refuses links of anyone but root; under root the test's own are root's.
            if (geteuid() == 0)
            {
                // lchown changes the link itself; chown would change the folder behind it and
                // leave the link owned by root.
                ASSERT_EQ(lchown(folder.c_str(), testing_support::nobody, testing_support::nobody), 0);
            }
        };
        EXPECT_EQ(run(), link_sentence);
        // Guards the checks below, which would mean little if the link had never been put in.
        ASSERT_TRUE(swapped);
        EXPECT_TRUE(leftovers(moved).empty()) << "the download stayed in the folder it was written to";
        EXPECT_TRUE(fs::is_empty(elsewhere)) << "something was put behind the user's link";
        EXPECT_TRUE(fs::is_symlink(folder)) << "the user's link was removed";
        EXPECT_FALSE(fs::exists(moved / "norla"));
        EXPECT_FALSE(fs::exists(utility::install_record_path()));
    }
}

TEST_F(install, sign_in_that_cannot_be_written_fails_the_job_after_the_launcher)
{
    fake->configure({{"audience", "token"}});
    // A directory that isn't empty stands where the file should go, so saving the sign-in fails
    // for root as well. The launcher and the record must survive this, because the installation
    // itself is complete.
    fs::create_directories(home.norla() / "sessions.dat" / "blocker");
    EXPECT_EQ(run(), sentence::sign_in_not_saved);
    EXPECT_TRUE(fs::exists(folder / "norla"));
    EXPECT_TRUE(fs::exists(utility::install_record_path()));
}

// Runs from the installed maintenance tool: a copy of this program started by the test below.
TEST(install_from_tool, child)
{
    // This test sits outside the fixture's suite, so running it alone by filter starts no second
    // fake service. In a normal run the variable is unset and the test skips.
    const char* target = std::getenv("NORLA_TEST_INSTALL_INTO");
    if (!target)
        GTEST_SKIP() << "only run by install.running_from_the_installed_tool";
    std::atomic<bool> cancel{false};
    api::install_hooks hooks;
    hooks.flatpak_marker = fs::path(target) / "no-flatpak";
    // An exception from the installation makes gtest fail the test and the process exit with a
    // nonzero code, which is how the parent learns of it.
    api::install(cancel, false, target, [](const std::wstring&, int) {}, hooks);
}

TEST_F(install, running_from_the_installed_tool_skips_the_copy)
{
    ASSERT_EQ(run(), "");
    const fs::path tool = folder / "norlasetup";
    // Two signs of change are compared afterwards. A tool replaced by rename would have a new
    // inode; one rewritten in place would keep the inode but get a new modification time.
    struct stat before{};
    ASSERT_EQ(stat(tool.c_str(), &before), 0);
    setenv("NORLA_TEST_INSTALL_INTO", folder.c_str(), 1);
    // Started from here, the running program is the installed tool itself, so there is nothing to
    // copy.
    const int status = run_program(tool, {"--gtest_filter=install_from_tool.child"});
    unsetenv("NORLA_TEST_INSTALL_INTO");
    EXPECT_EQ(status, 0);
    struct stat after{};
    ASSERT_EQ(stat(tool.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the running tool was replaced";
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    // A skipped gtest also exits with 0, so the status alone proves little. Two downloads, one
    // from each run, show that the child really installed.
    EXPECT_EQ(fake->requests_to(record["url"].get<std::string>()).size(), 2u) << "the second run installed again";
    EXPECT_TRUE(leftovers(folder).empty());
}

// Folders that passed the checks and failed only late: after the launcher, the tool, the notices and
// the desktop entry were placed, the record could not name them (and nothing could remove them), or
// the app menu dropped the entry the finished screen promised. Each is refused before the service is
// asked, and nothing is written.
TEST_F(install, folders_the_record_or_the_app_menu_cannot_hold_are_refused_before_any_request)
{
    // These three bytes are U+D800 in UTF-8 form, which valid UTF-8 does not allow. Linux accepts
    // them in a file name, so the folder can exist although the JSON record can't hold its path.
    const std::string surrogate = "half\xED\xA0\x80";
    const fs::path odd = home.root() / surrogate;
    fs::create_directories(odd);
    // The path the user gives through this link is plain text; the bad bytes appear only once the
    // link is resolved. The check must therefore look at the resolved location as well.
    fs::create_directory_symlink(odd, home.root() / "root_link");  // made by root, so followed
    // The name with a NUL is built with an explicit length, since a plain C string would end at
    // the NUL. The percent sign is refused because it starts a field code in a desktop entry's
    // command.
    const struct
    {
        const char* what;
        fs::path folder;
        const char* sentence;
    } cases[] = {
        {"an encoded surrogate in the name", home.root() / "apps" / surrogate, "Invalid text in the server response."},
        {"an encoded surrogate behind a root-owned link", home.root() / "root_link" / "Norla",
         "Invalid text in the server response."},
        {"a NUL in the name", fs::path((home.root() / "apps").native() + std::string("\0Norla", 6)),
         "Invalid text in the server response."},
        {"a percent sign in the name", home.root() / "apps" / "100%", "The installation path can't contain a percent sign."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        fake->reset();
        folder = c.folder;
        // Runs with the shortcut chosen, so that each file of the desktop integration would have
        // been due.
        EXPECT_EQ(run(true), c.sentence);
        EXPECT_TRUE(fake->requests().empty()) << "the folder is checked before the service is asked";
        EXPECT_FALSE(fs::exists(home.root() / "apps"));
        EXPECT_TRUE(fs::is_empty(odd));
        EXPECT_FALSE(fs::exists(utility::app_menu_entry_path()));
        EXPECT_FALSE(fs::exists(utility::app_menu_icon_path()));
        EXPECT_FALSE(fs::exists(utility::desktop_shortcut_path()));
        EXPECT_FALSE(fs::exists(utility::install_record_path()));
    }
}

// A desktop folder that cannot be written used to end the job after the launcher was placed, with no
// record, so --uninstall left the files. Read-only mounts stand for folders the user cannot write
// (root writes through any mode bits).
TEST_F(install, desktop_folders_it_cannot_write_are_refused_before_any_request)
{
    // An empty sentence marks a case that must succeed: a locked folder does no harm when the run
    // has nothing to write there, either because no shortcut was chosen or because of Flatpak.
    const struct
    {
        const char* what;
        fs::path locked;
        bool shortcut;
        bool flatpak;
        const char* sentence;
    } cases[] = {
        {"the app menu's folder", utility::app_menu_entry_path().parent_path(), false, false,
         "Could not create the app menu entry."},
        {"the icon's folder", utility::app_menu_icon_path().parent_path(), false, false,
         "Could not create the app menu entry."},
        {"the Desktop, with the shortcut", utility::desktop_shortcut_path().parent_path(), true, false,
         "Could not create the app menu entry."},
        {"the Desktop, without the shortcut", utility::desktop_shortcut_path().parent_path(), false, false, ""},
        {"the app menu's folder, inside Flatpak", utility::app_menu_entry_path().parent_path(), true, true, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        fake->reset();
        std::error_code ignored;
        // A case that succeeds leaves its installation and perhaps the Flatpak marker, and both
        // would change the outcome of the next.
        fs::remove_all(home.root() / "apps", ignored);
        fs::remove(hooks.flatpak_marker, ignored);
        if (c.flatpak)
            scratch_home::write(hooks.flatpak_marker, "[Application]\n");
        fs::create_directories(c.locked);
        // Binding the folder onto itself makes it a mount of its own, so that it alone becomes
        // read-only. It takes two calls because Linux ignores the read-only flag on the first bind
        // and applies it on the remount.
        if (mount(c.locked.c_str(), c.locked.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            mount(nullptr, c.locked.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            GTEST_SKIP() << "cannot mount a read-only folder here";
        const std::string outcome = run(c.shortcut);
        // Unmounted before the checks, so the folder is writable again for the cleanup at the end
        // of the loop.
        umount2(c.locked.c_str(), MNT_DETACH);

        EXPECT_EQ(outcome, c.sentence);
        if (*c.sentence)
        {
            EXPECT_TRUE(fake->requests().empty()) << "the folders are checked before the service is asked";
            EXPECT_FALSE(fs::exists(folder.parent_path()));
            EXPECT_FALSE(fs::exists(utility::app_menu_entry_path()));
            EXPECT_FALSE(fs::exists(utility::app_menu_icon_path()));
            EXPECT_FALSE(fs::exists(utility::desktop_shortcut_path()));
            EXPECT_FALSE(fs::exists(utility::install_record_path()));
        }
        else
            EXPECT_TRUE(fs::exists(folder / "norla"));
        // Entry, icon and record from a successful case would fail the next case's checks that
        // none exist.
        fs::remove_all(home.data() / "applications", ignored);
        fs::remove_all(home.data() / "icons", ignored);
        fs::remove(utility::install_record_path(), ignored);
    }
}

// The app menu entry the finished screen promises opens from a folder named with every character a
// shell or the entry format treats specially (but the percent sign), through GLib's own launcher.
TEST_F(install, the_app_menu_entry_starts_the_launcher_through_gio_whatever_the_folder_is_called)
{
    if (access("/usr/bin/gio", X_OK) != 0)
        GTEST_SKIP() << "gio (package libglib2.0-bin) is not installed";
    // The "\\n" here is a backslash followed by the letter n, which is allowed; a real line break
    // is refused. If quoting failed at one point, $HOME or the backticks would be expanded, or the
    // path would break at a space.
    folder = home.root() / "Jeux \"vid\xC3\xA9o\" ;&$HOME`id`\\n 'x'" / "Norla";
    ASSERT_EQ(run(), "");
    // The entry starts whatever lies at the launcher's path: a program that writes how it was started.
    const fs::path launcher = folder / "norla";
    fs::copy_file(RECORDER_PATH, launcher, fs::copy_options::overwrite_existing);
    const fs::path started = home.root() / "started.txt";
    setenv("NORLA_RECORDER_OUT", started.c_str(), 1);
    const int status = run_program("/usr/bin/gio", {"launch", utility::app_menu_entry_path().string()});
    unsetenv("NORLA_RECORDER_OUT");
    EXPECT_EQ(status, 0);
    // gio may return before the program it started has written its file, so this waits up to 200
    // times 50 ms, about 10 seconds.
    for (int waited = 0; waited < 200 && !fs::exists(started); ++waited)
        std::this_thread::sleep_for(50ms);
    const std::string record = scratch_home::read(started);
    // The line break closes the comparison, so a path with something added at its end doesn't
    // match. The working directory is checked the same way and must be the install folder.
    EXPECT_NE(record.find("argv0=" + launcher.native() + "\n"), std::string::npos) << record;
    EXPECT_NE(record.find("cwd=" + folder.native() + "\n"), std::string::npos) << record;
}
