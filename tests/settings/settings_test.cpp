#include "config/config.h"

#include "core/child_process.h"
#include "support/log_capture.h"
#include "support/scratch_home.h"
#include "utility/logger.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <tuple>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testing_support::scratch_home;

namespace
{
    // Every file-backed field, so one comparison shows which value a case changed.
    struct values
    {
        bool animations = true, effects = true, tooltips = true;
        int downloads = 6, priority = 0, cores = 1;
        bool auto_login = true, discord = true;
        int memory = 4096, width = 1280, height = 720;
        std::string source = "CurseForge";
        fs::path folder, storage;

        auto tied() const
        {
            return std::tie(animations, effects, tooltips, downloads, priority, cores, auto_login, discord, memory,
                            width, height, source, folder, storage);
        }
        bool operator==(const values& other) const { return tied() == other.tied(); }
    };

    std::ostream& operator<<(std::ostream& out, const values& v)
    {
        return out << "{animations " << v.animations << ", effects " << v.effects << ", tooltips " << v.tooltips
                   << ", downloads " << v.downloads << ", priority " << v.priority << ", cores " << v.cores
                   << ", auto_login " << v.auto_login << ", discord " << v.discord << ", memory " << v.memory
                   << ", width " << v.width << ", height " << v.height << ", source " << v.source << ", folder "
                   << v.folder << ", storage " << v.storage << "}";
    }

    values values_of(const config::c_settings& s)
    {
        return {s.animations, s.effects,    s.tooltips, s.downloads.load(), s.priority, s.cores, s.auto_login,
                s.discord,    s.memory,     s.width,    s.height,           s.source,   s.folder, s.storage};
    }

    using captured_log = testing_support::log_capture;

    struct case_row
    {
        const char* name;
        std::string file;
        std::function<void(values&)> expect;  // applied to the defaults
        bool logged = false;
    };

    void run_cases(const std::vector<case_row>& cases)
    {
        for (std::size_t i = 0; i < cases.size(); ++i)
        {
            const case_row& row = cases[i];
            SCOPED_TRACE(testing::Message() << "case " << i << ": " << row.name);
            scratch_home home;
            captured_log log;
            scratch_home::write(home.norla() / "settings.json", row.file);
            config::c_settings settings;
            settings.load();

            values expected;
            if (row.expect)
                row.expect(expected);
            EXPECT_EQ(values_of(settings), expected);
            EXPECT_EQ(log.lines().size(), row.logged ? 1u : 0u);
        }
    }

    // One key with one raw JSON value.
    std::string with(const std::string& key, const std::string& value)
    {
        return "{\"" + key + "\": " + value + "}";
    }

    std::string padded(std::string json, std::size_t size)
    {
        json.resize(size, ' ');
        return json;
    }
}

TEST(settings, switches)
{
    run_cases({
        {"empty object", "{}", nullptr},
        {"animations off", with("animations", "false"), [](values& v) { v.animations = false; }},
        {"animations as a number", with("animations", "0"), nullptr},
        {"animations as a string", with("animations", "\"false\""), nullptr},
        {"animations null", with("animations", "null"), nullptr},
        {"key case matters", with("Animations", "false"), nullptr},
        {"all five off",
         R"({"animations":false,"effects":false,"tooltips":false,"auto_login":false,"discord":false})",
         [](values& v) { v.animations = v.effects = v.tooltips = v.auto_login = v.discord = false; }},
        {"true keeps true", with("effects", "true"), nullptr},
        {"unknown keys ignored", R"({"colour":"red","tooltips":false,"nested":{"effects":false}})",
         [](values& v) { v.tooltips = false; }},
    });
}

TEST(settings, integers_and_their_ranges)
{
    run_cases({
        {"memory lowest", with("memory", "1024"), [](values& v) { v.memory = 1024; }},
        {"memory highest", with("memory", "16384"), [](values& v) { v.memory = 16384; }},
        {"memory below", with("memory", "1023"), nullptr},
        {"memory above", with("memory", "16385"), nullptr},
        {"memory with a fraction", with("memory", "4096.5"), nullptr},
        {"memory as a whole float", with("memory", "2048.0"), nullptr},
        {"memory with an exponent", with("memory", "2e3"), nullptr},
        {"memory as a string", with("memory", "\"2048\""), nullptr},
        {"memory as a boolean", with("memory", "true"), nullptr},
        {"memory negative", with("memory", "-2048"), nullptr},
        {"memory beyond 64 bits unsigned", with("memory", "18446744073709551615"), nullptr},
        {"memory that wraps to a valid int", with("memory", "4294969344"), nullptr},  // 2^32 + 2048
        {"most negative 64-bit", with("memory", "-9223372036854775808"), nullptr},
        {"downloads zero", with("downloads", "0"), nullptr},
        {"downloads one", with("downloads", "1"), [](values& v) { v.downloads = 1; }},
        {"downloads six", with("downloads", "6"), nullptr},
        {"downloads seven", with("downloads", "7"), nullptr},
        {"priority four", with("priority", "4"), [](values& v) { v.priority = 4; }},
        {"priority five", with("priority", "5"), nullptr},
        {"priority minus one", with("priority", "-1"), nullptr},
        {"cores zero", with("cores", "0"), [](values& v) { v.cores = 0; }},
        {"cores 4096", with("cores", "4096"), [](values& v) { v.cores = 4096; }},
        {"cores 4097", with("cores", "4097"), nullptr},
        {"width bounds", R"({"width":640,"height":4320})", [](values& v) { v.width = 640, v.height = 4320; }},
        {"width and height highest and lowest", R"({"width":7680,"height":480})",
         [](values& v) { v.width = 7680, v.height = 480; }},
        {"width and height just outside", R"({"width":639,"height":4321})", nullptr},
        {"one bad value costs only itself", R"({"memory":"x","width":800,"height":99999,"priority":2})",
         [](values& v) { v.width = 800, v.priority = 2; }},
    });
}

TEST(settings, source_and_folders)
{
    run_cases({
        {"source Modrinth", with("source", "\"Modrinth\""), [](values& v) { v.source = "Modrinth"; }},
        {"source lower case", with("source", "\"modrinth\""), nullptr},
        {"source other", with("source", "\"Elsewhere\""), nullptr},
        {"source as a number", with("source", "1"), nullptr},
        {"folder absolute", with("folder", "\"/games/norla\""), [](values& v) { v.folder = "/games/norla"; }},
        {"folder non-ASCII", with("folder", "\"/home/j\xC3\xBCrgen/\xF0\x9F\x8E\xAE\""),
         [](values& v) { v.folder = "/home/j\xC3\xBCrgen/\xF0\x9F\x8E\xAE"; }},
        {"folder kept as written", with("folder", "\"/games/../norla/\""),
         [](values& v) { v.folder = "/games/../norla/"; }},
        {"folder relative", with("folder", "\"games/norla\""), nullptr},
        {"folder empty", with("folder", "\"\""), nullptr},
        {"folder with an escaped NUL", with("folder", "\"/games\\u0000/norla\""), nullptr},
        {"folder as a number", with("folder", "7"), nullptr},
        {"storage absolute", with("storage", "\"/data/worlds\""), [](values& v) { v.storage = "/data/worlds"; }},
        {"storage relative beside a good folder", R"({"storage":"./worlds","folder":"/games"})",
         [](values& v) { v.folder = "/games"; }},
    });
}

TEST(settings, the_file_itself)
{
    const std::string switch_off = R"({"animations":false})";
    run_cases({
        {"exactly the size limit", padded(switch_off, 16384), [](values& v) { v.animations = false; }},
        {"one byte over is not read", padded(switch_off, 16385), nullptr, false},
        {"over the limit even when broken", padded("{", 16385), nullptr, false},
        {"top-level array", "[{\"animations\":false}]", nullptr, false},
        {"top-level string", "\"animations\"", nullptr, false},
        {"top-level null", "null", nullptr, false},
        {"empty file", "", nullptr, true},
        {"only white space", " \n\t ", nullptr, true},
        {"line comment", "// mine\n" + switch_off, nullptr, true},
        {"block comment", R"({"animations":/* off */false})", nullptr, true},
        {"text after the value", switch_off + " x", nullptr, true},
        {"two values", switch_off + "{}", nullptr, true},
        {"trailing comma", R"({"animations":false,})", nullptr, true},
        {"invalid UTF-8", "{\"folder\":\"/g\xFF\"}", nullptr, true},
        {"white space around the value", "\n\n  " + switch_off + "\r\n", [](values& v) { v.animations = false; }},
    });
}

TEST(settings, a_parse_failure_is_logged_once_with_the_loader_named)
{
    scratch_home home;
    captured_log log;
    scratch_home::write(home.norla() / "settings.json", "{\"memory\": 2048 // comment\n}");
    config::c_settings settings;
    settings.load();

    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[ failure ] Exception caught in void config::c_settings::load() ("), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find("entry/config/config.cpp:"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("parse error"), std::string::npos) << lines[0];
    EXPECT_EQ(settings.memory, 4096);
}

TEST(settings, a_missing_or_odd_file_keeps_the_defaults_silently)
{
    struct odd_case
    {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    const odd_case cases[] = {
        {"missing", [](const fs::path&) {}},
        {"a folder", [](const fs::path& at) { fs::create_directories(at); }},
        {"a dangling link", [](const fs::path& at) { fs::create_symlink(at.parent_path() / "gone", at); }},
        {"a FIFO", [](const fs::path& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.name);
        scratch_home home;
        captured_log log;
        row.make(home.norla() / "settings.json");
        config::c_settings settings;
        alarm(20);  // a load that waited on the FIFO for a writer would never return
        settings.load();
        alarm(0);
        EXPECT_EQ(values_of(settings), values{});
        EXPECT_TRUE(log.lines().empty());
    }
}

TEST(settings, an_unreadable_file_is_logged_once_and_keeps_the_defaults)
{
    scratch_home home;
    captured_log log;
    const fs::path file = home.norla() / "settings.json";
    scratch_home::write(file, R"({"animations":false})");
    fs::permissions(file, fs::perms::none);
    fs::permissions(home.root(), fs::perms(0755));  // the scratch root starts private to its owner
    // Root reads anything; the product runs as a normal user, so the loader does too.
    const std::string outcome = testing_support::run_as_nobody([]() -> std::string {
        config::c_settings settings;
        settings.load();
        return values_of(settings) == values{} ? "" : "a value changed";
    });
    EXPECT_EQ(outcome, "");
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Exception caught in void config::c_settings::load()"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("Permission denied"), std::string::npos) << lines[0];
}

TEST(settings, follows_a_link_to_the_file)
{
    scratch_home home;
    scratch_home::write(home.root() / "elsewhere.json", R"({"tooltips":false})");
    fs::create_symlink(home.root() / "elsewhere.json", home.norla() / "settings.json");
    config::c_settings settings;
    settings.load();
    EXPECT_FALSE(settings.tooltips);
}

TEST(settings, paths_come_from_the_environment)
{
    struct env_case
    {
        const char* name;
        const char* home;  // nullptr: unset; "@" stands for the scratch home
        bool game_folder_set;
    };
    const env_case cases[] = {
        {"absolute HOME", "@", true},
        {"HOME unset", nullptr, false},
        {"HOME relative", "relative/home", false},
        {"HOME empty", "", false},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.name);
        scratch_home home;
        const fs::path absolute_home = home.root() / "home";
        if (!row.home)
            unsetenv("HOME");
        else
            setenv("HOME", std::string(row.home) == "@" ? absolute_home.c_str() : row.home, 1);
        scratch_home::write(home.norla() / "settings.json", R"({"effects":false})");

        config::c_settings settings;
        settings.load();
        EXPECT_EQ(settings.settings_file, home.norla() / "settings.json");
        EXPECT_FALSE(settings.effects) << "the file is found under XDG_DATA_HOME whatever HOME is";
        EXPECT_EQ(settings.game_folder, row.game_folder_set ? absolute_home / ".minecraft" : fs::path());
    }
}

TEST(settings, a_second_load_resets_the_values_and_keeps_the_file)
{
    scratch_home home;
    const fs::path first = home.norla() / "settings.json";
    scratch_home::write(first, R"({"animations":false,"memory":2048,"folder":"/games"})");
    config::c_settings settings;
    settings.load();
    ASSERT_FALSE(settings.animations);

    scratch_home::write(first, "{}");
    // Even a data folder that moves does not move the file found the first time.
    setenv("XDG_DATA_HOME", (home.root() / "moved").c_str(), 1);
    settings.load();
    EXPECT_EQ(values_of(settings), values{});
    EXPECT_EQ(settings.settings_file, first);
}

TEST(settings, an_explicit_file_is_read_instead_of_the_default)
{
    scratch_home home;
    scratch_home::write(home.norla() / "settings.json", R"({"animations":false})");
    scratch_home::write(home.root() / "other.json", R"({"effects":false})");
    config::c_settings settings;
    settings.settings_file = home.root() / "other.json";
    settings.load();
    EXPECT_TRUE(settings.animations);
    EXPECT_FALSE(settings.effects);
}

TEST(settings, the_process_wide_instance_starts_with_the_defaults)
{
    ASSERT_NE(config::settings, nullptr);
    EXPECT_EQ(values_of(*config::settings), values{});
    EXPECT_TRUE(config::settings->settings_file.empty());
}
