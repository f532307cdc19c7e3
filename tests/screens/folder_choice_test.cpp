// What a folder choice may be: the chooser's failure and cancel, the root, a file, a link, a
// folder that does not exist yet, folders we may not write or read, and the chooser's start folder.
#include "draw/screens/folder_choice.h"
#include "draw/screens/install_rules.h"

#include "as_nobody.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
    // A scratch folder of its own, removed afterwards.
    class folder_choice : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            char pattern[] = "/tmp/norla-folder-XXXXXX";
            ASSERT_NE(mkdtemp(pattern), nullptr);
            root = fs::path(pattern);
        }
        void TearDown() override
        {
            std::error_code ignored;
            fs::permissions(root, fs::perms::owner_all, ignored);
            fs::remove_all(root, ignored);
        }

        std::string refusal(const std::string& answer)
        {
            try
            {
                draw::accept_folder_choice(answer);
                return "";
            }
            catch (const std::exception& error)
            {
                return error.what();
            }
        }

        fs::path root;
    };

    TEST_F(folder_choice, refusals_carry_their_sentences)
    {
        std::ofstream(root / "file.txt") << "x";
        fs::create_directory(root / "real");
        fs::create_directory_symlink(root / "real", root / "link");
        // Links owned by root are trusted; this one belongs to another user.
        ASSERT_EQ(lchown((root / "link").c_str(), 65534, 65534), 0);

        struct refusal_case
        {
            std::string answer;
            const char* expected;
        };
        const refusal_case cases[] = {
            {"", "Setup could not open the folder picker."},
            {"/", "Choose a folder, not the root of the file system."},
            {"//", "Choose a folder, not the root of the file system."},
            {(root / "file.txt").string(), "Choose a folder, not a file."},
            {(root / "link").string(), "The installation path contains a link. Use a normal folder in your home directory."},
            {(root / "link" / "launcher").string(),
             "The installation path contains a link. Use a normal folder in your home directory."},
        };
        for (std::size_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ(refusal(cases[i].answer), cases[i].expected) << "case " << i;
    }

    TEST_F(folder_choice, a_missing_folder_inside_a_writable_one_is_accepted)
    {
        const fs::path wanted = root / "Games" / "Norla launcher";
        EXPECT_EQ(draw::accept_folder_choice(wanted.string()), wanted.string());
        EXPECT_FALSE(fs::exists(wanted));  // choosing makes nothing
        EXPECT_EQ(draw::accept_folder_choice(root.string()), root.string());
        // Its free space is that of the nearest existing ancestor.
        std::error_code error;
        const auto space = fs::space(root, error);
        ASSERT_FALSE(error);
        EXPECT_NEAR(static_cast<double>(draw::free_mib_at(wanted.string())), static_cast<double>(space.available >> 20), 64);
        EXPECT_EQ(draw::nearest_readable(wanted), root);
    }

    TEST_F(folder_choice, a_name_that_is_not_utf8_is_refused_with_the_librarys_text)
    {
        const std::string answer = (root / "caf\xE9").string();
        const std::string text = refusal(answer);
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.find("Invalid text in the server response"), std::string::npos);
    }

    // Both used to be accepted: the checks and every system call saw the name only up to the NUL,
    // and an install into the surrogate's folder failed only at its record, after placing its files.
    TEST_F(folder_choice, a_nul_or_an_encoded_surrogate_in_the_answer_is_refused_with_the_records_sentence)
    {
        const std::string answers[] = {
            root.string() + std::string("\0/elsewhere", 10),
            (root / "half\xED\xA0\x80").string(),
        };
        for (std::size_t i = 0; i < std::size(answers); ++i)
            EXPECT_EQ(refusal(answers[i]), "Invalid text in the server response.") << "case " << i;
    }

    // Accented and other non-ASCII names, in the C locale the tests run in: each is accepted as the
    // same bytes, the chooser opens at its nearest existing folder and its free space is known.
    TEST_F(folder_choice, non_ascii_folders_are_accepted_with_their_free_space)
    {
        fs::create_directory(root / "zo\xC3\xAB");  // zoë
        struct folder_case
        {
            fs::path folder;
            fs::path chooser_opens_at;
        };
        const folder_case cases[] = {
            {root / "zo\xC3\xAB", root / "zo\xC3\xAB"},
            {root / "zo\xC3\xAB" / "Jeux vid\xC3\xA9o", root / "zo\xC3\xAB"},
            {root / "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0" / "Norla \xF0\x9F\x8E\xAE", root},
        };
        std::error_code error;
        const auto space = fs::space(root, error);
        ASSERT_FALSE(error);
        for (std::size_t i = 0; i < std::size(cases); ++i)
        {
            const std::string folder = cases[i].folder.native();
            EXPECT_EQ(refusal(folder), "") << "case " << i;
            EXPECT_EQ(draw::accept_folder_choice(folder), folder) << "case " << i;
            std::string start_refusal;
            const auto start = draw::chooser_start(folder, start_refusal);
            EXPECT_EQ(start, std::optional<fs::path>(cases[i].chooser_opens_at)) << "case " << i << ": " << start_refusal;
            const std::int64_t free = draw::free_mib_at(folder);
            EXPECT_NE(free, -1) << "case " << i;
            EXPECT_NEAR(static_cast<double>(free), static_cast<double>(space.available >> 20), 64) << "case " << i;
        }
    }

    // A folder text that is not UTF-8 (the window's texts never are, but nothing may crash on one):
    // Change refuses with the codec's sentence and the free space reads as unknown.
    TEST_F(folder_choice, a_folder_text_that_is_not_utf8_is_refused_by_change_and_has_no_free_space)
    {
        const std::string folder = (root / "caf\xE9").native();
        std::string start_refusal;
        EXPECT_FALSE(draw::chooser_start(folder, start_refusal).has_value());
        EXPECT_EQ(start_refusal, "Invalid text in the server response.");
        EXPECT_EQ(draw::free_mib_at(folder), -1);
    }

    TEST_F(folder_choice, a_folder_we_may_not_write_is_refused)
    {
        if (!screens_test::running_as_root())
            GTEST_SKIP() << "needs root to hand the folder to another user";
        fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        const std::string answer = (root / "launcher").string();
        EXPECT_EQ(screens_test::as_nobody([&] { return refusal(answer); }),
                  "Setup can't write there. Choose a folder in your home directory.");
    }

    TEST_F(folder_choice, an_unreadable_status_is_a_refusal_not_a_crash)
    {
        if (!screens_test::running_as_root())
            GTEST_SKIP() << "needs root to hand the folder to another user";
        fs::create_directory(root / "inner");
        fs::permissions(root, fs::perms::owner_all);  // 0700, root's: the other user cannot look inside
        const fs::path folder = root / "inner" / "launcher";
        const std::string answer = screens_test::as_nobody([&] {
            std::string result = refusal(folder.string()) + "|";
            std::string start_refusal;
            const auto start = draw::chooser_start(folder.string(), start_refusal);
            result += (start ? "opened" : "refused:" + start_refusal) + "|";
            result += std::to_string(draw::free_mib_at(folder.string()));
            return result;
        });
        EXPECT_NE(answer.find("Permission denied"), std::string::npos) << answer;
        EXPECT_NE(answer.find("|refused:"), std::string::npos) << answer;
        // The free-space walk goes past what it cannot read instead of failing.
        EXPECT_EQ(answer.find("|-1"), std::string::npos) << answer;
    }

    TEST_F(folder_choice, the_chooser_opens_at_the_nearest_existing_folder)
    {
        std::string refusal_text;
        const auto start = draw::chooser_start((root / "a" / "b" / "c").string(), refusal_text);
        ASSERT_TRUE(start.has_value());
        EXPECT_EQ(*start, root);
        EXPECT_TRUE(refusal_text.empty());
        const auto top = draw::chooser_start("/nonexistent-norla-folder/x", refusal_text);
        ASSERT_TRUE(top.has_value());
        EXPECT_EQ(*top, fs::path("/"));
    }

    TEST(chosen_folder_slot, failure_parks_an_empty_answer_and_cancel_parks_nothing)
    {
        using draw::platform::folder_answer;
        struct slot_case
        {
            folder_answer answer;
            std::string path;
            std::optional<std::string> parked;
        };
        const slot_case cases[] = {
            {folder_answer::chosen, "/home/u/Games", std::string("/home/u/Games")},
            {folder_answer::failed, "", std::string()},
            {folder_answer::canceled, "", std::nullopt},
        };
        for (std::size_t i = 0; i < std::size(cases); ++i)
        {
            draw::chosen_folder.reset();
            draw::folder_dialog_open = true;
            draw::on_folder_chosen(cases[i].answer, cases[i].path);
            EXPECT_EQ(draw::chosen_folder, cases[i].parked) << "case " << i;
            EXPECT_FALSE(draw::folder_dialog_open.load()) << "case " << i;
        }
        // A later answer replaces one not yet taken over.
        draw::on_folder_chosen(folder_answer::chosen, "/a");
        draw::on_folder_chosen(folder_answer::chosen, "/b");
        EXPECT_EQ(draw::chosen_folder, std::optional<std::string>("/b"));
        draw::chosen_folder.reset();
    }
}
