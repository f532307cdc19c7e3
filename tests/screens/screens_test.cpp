// The five screens driven through the window's own frame in a headless Dear ImGui: typing in the
// code field, Install's refusals and start, the folder hand-over, the busy screen's Copy and
// Cancel, the toast, the title bar, and the finished, failed and uninstall screens' buttons.
#include "draw/screens/busy_rules.h"
#include "draw/screens/finish_rules.h"
#include "draw/screens/folder_choice.h"
#include "draw/ui/animation.h"
#include "draw/ui/palette.h"
#include "draw/ui/text.h"

#include "config/build_settings.h"
#include "support/scratch_home.h"
#include "utility/failure.h"
#include "window/window_harness.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace
{
    // Panel coordinates to the window's, as the screens place things.
    ImVec2 at(float x, float y) { return ImVec2(5 + x, 5 + y); }

    class screens : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            install_job = [this](std::atomic<bool>&, bool shortcut, const fs::path& folder,
                                 const utility::progress_fn& progress) {
                progress(L"Downloading Norla Launcher\u2026", 10);
                job_folder = folder;
                job_shortcut = shortcut;
                ++install_calls;
                gate.wait();
                return api::install_result{L"1.0.0", false};
            };
            draw::job_calls jobs = draw::real_job_calls();
            jobs.install = [this](std::atomic<bool>& cancel, bool shortcut, const fs::path& folder,
                                  const utility::progress_fn& progress) {
                return install_job(cancel, shortcut, folder, progress);
            };
            jobs.uninstall = [this](bool, const utility::progress_fn&) {
                ++uninstall_calls;
                gate.wait();
            };
            driven.emplace(jobs);
            draw::c_window& w = window();
            w.default_folder = (home.data() / "Norla" / "launcher").string();
            w.folder = w.default_folder;
            w.free_mib = 5000;
            ImGuiIO& io = ImGui::GetIO();
            io.KeyMap[ImGuiKey_Enter] = enter_key;
            io.KeyMap[ImGuiKey_Backspace] = backspace_key;
            frame();
            frame();
        }

        void TearDown() override
        {
            gate.open();
            driven.reset();
        }

        draw::c_window& window() { return driven->window; }
        draw::window_test_access& inside() { return driven->inside; }

        // The vertices of the last frame's panel.
        static int last_vertex_count()
        {
            const ImDrawData* data = ImGui::GetDrawData();
            int count = 0;
            for (int i = 0; i < data->CmdListsCount; ++i)
                count += data->CmdLists[i]->VtxBuffer.Size;
            return count;
        }

        // One frame with the mouse where given; `down` holds the left button.
        void frame(ImVec2 mouse = ImVec2(-100, -100), bool down = false)
        {
            ImGuiIO& io = ImGui::GetIO();
            io.MousePos = mouse;
            io.MouseDown[0] = down;
            driven->frame(1.0f / 60);
        }

        // A press and release at the point, with a frame of hovering first.
        void click(ImVec2 point)
        {
            frame(point);
            frame(point, true);
            frame(point);
        }

        void type(const char* text)
        {
            for (const char* c = text; *c; ++c)
            {
                ImGui::GetIO().AddInputCharacter(static_cast<unsigned char>(*c));
                frame(code_box);
            }
        }

        void press_key(int key)
        {
            ImGui::GetIO().KeysDown[key] = true;
            frame(code_box);
            ImGui::GetIO().KeysDown[key] = false;
            frame(code_box);
        }

        // Past the 0.65 s check of the code.
        void let_time_pass(float seconds)
        {
            for (float t = 0; t < seconds; t += 0.05f)
                driven->frame(0.05f);
        }

        static constexpr int enter_key = 13;
        static constexpr int backspace_key = 8;
        const ImVec2 code_box = at(100, 180);
        const ImVec2 install_button = at(270, 509);

        testing_support::scratch_home home;
        testing_support::animations_switch instant{false};
        std::optional<testing_support::driven_window> driven;
        testing_support::job_gate gate;
        // What the window's installation runs; a test may put another in before it starts one.
        decltype(draw::job_calls::install) install_job;
        std::atomic<int> install_calls{0};
        std::atomic<int> uninstall_calls{0};
        fs::path job_folder;
        bool job_shortcut = false;
    };

    TEST_F(screens, the_code_field_raises_letters_drops_others_and_holds_16)
    {
        click(code_box);
        type("ab-c_9");
        EXPECT_STREQ(window().code, "ABC_9");
        type("defghijklmnopq");  // 14 more: only 11 fit
        EXPECT_STREQ(window().code, "ABC_9DEFGHIJKLMN");
        type("xyz");
        EXPECT_EQ(std::strlen(window().code), 16u);
        EXPECT_STREQ(window().code, "ABC_9DEFGHIJKLMN");
    }

    TEST_F(screens, install_refuses_in_order_with_its_toasts)
    {
        click(code_box);
        type("abcd");
        window().free_mib = 199;
        const double before = ImGui::GetTime();
        click(install_button);
        EXPECT_EQ(window().toast_text, "Agree to the Terms of Service and Privacy Policy to install Norla.");
        EXPECT_GE(window().terms_nudge_at, before);
        EXPECT_NEAR(window().toast_until - window().terms_nudge_at, 2.6, 0.05);

        window().terms_agreed = true;
        click(install_button);
        EXPECT_EQ(window().toast_text, "Pick a drive with more free space.");

        window().free_mib = -1;  // unknown never blocks
        click(install_button);  // still inside the 0.65 s check: the short code is refused already
        EXPECT_EQ(window().toast_text, "That code doesn\u2019t work. Fix it or leave it empty.");
        EXPECT_FALSE(inside().running());
        EXPECT_EQ(install_calls.load(), 0);
        EXPECT_FALSE(fs::exists(home.norla() / "terms.json"));
    }

    TEST_F(screens, enter_in_the_code_field_acts_as_install)
    {
        click(code_box);
        type("abcd");
        press_key(enter_key);
        EXPECT_EQ(window().toast_text, "Agree to the Terms of Service and Privacy Policy to install Norla.");

        window().terms_agreed = true;
        let_time_pass(0.5f);  // so the next click is no double-click, which would select the word
        click(code_box);      // Enter ended the editing
        type("e");        // five characters pass and are then ignored
        let_time_pass(0.7f);
        frame(code_box);
        press_key(enter_key);
        EXPECT_TRUE(inside().running()) << window().code << " / " << window().toast_text;
        EXPECT_EQ(inside().shown().kind, draw::screen::busy);
    }

    TEST_F(screens, an_accepted_install_records_the_terms_and_starts_the_job_with_the_choices)
    {
        click(at(36 + 9, 368.5f + 11));  // the terms toggle (the shortcut toggle sits 40 px above)
        ASSERT_TRUE(window().terms_agreed);
        click(at(36 + 9, 328.5f + 11));  // the desktop shortcut off
        ASSERT_FALSE(inside().desktop_shortcut());
        click(install_button);
        ASSERT_TRUE(inside().running());
        EXPECT_TRUE(fs::exists(home.norla() / "terms.json"));
        for (int i = 0; i < 100 && install_calls.load() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(install_calls.load(), 1);
        EXPECT_EQ(job_folder, fs::path(window().default_folder));
        EXPECT_FALSE(job_shortcut);
        click(install_button);  // now the busy screen: nothing starts twice
        EXPECT_EQ(install_calls.load(), 1);
    }

    TEST_F(screens, the_terms_sentence_toggles_the_agreement_but_its_links_do_not)
    {
        click(at(36 + 28 + 20, 368.5f + 11));  // on "I agree to the "
        EXPECT_TRUE(window().terms_agreed);
        click(at(36 + 28 + 20, 368.5f + 11));
        EXPECT_FALSE(window().terms_agreed);
    }

    // A stand-in for the desktop's opener, first on PATH, that notes every address it is given.
    class recorded_opener
    {
    public:
        explicit recorded_opener(const fs::path& folder) : record_(folder / "opened.txt")
        {
            fs::create_directories(folder / "bin");
            testing_support::scratch_home::write(folder / "bin" / "xdg-open",
                                                 "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record_.string() + "'\n");
            fs::permissions(folder / "bin" / "xdg-open", fs::perms::owner_all);
            const char* path = std::getenv("PATH");
            saved_ = path ? path : "";
            setenv("PATH", ((folder / "bin").string() + ":" + saved_).c_str(), 1);
        }
        ~recorded_opener() { setenv("PATH", saved_.c_str(), 1); }

        // The addresses opened (the three openers race, so their order is not kept), once `count`
        // have come or after 5 s.
        std::multiset<std::string> wait_for(std::size_t count) const
        {
            std::multiset<std::string> opened;
            for (int i = 0; i < 500; ++i)
            {
                opened.clear();
                std::istringstream lines(testing_support::scratch_home::read(record_));
                for (std::string line; std::getline(lines, line);)
                    opened.insert(line);
                if (opened.size() >= count)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return opened;
        }

    private:
        fs::path record_;
        std::string saved_;
    };

    TEST_F(screens, each_link_opens_its_own_page_and_leaves_the_agreement_alone)
    {
        const recorded_opener opener(home.root());
        ImFont* bold = draw::font(true, 14);
        const float terms = 36 + 28 + draw::text_width(bold, 14, "I agree to the ");
        const float privacy = terms + draw::text_width(bold, 14, "Terms of Service") + draw::text_width(bold, 14, " and ");
        const float eula = 36 + 28 + draw::text_width(draw::font(false, 12.5f), 12.5f, "Minecraft itself is covered by the ");
        click(at(terms + 10, 368.5f + 11));
        click(at(privacy + 10, 368.5f + 11));
        click(at(eula + 10, 368.5f + 24 + 9));
        EXPECT_FALSE(window().terms_agreed);
        EXPECT_EQ(opener.wait_for(3), (std::multiset<std::string>{config::build::terms_page, config::build::privacy_page,
                                                                   config::build::licence_page}));
    }

    TEST_F(screens, the_footnote_follows_the_version_query)
    {
        struct footnote_case
        {
            int state;
            bool shown;
        };
        static const footnote_case cases[] = {{draw::ask_unanswered, false}, {draw::ask_failed, false},
                                              {draw::ask_offered, true}, {draw::ask_none, true}};
        for (const footnote_case& c : cases)
        {
            draw::animation_table.entries.erase("footnote");
            {
                std::lock_guard lock(inside().mutex());
                inside().ask_state() = c.state;
            }
            frame();
            EXPECT_EQ(draw::animation_table.entries.contains("footnote"), c.shown) << c.state;
        }
    }

    TEST_F(screens, use_default_shows_only_for_another_folder_and_clears_its_error)
    {
        const float width = draw::text_size_padded("Use default", 12.5f, 8);
        const ImVec2 button = at(504 - width / 2, 243.7f + 11);
        click(button);  // the folder is the default: there is no button to press
        EXPECT_EQ(window().folder, window().default_folder);

        window().folder = (home.root() / "elsewhere").string();
        window().folder_error = "Choose a folder, not a file.";
        window().free_mib = -7;
        click(button);
        EXPECT_EQ(window().folder, window().default_folder);
        EXPECT_TRUE(window().folder_error.empty());
        EXPECT_GE(window().free_mib, 0);  // read again for the default folder
    }

    TEST_F(screens, a_folder_answer_is_taken_over_or_refused_in_the_problem_line)
    {
        const std::string before = window().folder;
        struct answer_case
        {
            std::optional<std::string> parked;
            std::string folder;   // expected afterwards
            std::string error;    // expected afterwards
        };
        fs::create_directories(home.root() / "games");
        const std::string chosen = (home.root() / "games" / "Norla").string();
        const answer_case cases[] = {
            {std::nullopt, before, ""},                                   // canceled: nothing parked
            {std::string(), before, "Setup could not open the folder picker."},
            {std::string("/"), before, "Choose a folder, not the root of the file system."},
            {chosen, chosen, ""},                                        // a missing child of a writable folder
        };
        for (std::size_t i = 0; i < std::size(cases); ++i)
        {
            {
                std::lock_guard lock(draw::chosen_folder_mutex);
                draw::chosen_folder = cases[i].parked;
            }
            inside().redraw() = false;
            inside().apply_folder_choice();
            EXPECT_EQ(window().folder, cases[i].folder) << "case " << i;
            EXPECT_EQ(window().folder_error, cases[i].error) << "case " << i;
            EXPECT_EQ(inside().redraw(), cases[i].parked.has_value()) << "case " << i;
            std::lock_guard lock(draw::chosen_folder_mutex);
            EXPECT_FALSE(draw::chosen_folder.has_value()) << "case " << i;
        }
        EXPECT_GE(window().free_mib, 0);
    }

    TEST_F(screens, the_full_path_shows_after_the_hover_delay_when_tooltips_are_on)
    {
        const auto tooltip_shown = [] {
            ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
            return tooltip != nullptr && tooltip->Active;
        };
        for (bool tooltips : {true, false})
        {
            config::settings->tooltips = tooltips;
            frame(ImVec2(5, 300));  // away first: the delay starts afresh
            const ImVec2 path = at(150, 290);
            frame(path);
            EXPECT_FALSE(tooltip_shown()) << tooltips;
            for (int i = 0; i < 30; ++i)
                driven->frame(1.0f / 60);  // half a second on the path
            EXPECT_EQ(tooltip_shown(), tooltips) << tooltips;
        }
        config::settings->tooltips = true;
    }

    TEST_F(screens, a_toast_too_close_to_its_end_is_never_shown)
    {
        window().toast_text = "Pick a drive with more free space.";
        window().toast_until = ImGui::GetTime() + 0.1;
        frame();
        EXPECT_FALSE(inside().toast_shown());
        EXPECT_TRUE(window().toast_text.empty());

        window().toast_text = "Pick a drive with more free space.";
        window().toast_until = ImGui::GetTime() + 2.6;
        frame();
        EXPECT_TRUE(inside().toast_shown());
        EXPECT_FALSE(window().toast_text.empty());
    }

    // The busy screen of a running installation, with the approval status reported.
    class busy_screen : public screens
    {
    protected:
        void SetUp() override
        {
            screens::SetUp();
            window().terms_agreed = true;
            click(install_button);
            ASSERT_TRUE(inside().running());
            // The stand-in job reports its first status before the approval arrives.
            for (int i = 0; i < 500 && install_calls.load() == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            window().set_status(L"Approve Setup in your browser.\nMatch this code: K7QX2M9D", -1);
            frame();
            frame();
        }
    };

    TEST_F(busy_screen, the_approval_row_comes_first_with_its_code)
    {
        ASSERT_EQ(inside().steps().size(), 4u);
        EXPECT_TRUE(draw::is_approval_step(inside().steps()[0]));
        EXPECT_EQ(inside().current_step(), 0);
    }

    TEST_F(busy_screen, a_refused_clipboard_says_so_in_a_toast)
    {
        // No video subsystem here, so SDL cannot take the text.
        const float top = draw::block_top(inside().steps(), inside().current_step());
        const float width = draw::text_size_padded("Copy", 12.5f, 8);
        click(at(496 - width / 2, top + 72.8f + 5 + 12));
        EXPECT_EQ(window().toast_text, "The clipboard is busy. Try copying again.");
        EXPECT_EQ(window().copied_until, 0);
    }

    TEST_F(busy_screen, cancel_asks_the_job_to_stop_and_then_reads_canceling)
    {
        const float top = draw::block_top(inside().steps(), inside().current_step());
        float y = top + 72.8f + 4 * 36 + 18;  // four rows, the current one with its note
        const float width = draw::text_size_padded("Cancel", 13, 10);
        click(at(496 - width / 2, y + 22 + 15));
        EXPECT_TRUE(inside().cancel().load());
        EXPECT_TRUE(inside().running());
        EXPECT_FALSE(inside().close_requested());
    }

    TEST_F(busy_screen, the_title_bar_close_only_cancels_a_running_job)
    {
        click(at(504 + 12, 10 + 12));
        EXPECT_TRUE(inside().cancel().load());
        EXPECT_FALSE(inside().close_requested());
    }

    // Past "Putting Norla in place…" nothing stops the installation: a close must not pretend it does.
    TEST_F(busy_screen, a_close_past_the_point_of_no_return_changes_nothing_on_screen)
    {
        window().set_status(L"Putting Norla in place\u2026", -1);
        frame();
        frame();
        const int drawn_before = last_vertex_count();
        click(at(504 + 12, 10 + 12));  // the title bar's close
        window().request_close();      // and the desktop's, which takes the same way
        frame();
        EXPECT_FALSE(inside().cancel().load());
        EXPECT_FALSE(inside().close_requested());
        EXPECT_TRUE(inside().running());
        EXPECT_EQ(last_vertex_count(), drawn_before);  // no "Canceling…" appeared

        gate.open();  // the job ends as it would have: on the finished screen, without a toast
        ASSERT_TRUE(driven->wait_for_job_end());
        frame();
        EXPECT_EQ(inside().shown().kind, draw::screen::finished);
        EXPECT_TRUE(window().toast_text.empty());
    }

    // A running installation with animations on, as users see it.
    class moving_busy_screen : public screens
    {
    protected:
        void SetUp() override
        {
            screens::SetUp();
            config::settings->animations = true;  // `instant` puts the switch back afterwards
            let_time_pass(0.4f);                   // the install screen's fade-in takes no clicks
            window().terms_agreed = true;
            click(install_button);
            ASSERT_TRUE(inside().running());
            for (int i = 0; i < 100 && inside().shown().kind != draw::screen::busy; ++i)
                frame();
            ASSERT_EQ(inside().shown().kind, draw::screen::busy);
        }

        // How full the bar was drawn in the last frame (0 to 1): the right end of the accent fill
        // that lies on the bar's track.
        static float drawn_bar()
        {
            const ImDrawList* list = ImGui::FindWindowByName("Norla Setup")->DrawList;
            const auto rgb = [](ImU32 colour) { return colour & ~IM_COL32_A_MASK; };
            float track_top = 1e9f, track_bottom = -1e9f;
            for (const ImDrawVert& v : list->VtxBuffer)
                if (rgb(v.col) == rgb(draw::palette::bar_track))
                {
                    track_top = std::min(track_top, v.pos.y);
                    track_bottom = std::max(track_bottom, v.pos.y);
                }
            float right = 5 + 44;
            for (const ImDrawVert& v : list->VtxBuffer)
                if (rgb(v.col) == rgb(draw::palette::accent) && v.pos.y >= track_top - 0.5f &&
                    v.pos.y <= track_bottom + 0.5f)
                    right = std::max(right, v.pos.x);
            return (right - (5 + 44)) / 452;
        }
    };

    // The bar shows how far the work is: a steady download, then the last two steps, at 60 frames a
    // second. The download is the first of three rows, so it fills the first third of the bar.
    TEST_F(moving_busy_screen, the_bar_keeps_up_with_a_steady_download_and_never_moves_back)
    {
        constexpr float frame_seconds = 1.0f / 60;
        float shown = 0;
        const auto run = [&](const char* stage, const std::wstring& status, float seconds,
                             const std::function<float(float)>& fraction_at, const std::function<int(float)>& percent_at) {
            for (float t = 0; t < seconds; t += frame_seconds)
            {
                window().set_status(status, percent_at(t));
                frame();
                const float drawn = drawn_bar();
                EXPECT_GE(drawn, shown - 1e-4f) << stage << " at " << t << " s: the bar moved back";
                if (t >= 0.5f)
                {
                    EXPECT_NEAR(drawn, fraction_at(t), 0.03f) << stage << " at " << t << " s";
                }
                shown = drawn;
            }
        };
        const auto percent = [](float t) { return static_cast<int>(100 * t / 4); };  // 4 s for the download
        run("download", L"Downloading Norla Launcher\u2026", 4,
            [&](float t) { return static_cast<float>(percent(t)) / 100 / 3; }, percent);
        run("verification", L"Verifying your download\u2026", 0.6f, [](float) { return 1.5f / 3; },
            [](float) { return -1; });
        run("last step", L"Putting Norla in place\u2026", 0.6f, [](float) { return 2.5f / 3; },
            [](float) { return -1; });
        EXPECT_NEAR(shown, 2.5f / 3, 0.03f);
    }

    TEST_F(screens, the_failed_screen_runs_the_same_installation_again_or_closes)
    {
        const std::string sentence = "Couldn't connect. Check your internet connection.";
        std::atomic<int> tries{0};
        std::vector<std::pair<fs::path, bool>> choices;  // written by the job before it reports done
        install_job = [&](std::atomic<bool>&, bool shortcut, const fs::path& folder,
                          const utility::progress_fn&) -> api::install_result {
            choices.emplace_back(folder, shortcut);
            ++tries;
            throw utility::failure(sentence.c_str());
        };
        const auto wait_for_failed_screen = [&](int attempt) {
            for (int i = 0; i < 500 && !(tries.load() == attempt && inside().shown().kind == draw::screen::failed); ++i)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                frame();
            }
            frame();  // the finished worker is joined
            ASSERT_EQ(inside().shown().kind, draw::screen::failed);
            ASSERT_FALSE(inside().running());
        };
        window().terms_agreed = true;
        inside().desktop_shortcut() = false;
        click(install_button);
        wait_for_failed_screen(1);

        // One body line under the note: the buttons sit below both, centred as a pair.
        const int lines = static_cast<int>(draw::wrap_lines(draw::font(false, 14), 14, sentence, 380).size());
        ASSERT_EQ(lines, 1);
        const float y = draw::outcome_block_top(lines, true) + 126.8f + 22.4f * lines + 12 + 29 + 14;
        const float close = std::ceil(draw::text_width(draw::font(true, 14), 14, "Close")) + 36;
        const float again = draw::text_size_padded("Try again", 14.5f, 26);
        const float x0 = (540 - close - (again + 8)) / 2;
        click(at(x0 + close + 8 + again / 2, y + 22));
        wait_for_failed_screen(2);
        ASSERT_EQ(choices.size(), 2u);
        EXPECT_EQ(choices[1], choices[0]);
        EXPECT_EQ(choices[1], std::make_pair(fs::path(window().default_folder), false));
        EXPECT_FALSE(inside().close_requested());

        click(at(x0 + close / 2, y + 22));
        EXPECT_TRUE(inside().close_requested());
        EXPECT_EQ(tries.load(), 2);
    }

    // The uninstall screen on show; its buttons sit in the bottom row, right-aligned at 504.
    class uninstall_screen : public screens
    {
    protected:
        void SetUp() override
        {
            screens::SetUp();
            inside().uninstall_mode() = true;
            frame();
            frame();
            remove = std::ceil(draw::text_width(draw::font(true, 14), 14, "Uninstall")) + 40;
        }

        // The width of "Uninstall", measured once the fonts exist.
        float remove = 0;
    };

    TEST_F(uninstall_screen, cancel_closes_without_a_job)
    {
        const float keep = std::ceil(draw::text_width(draw::font(true, 14), 14, "Cancel")) + 32;
        click(at(36 + 9, 136.5f + 11));  // also delete worlds and settings
        EXPECT_TRUE(inside().erase_data());
        click(at(504 - remove - 8 - keep / 2, 528 + 22));
        EXPECT_TRUE(inside().close_requested());
        EXPECT_FALSE(inside().running());
        EXPECT_EQ(uninstall_calls.load(), 0);
    }

    TEST_F(uninstall_screen, its_button_starts_the_job)
    {
        click(at(504 - remove / 2, 528 + 22));
        EXPECT_TRUE(inside().running());
        EXPECT_EQ(inside().shown().kind, draw::screen::busy);
    }
}
