/*
 * Tests the records that setup keeps on disk: the installation folder in install.json and the
 * accepted terms in terms.json, plus the small-file read. A test first makes a scratch_home, then
 * arranges files under it and calls the product code, which finds its records there; the object
 * therefore has to exist before the first call. The two product halves report trouble differently:
 * reading or registering an installation throws utility::failure with an exact sentence, while
 * accept_terms stays silent, so its tests look at what is left on disk. Cases that could block, or
 * that need another user's rights, hand a lambda to a helper and get a string back, where empty
 * mostly means success.
 */
#include "utility/records.h"

#include "config/build_settings.h"
#include "core/child_process.h"
#include "support/scratch_home.h"
#include "utility/failure.h"
#include "utility/layout.h"
#include "utility/small_file.h"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testing_support::scratch_home;

namespace
{
    // Each kind of bad record gives this one sentence, so a row that expects it shows that the
    // record was refused, not why.
    constexpr char invalid_sentence[] = "Norla's saved installation folder is invalid.";

    // Runs the reader and gives either the path it returned or the sentence it threw.
    std::string read_outcome()
    {
        // Only utility::failure becomes text. Any other exception leaves this function and fails
        // the test, so a raw parser or filesystem error cannot pass for the proper refusal.
        try
        {
            return utility::read_saved_location().native();
        }
        catch (const utility::failure& error)
        {
            return error.what();
        }
    }

    // Pads a JSON text with trailing white space (which the parser allows) to exactly `size` bytes.
    std::string padded(std::string json, std::size_t size)
    {
        // The location record used below is 23 bytes long, so a size of 4096 appends 4073 spaces.
        // A size smaller than the text would cut it instead.
        json.resize(size, ' ');
        return json;
    }

    // Files in the folder whose names mark them as leftovers of an atomic write.
    std::vector<std::string> temporary_files(const fs::path& folder)
    {
        // The folder must exist, because directory_iterator throws otherwise. Just the last
        // extension counts: "install.json.tmp" is found, "install.tmp.json" is not.
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".tmp")
                found.push_back(entry.path().filename().native());
        return found;
    }
}

TEST(read_saved_location, without_a_record_gives_the_default_folder_even_when_missing)
{
    scratch_home home;
    // Makes sure that the next check is about a folder that is not there: the reader gives the
    // default without asking for its existence.
    ASSERT_FALSE(fs::exists(home.norla() / "launcher"));
    EXPECT_EQ(utility::read_saved_location(), home.norla() / "launcher");
}

TEST(read_saved_location, record_contents)
{
    struct case_row
    {
        const char* name;
        std::string record;
        std::string expected;  // a path, or the invalid-record sentence
    };
    const case_row cases[] = {
        {"plain absolute", R"({"location":"/opt/norla"})", "/opt/norla"},
        {"dot-dot removed", R"({"location":"/opt/n/../m"})", "/opt/m"},
        {"trailing slash kept", R"({"location":"/opt/m/"})", "/opt/m/"},
        {"extra members ignored", R"({"extra":[1,2],"location":"/opt/x","version":7})", "/opt/x"},
        {"non-ASCII folder", "{\"location\":\"/home/j\xC3\xBCrgen/Norla\"}", "/home/j\xC3\xBCrgen/Norla"},
        {"surrounding white space", "\n  {\"location\" : \"/opt/w\"}\n\n", "/opt/w"},
        {"relative", R"({"location":"opt/norla"})", invalid_sentence},
        {"root", R"({"location":"/"})", invalid_sentence},
        {"normalises to root", R"({"location":"/a/.."})", invalid_sentence},
        {"double slash root", R"({"location":"//"})", invalid_sentence},
        {"empty string", R"({"location":""})", invalid_sentence},
        {"number", R"({"location":5})", invalid_sentence},
        {"null", R"({"location":null})", invalid_sentence},
        {"escaped NUL", R"({"location":"/opt/a\u0000b"})", invalid_sentence},
        {"missing member", R"({"version":"1.0"})", invalid_sentence},
        {"top-level array", R"(["/opt/norla"])", invalid_sentence},
        {"top-level string", R"("/opt/norla")", invalid_sentence},
        {"text after the value", R"({"location":"/opt/norla"} x)", invalid_sentence},
        {"second value", R"({"location":"/opt/norla"}{})", invalid_sentence},
        {"comment", "{\"location\":\"/opt/norla\"} // saved", invalid_sentence},
        {"empty file", "", invalid_sentence},
        {"not JSON", "location=/opt/norla", invalid_sentence},
        {"cut off", R"({"location":"/opt/nor)", invalid_sentence},
        {"invalid UTF-8 in the string", "{\"location\":\"/opt/\xFF\"}", invalid_sentence},
        {"exactly the size limit", padded(R"({"location":"/opt/big"})", 4096), "/opt/big"},
        {"one byte over the limit", padded(R"({"location":"/opt/big"})", 4097), invalid_sentence},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.name);
        // A new home for each row, so that no record is carried over from the row before.
        scratch_home home;
        scratch_home::write(home.norla() / "install.json", row.record);
        EXPECT_EQ(read_outcome(), row.expected);
    }
}

TEST(read_saved_location, a_folder_in_place_of_the_record_is_invalid)
{
    scratch_home home;
    fs::create_directories(home.norla() / "install.json");
    EXPECT_EQ(read_outcome(), invalid_sentence);
}

TEST(read_saved_location, an_unreadable_record_is_invalid)
{
    scratch_home home;
    scratch_home::write(home.norla() / "install.json", R"({"location":"/opt/norla"})");
    fs::permissions(home.norla() / "install.json", fs::perms::none);
    // Without this the other user would already be stopped at the scratch root, and the test would
    // say nothing about the record's own mode.
    fs::permissions(home.root(), fs::perms(0755));  // the scratch root starts private to its owner
    // Root reads anything; the product runs as a normal user, so the reader does too.
    const std::string outcome = testing_support::run_as_nobody([]() -> std::string {
        // Turns the expected refusal into an empty string, so that a failure shows just the
        // unexpected result.
        const std::string result = read_outcome();
        return result == invalid_sentence ? "" : "gave \"" + result + "\"";
    });
    EXPECT_EQ(outcome, "");
}

TEST(register_installation, writes_the_exact_record_with_its_mode)
{
    scratch_home home;
    // A space and a non-ASCII letter in the path show that both reach the JSON unescaped, as plain
    // UTF-8.
    const fs::path folder = home.root() / "Spiele \xC3\xBC" / "Norla";
    fs::create_directories(folder);

    utility::register_installation(folder, L"2.4.1-\u03B2");

    const fs::path record = home.norla() / "install.json";
    // Compares every byte: four spaces of indent, location before version, no newline at the end.
    // The wide U+03B2 of the version has to arrive as the UTF-8 bytes CE B2.
    EXPECT_EQ(scratch_home::read(record), "{\n    \"location\": \"" + folder.native() +
                                              "\",\n    \"version\": \"2.4.1-\xCE\xB2\"\n}");
    struct stat info{};
    ASSERT_EQ(stat(record.c_str(), &info), 0);
    // The mask drops the file type from st_mode and keeps the permission bits together with
    // set-user-ID, set-group-ID and sticky, so none of those may be set either.
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_TRUE(temporary_files(home.norla()).empty());
    EXPECT_EQ(utility::read_saved_location(), folder);
}

TEST(register_installation, records_the_canonical_folder)
{
    struct case_row
    {
        const char* name;
        const char* given;  // relative to the scratch root; "real" is the folder that exists
    };
    // Each spelling has to end as the same folder. Tidying the text would be enough for
    // "real/sub/..", but "link" gives "real" only when the file system is asked.
    const case_row cases[] = {
        {"through a link", "link"},
        {"with dot-dot", "real/sub/.."},
        {"with a trailing slash", "real/"},
        {"with dot", "./real/."},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.name);
        scratch_home home;
        fs::create_directories(home.root() / "real" / "sub");
        fs::create_directory_symlink(home.root() / "real", home.root() / "link");
        // The scratch root may itself lie under a link (e.g. /tmp), so compare with its canonical form.
        const fs::path expected = fs::canonical(home.root() / "real");

        utility::register_installation(home.root() / row.given, L"1.0");
        // Path comparison goes element by element, and a trailing slash adds an empty last
        // element, so "real/" in the record would not equal "real".
        EXPECT_EQ(utility::read_saved_location(), expected);
    }
}

TEST(register_installation, failures_keep_the_previous_record)
{
    struct case_row
    {
        const char* name;
        const char* folder;  // relative to the scratch root
        std::wstring version;
        std::string sentence;
    };
    // 0x110000 is one past the last Unicode code point, 0x10FFFF, so that version has no UTF-8
    // form. "file/below" cannot resolve because "file" is a plain file. Among the odd names, E2 82
    // is the start of a three-byte character, and ED A0 80 encodes the surrogate U+D800, which
    // UTF-8 does not allow.
    const case_row cases[] = {
        {"missing folder", "missing", L"1.0", "Could not register Norla."},
        {"folder is a file", "file/below", L"1.0", "Could not register Norla."},
        {"version not convertible", "real", std::wstring(1, static_cast<wchar_t>(0x110000)),
         "Setup could not display its status."},
        // A folder name that is not UTF-8 gets the text conversion's sentence, not a JSON error.
        {"folder name not UTF-8", "bad\xFF", L"1.0", "Invalid text in the server response."},
        {"folder name cut inside a character", "cut\xE2\x82", L"1.0", "Invalid text in the server response."},
        {"folder name with an encoded surrogate", "half\xED\xA0\x80", L"1.0",
         "Invalid text in the server response."},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.name);
        scratch_home home;
        fs::create_directories(home.root() / "real");
        // The oddly named folders really exist, so those rows fail on the text of the name and not
        // because the folder is missing.
        for (const char* odd : {"bad\xFF", "cut\xE2\x82", "half\xED\xA0\x80"})
            fs::create_directories(home.root() / odd);
        scratch_home::write(home.root() / "file", "x");
        const fs::path record = home.norla() / "install.json";
        const std::string previous = R"({"location":"/opt/previous"})";
        // A valid record is in place before the call, so the check after it can tell an untouched
        // file from one that was emptied, removed or half written.
        scratch_home::write(record, previous);

        try
        {
            utility::register_installation(home.root() / row.folder, row.version);
            ADD_FAILURE() << "no exception";
        }
        catch (const utility::failure& error)
        {
            EXPECT_EQ(error.what(), row.sentence);
        }
        catch (const std::exception& error)
        {
            // Handlers are tried in order, so this one gets only what is not a utility::failure,
            // such as a JSON or filesystem error that escaped untranslated.
            ADD_FAILURE() << "not a failure: " << error.what();
        }
        EXPECT_EQ(scratch_home::read(record), previous);
        EXPECT_TRUE(temporary_files(home.norla()).empty());
    }
}

TEST(register_installation, a_folder_at_the_record_path_fails_and_stays)
{
    scratch_home home;
    fs::create_directories(home.root() / "real");
    // The inner folder makes the obstacle non-empty, and its survival shows that registering did
    // not clear the name to make room for the file.
    fs::create_directories(home.norla() / "install.json" / "kept");
    EXPECT_THROW(utility::register_installation(home.root() / "real", L"1.0"), utility::failure);
    EXPECT_TRUE(fs::is_directory(home.norla() / "install.json" / "kept"));
    EXPECT_TRUE(temporary_files(home.norla()).empty());
}

TEST(accept_terms, writes_the_compact_record)
{
    scratch_home home;
    fs::remove_all(home.norla());  // the setup folder is created when missing
    // The clock is read on both sides of the call, so the recorded time can be checked without
    // knowing it. Both ends count, as the times are whole seconds and may be equal.
    const std::time_t before = std::time(nullptr);
    utility::accept_terms();
    const std::time_t after = std::time(nullptr);

    const std::string text = scratch_home::read(home.norla() / "terms.json");
    // The pattern itself contains a parenthesis followed by a quote, which would end a plain raw
    // string; the "re" delimiter prevents that. regex_match has to cover the whole text, so extra
    // spaces, another member order or a final newline all fail.
    const std::regex form(R"re(\{"accepted":"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)","by":"setup","version":"([^"]*)"\})re");
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(text, parts, form)) << text;
    EXPECT_EQ(parts[2].str(), config::build::terms_version);

    std::tm utc{};
    ASSERT_NE(strptime(parts[1].str().c_str(), "%Y-%m-%dT%H:%M:%SZ", &utc), nullptr);
    // timegm takes the fields as UTC, matching the Z in the record; mktime would shift them by the
    // machine's time zone.
    const std::time_t accepted = timegm(&utc);
    EXPECT_GE(accepted, before);
    EXPECT_LE(accepted, after);
}

TEST(accept_terms, rewrites_a_longer_record_completely)
{
    scratch_home home;
    const fs::path record = home.norla() / "terms.json";
    // 500 bytes are more than the new record needs, so writing over the old file without
    // shortening it would leave a tail of x. The record's fixed words contain no x, which makes
    // the last search meaningful.
    scratch_home::write(record, std::string(500, 'x'));
    utility::accept_terms();
    const std::string text = scratch_home::read(record);
    EXPECT_EQ(text.front(), '{');
    EXPECT_EQ(text.back(), '}');
    EXPECT_EQ(text.find('x'), std::string::npos);
}

TEST(accept_terms, an_unwritable_place_changes_nothing_and_raises_nothing)
{
    {
        scratch_home home;
        fs::remove_all(home.norla());
        // A plain file takes the setup folder's own name, so the folder can neither be created nor
        // entered.
        scratch_home::write(home.norla(), "not a folder");
        EXPECT_NO_THROW(utility::accept_terms());
        EXPECT_EQ(scratch_home::read(home.norla()), "not a folder");
    }
    {
        scratch_home home;
        fs::create_directories(home.norla() / "terms.json");
        EXPECT_NO_THROW(utility::accept_terms());
        EXPECT_TRUE(fs::is_directory(home.norla() / "terms.json"));
    }
}

// What another program or user may have put at terms.json: Install never blocks on it, never writes
// through it, and leaves it as it was; a plain file under a second name keeps its content.
TEST(accept_terms, never_blocks_on_or_writes_through_what_sits_at_the_name)
{
    enum class kind
    {
        fifo,
        own_link,
        other_users_link,
        hard_link,
    };
    struct row
    {
        const char* what;
        kind arrangement;
        bool record_written;  // terms.json then holds a record of its own
    };
    // The hard link is the one case where a record gets written. Since the profile must keep its
    // text, terms.json then has to be a new file under that name, no longer the one it shared with
    // the profile.
    const row rows[] = {
        {"FIFO", kind::fifo, false},
        {"symbolic link to the user's shell profile", kind::own_link, false},
        {"symbolic link another user owns", kind::other_users_link, false},
        {"hard link to the user's shell profile", kind::hard_link, true},
    };
    for (const row& r : rows)
    {
        SCOPED_TRACE(r.what);
        if (r.arrangement == kind::other_users_link && geteuid() != 0)
            continue;  // only root can give a link away
        scratch_home home;
        const fs::path record = home.norla() / "terms.json";
        const fs::path profile = home.root() / "home" / ".bashrc";
        scratch_home::write(profile, "export PATH\n");
        switch (r.arrangement)
        {
        case kind::fifo:
            ASSERT_EQ(mkfifo(record.c_str(), 0600), 0);
            break;
        case kind::own_link:
        case kind::other_users_link:
            fs::create_symlink(profile, record);
            if (r.arrangement == kind::other_users_link)
            {
                // lchown changes the link itself; chown would follow it and give away the profile
                // instead.
                ASSERT_EQ(lchown(record.c_str(), testing_support::nobody, testing_support::nobody), 0);
            }
            break;
        case kind::hard_link:
            fs::create_hard_link(profile, record);
            break;
        }
        // A blocking open would wait for a writer for ever: the alarm turns that into a failure.
        const std::string outcome = testing_support::run_in_child([] {
            // SIGALRM ends a process that does not handle it, so the 20-second limit belongs
            // inside the child's lambda and not in the test program itself.
            alarm(20);
            utility::accept_terms();
            return std::string();
        });
        EXPECT_EQ(outcome, "");
        EXPECT_EQ(scratch_home::read(profile), "export PATH\n");
        // symlink_status looks at the name itself. Following the link would report the profile, a
        // regular file, and a link left in place could not be recognised.
        const fs::file_status status = fs::symlink_status(record);
        switch (r.arrangement)
        {
        case kind::fifo:
            EXPECT_TRUE(fs::is_fifo(status)) << "the FIFO is left";
            break;
        case kind::own_link:
        case kind::other_users_link:
            EXPECT_TRUE(fs::is_symlink(status)) << "the link is left";
            break;
        case kind::hard_link:
            EXPECT_TRUE(fs::is_regular_file(status));
            break;
        }
        if (r.record_written)
        {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test: 0 means that the text begins with the record's first member.
            EXPECT_EQ(scratch_home::read(record).rfind("{\"accepted\":", 0), 0u) << scratch_home::read(record);
        }
        EXPECT_TRUE(temporary_files(home.norla()).empty());
    }
}

TEST(read_saved_location, a_fifo_as_the_record_is_invalid_at_once)
{
    scratch_home home;
    ASSERT_EQ(mkfifo(utility::install_record_path().c_str(), 0600), 0);
    const std::string outcome = testing_support::run_in_child([] {
        alarm(20);
        return read_outcome();
    });
    EXPECT_EQ(outcome, invalid_sentence);
}

// The size check before the read cannot stop a FIFO that takes the file's place after it: the read
// itself refuses anything but a plain file, without waiting for a writer.
TEST(read_small_file, refuses_a_fifo_without_waiting)
{
    scratch_home home;
    const fs::path fifo = home.root() / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string outcome = testing_support::run_in_child([&] {
        alarm(20);
        try
        {
            // The content does not matter here, only that the call throws std::system_error.
            // Returning normally gives a text that fails the comparison, and waiting for a writer
            // runs into the alarm.
            utility::read_small_file(fifo, 4096);
            return std::string("read a FIFO");
        }
        catch (const std::system_error&)
        {
            return std::string();
        }
    });
    EXPECT_EQ(outcome, "");
}
