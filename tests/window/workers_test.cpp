// The job and version-query workers and how the frame collects what they report.
#include "window_harness.h"

#include "draw/ui/animation.h"

#include "utility/failure.h"
#include "utility/text.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace
{
    using testing_support::animations_switch;
    using testing_support::driven_window;
    using testing_support::job_gate;

    // The wording has to equal the window's own status text character for character: the
    // set_status test below shows that the bare opening words do not count as the point of no
    // return.
    const std::wstring placing = L"Putting Norla in place\u2026";
    // Thrown both for jobs the user canceled and for jobs that simply failed, so the tables prove
    // that the screen is chosen from the cancel request and the point reached, not from this text
    // alone.
    const std::wstring canceled_sentence = L"Installation canceled or timed out. You can try again.";
    // Expected on screen when what ended the job carries no text that can be shown, such as a
    // thrown int or a message that is not valid UTF-8.
    const std::wstring generic_sentence =
        L"Setup could not finish. Check your connection and folder permissions, then try again.";

    // A stand-in job that reports, then waits for the test's go before it ends.
    struct scripted_job
    {
        bool past_point = false;     // reports "Putting Norla in place…" before waiting
        bool fails = false;          // ends with an exception instead of a result
        // Used only when fails is set; run() converts it to UTF-8 because the exception takes
        // narrow text.
        std::wstring sentence = canceled_sentence;
        // Keeps the worker alive between its last report and its end, so the test can inspect the
        // busy screen for as long as it needs.
        job_gate gate;

        // Starts from the real calls and replaces only install and uninstall. Both lambdas capture
        // this, so the scripted_job must outlive any window that holds them.
        draw::job_calls calls()
        {
            draw::job_calls jobs = draw::real_job_calls();
            // The cancel flag is deliberately left unnamed and unread: whether the job fails is
            // set by the case, which makes "canceled but succeeded anyway" possible to script.
            jobs.install = [this](std::atomic<bool>&, bool, const std::filesystem::path&,
                                  const utility::progress_fn& progress) {
                run(progress);
                // Reached only when run() does not throw, so a failing case never hands over a
                // version or a saved sign-in.
                return api::install_result{L"1.2.3", true};
            };
            jobs.uninstall = [this](bool, const utility::progress_fn& progress) { run(progress); };
            return jobs;
        }

        // Reports first, blocks on the gate, then ends. Since the throw comes after the gate, a
        // failing job looks exactly like a succeeding one while it is still busy.
        void run(const utility::progress_fn& progress)
        {
            progress(L"Downloading Norla Launcher\u2026", 40);
            if (past_point)
                progress(placing, -1);
            gate.wait();
            if (fails)
                throw utility::failure(utility::to_utf8(sentence).c_str());
        }
    };

    // One combination of what the user asked for, how far the job got and how it ended, with the
    // state the window should reach.
    struct job_end_case
    {
        const char* name;
        bool uninstall;
        bool cancel_requested;  // the user asks to cancel while the job runs
        bool past_point;
        bool fails;
        bool cancel_offered;    // the busy screen may offer Cancel just before the end
        draw::screen screen;    // what the window shows once the end is collected
        // An empty string means that no toast may appear.
        const char* toast;
    };

    // Rows three and four differ only in past_point: both are canceled and both fail, yet the
    // earlier one returns to the install screen with a toast, while the later one shows the
    // failure because files may already be in place. Row five shows that a success wins over a
    // cancel request.
    const job_end_case job_end_cases[] = {
        {"install succeeds", false, false, false, false, true, draw::screen::finished, ""},
        {"install fails", false, false, false, true, true, draw::screen::failed, ""},
        {"install canceled before the point of no return", false, true, false, true, true, draw::screen::install,
         "Canceled. Nothing was installed."},
        {"install fails after the point of no return with a cancel request", false, true, true, true, false,
         draw::screen::failed, ""},
        {"install canceled but succeeded anyway", false, true, true, false, false, draw::screen::finished, ""},
        {"uninstall fails after a cancel request", true, true, false, true, false, draw::screen::failed, ""},
        {"uninstall succeeds", true, false, false, false, false, draw::screen::finished, ""},
    };

    // Runs every row through the same path: start, optional cancel request, reports, gate, end of
    // the job, then the frame that collects it. One more frame checks that collecting does not
    // happen twice.
    TEST(job_end, is_collected_once_into_the_right_screen)
    {
        // With false, a single frame after a change is enough for shown() to follow it. The
        // frame_effects test passes true and has to draw many frames before the new screen
        // appears.
        animations_switch instant(false);
        for (const job_end_case& c : job_end_cases)
        {
            SCOPED_TRACE(c.name);
            // Declared before the window so that it is destroyed after it; the worker uses the
            // gate and the fields through the captured pointer.
            scripted_job job;
            job.past_point = c.past_point;
            job.fails = c.fails;
            driven_window ui(job.calls());
            draw::c_window& w = ui.window;
            draw::window_test_access& in = ui.inside;
            // Set before start(), which picks the kind of job from it.
            in.uninstall_mode() = c.uninstall;

            w.start();
            ui.frame();
            EXPECT_EQ(in.shown().kind, draw::screen::busy);
            // Sent without waiting for the job's reports, so in the past_point rows it may arrive
            // on either side of the placing status. The expected outcome is the same both ways.
            if (c.cancel_requested)
                w.request_close();
            // Asking to close during a job must never close the window, whether or not the row
            // made the request.
            EXPECT_FALSE(in.close_requested());
            // Let the job's reports arrive before judging whether Cancel still means anything.
            for (int i = 0; i < 100 && ui.status().find(c.past_point ? L"Putting" : L"Downloading") != 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // The wait above gives up after 100 pauses of 5 ms, about half a second, without
            // failing by itself; a missing report then shows up in the checks that follow.
            ui.frame();
            // Still true in row three, where a cancel request has already been made. It is false
            // once the placing status has arrived, and false throughout an uninstallation.
            EXPECT_EQ(in.can_cancel(), c.cancel_offered);

            job.gate.open();
            ASSERT_TRUE(ui.wait_for_job_end());
            // The end of the worker alone does not change the screen. This frame picks up the
            // result, after which the thread object is no longer joinable and a new job can use
            // it.
            ui.frame();
            EXPECT_FALSE(in.running());
            EXPECT_FALSE(in.start_thread().joinable());
            EXPECT_EQ(in.shown().kind, c.screen);
            EXPECT_EQ(w.toast_text, c.toast);
            EXPECT_EQ(in.finished_past_point_of_no_return(), c.past_point);
            if (c.screen == draw::screen::finished)
            {
                // The current step is a zero-based index, so a value equal to the number of rows
                // means that all are done: 3 for an install with rows 0, 1 and 2.
                EXPECT_EQ(in.current_step(), static_cast<int>(in.steps().size()));
            }
            if (c.screen == draw::screen::failed)
            {
                // Even the cancel wording is shown unchanged when the job ends on the failed
                // screen, as in row four.
                EXPECT_EQ(in.shown().status, canceled_sentence);
            }
            if (c.screen == draw::screen::finished && !c.uninstall)
            {
                // Only an install returns a version and a sign-in flag, so an uninstallation has
                // nothing to compare.
                EXPECT_EQ(in.finished_version(), L"1.2.3");
                EXPECT_TRUE(in.finished_signin_saved());
            }

            // A later frame collects nothing again.
            const std::string toast = w.toast_text;
            ui.frame();
            EXPECT_EQ(in.shown().kind, c.screen);
            EXPECT_EQ(w.toast_text, toast);
        }
    }

    // The gate holds the first job open while further clicks and changed choices arrive; none of
    // them may start another job or alter the running one.
    TEST(job_worker, starts_one_job_per_click_with_the_choices_of_that_moment)
    {
        animations_switch instant(false);
        job_gate gate;
        // Written on the worker without a lock. The test reads these values only after the job's
        // end has been awaited and collected.
        int calls = 0;
        // Starts as the opposite of the expected value, so a false at the end proves that the job
        // was really given the choice.
        bool seen_shortcut = true;
        std::filesystem::path seen_folder;
        draw::job_calls jobs = draw::real_job_calls();
        jobs.install = [&](std::atomic<bool>&, bool shortcut, const std::filesystem::path& folder,
                           const utility::progress_fn&) {
            ++calls;
            seen_shortcut = shortcut;
            seen_folder = folder;
            gate.wait();
            return api::install_result{L"2.0.0", false};
        };
        driven_window ui(jobs);
        draw::c_window& w = ui.window;
        draw::window_test_access& in = ui.inside;
        in.desktop_shortcut() = false;
        w.folder = "/srv/Norla one/launcher";
        w.start();
        w.start();  // a second, quick click while the first job runs
        // The worker may not have called install yet, so the values have to be captured by start()
        // itself and not read later from the window.
        in.desktop_shortcut() = true;
        w.folder = "/elsewhere";
        ui.frame();
        // The second click came before any frame and this one comes after the busy screen was
        // drawn; both must be ignored.
        w.start();
        gate.open();
        ASSERT_TRUE(ui.wait_for_job_end());
        ui.frame();
        EXPECT_EQ(calls, 1);
        EXPECT_FALSE(seen_shortcut);
        EXPECT_EQ(seen_folder, std::filesystem::path("/srv/Norla one/launcher"));
        EXPECT_EQ(in.shown().kind, draw::screen::finished);
    }

    // Changes the erase choice right after the click, then checks that both the argument and the
    // list of rows still follow the earlier choice.
    TEST(job_worker, uninstall_takes_the_erase_choice_of_the_click_and_its_rows)
    {
        animations_switch instant(false);
        job_gate gate;
        // Empty until the job runs, which keeps "never called" distinct from "called with false".
        std::optional<bool> seen_erase;
        draw::job_calls jobs = draw::real_job_calls();
        jobs.uninstall = [&](bool erase, const utility::progress_fn&) {
            seen_erase = erase;
            gate.wait();
        };
        driven_window ui(jobs);
        draw::c_window& w = ui.window;
        draw::window_test_access& in = ui.inside;
        in.uninstall_mode() = true;
        in.erase_data() = true;
        w.start();
        in.erase_data() = false;
        // An assertion that stops the test, because the next line indexes the third row. Without
        // the erase choice an uninstallation has only two rows, as the next test shows.
        ASSERT_EQ(in.steps().size(), 3u);
        EXPECT_STREQ(in.steps()[2].label, "Deleting worlds and settings");
        gate.open();
        ASSERT_TRUE(ui.wait_for_job_end());
        ui.frame();
        EXPECT_EQ(seen_erase, true);
    }

    // Dirties the shared fields as an earlier job would have, then reads them while the gate keeps
    // the new job from ending. These jobs report nothing, so whatever is read was set by start().
    TEST(job_worker, a_job_starts_with_fresh_shared_state_and_its_first_status)
    {
        for (const bool uninstall : {false, true})
        {
            SCOPED_TRACE(uninstall ? "uninstall" : "install");
            animations_switch instant(false);
            job_gate gate;
            draw::job_calls jobs = draw::real_job_calls();
            jobs.install = [&](std::atomic<bool>&, bool, const std::filesystem::path&,
                               const utility::progress_fn&) -> api::install_result {
                gate.wait();
                throw utility::failure("First try failed.");
            };
            jobs.uninstall = [&](bool, const utility::progress_fn&) {
                gate.wait();
                throw utility::failure("First try failed.");
            };
            driven_window ui(jobs);
            draw::c_window& w = ui.window;
            draw::window_test_access& in = ui.inside;
            in.uninstall_mode() = uninstall;
            // Left over from an earlier job.
            w.set_status(placing, 80);
            {
                // The worker and the UI share these fields under this mutex. The inner scope
                // releases it before start() is called.
                std::lock_guard lock(in.mutex());
                in.result_version() = L"old";
                in.result_signin_saved() = true;
            }
            w.start();
            {
                std::lock_guard lock(in.mutex());
                EXPECT_EQ(in.status(), uninstall ? L"Removing the app\u2026" : L"Checking for the latest release\u2026");
                // Replaces the leftover 80; -1 stands for no known percentage.
                EXPECT_EQ(in.percent(), -1);
                // The leftover placing status had latched this flag, so false here proves that
                // start() clears it.
                EXPECT_FALSE(in.past_point_of_no_return());
                EXPECT_FALSE(in.done());
                EXPECT_TRUE(in.result_version().empty());
                EXPECT_FALSE(in.result_signin_saved());
            }
            // One before the first row: no step has been reported yet.
            EXPECT_EQ(in.current_step(), -1);
            EXPECT_EQ(in.steps().size(), uninstall ? 2u : 3u);
            gate.open();
            ASSERT_TRUE(ui.wait_for_job_end());
            ui.frame();
            EXPECT_EQ(in.shown().kind, draw::screen::failed);
            EXPECT_EQ(in.shown().status, L"First try failed.");
        }
    }

    // A failed screen must not be a dead end: the same start() call that began the first job
    // begins a second one.
    TEST(job_worker, try_again_after_a_failure_runs_a_new_job)
    {
        animations_switch instant(false);
        int calls = 0;
        draw::job_calls jobs = draw::real_job_calls();
        jobs.install = [&](std::atomic<bool>&, bool, const std::filesystem::path&,
                           const utility::progress_fn&) -> api::install_result {
            // Counting before comparing makes the first call throw and every later call succeed.
            if (++calls == 1)
                throw utility::failure("Could not reach Norla.");
            return {L"3.1.0", true};
        };
        driven_window ui(jobs);
        draw::c_window& w = ui.window;
        draw::window_test_access& in = ui.inside;
        w.start();
        ASSERT_TRUE(ui.wait_for_job_end());
        ui.frame();
        ASSERT_EQ(in.shown().kind, draw::screen::failed);
        w.start();
        EXPECT_TRUE(in.running());
        // Checked before any frame is drawn, so start() itself has to clear the old failure.
        EXPECT_FALSE(in.failed());
        ASSERT_TRUE(ui.wait_for_job_end());
        ui.frame();
        EXPECT_EQ(calls, 2);
        EXPECT_EQ(in.shown().kind, draw::screen::finished);
        EXPECT_EQ(in.finished_version(), L"3.1.0");
    }

    struct thrown_case
    {
        const char* name;
        // A callable rather than a stored exception, because the cases throw unrelated types,
        // including a plain int.
        std::function<void()> raise;
        std::wstring shown;
    };

    // Whatever leaves the install call must be caught on the worker and turned into a sentence,
    // since an exception escaping a thread ends the whole program.
    TEST(job_worker, shows_the_text_of_what_ended_the_job)
    {
        animations_switch instant(false);
        // Text that converts to wide characters is shown as it is, whatever the exception type.
        // The last two cases have no such text and fall back to the generic sentence.
        const thrown_case cases[] = {
            {"setup sentence", [] { throw utility::failure("Norla’s download did not match its checksum."); },
             L"Norla\u2019s download did not match its checksum."},
            {"library error", [] { throw std::runtime_error("filesystem error: permission denied"); },
             L"filesystem error: permission denied"},
            {"not a std::exception", [] { throw 42; }, generic_sentence},
            // The text cannot be converted: the worker must still end normally.
            {"text that is not UTF-8", [] { throw std::runtime_error("bad \xff\xfe bytes"); }, generic_sentence},
        };
        for (const thrown_case& c : cases)
        {
            SCOPED_TRACE(c.name);
            draw::job_calls jobs = draw::real_job_calls();
            jobs.install = [&](std::atomic<bool>&, bool, const std::filesystem::path&,
                               const utility::progress_fn&) -> api::install_result {
                c.raise();
                // Never reached, as each case throws; it only satisfies the declared return type.
                return {};
            };
            driven_window ui(jobs);
            draw::c_window& w = ui.window;
            draw::window_test_access& in = ui.inside;
            w.start();
            ASSERT_TRUE(ui.wait_for_job_end());
            ui.frame();
            EXPECT_EQ(in.shown().kind, draw::screen::failed);
            EXPECT_EQ(in.shown().status, c.shown);
        }
    }

    // The folder is converted on the way to the install call, so bad bytes must end the job as an
    // ordinary failure before that call is made.
    TEST(job_worker, a_folder_that_is_not_utf8_fails_the_job_with_a_sentence)
    {
        animations_switch instant(false);
        bool called = false;
        draw::job_calls jobs = draw::real_job_calls();
        jobs.install = [&](std::atomic<bool>&, bool, const std::filesystem::path&,
                           const utility::progress_fn&) -> api::install_result {
            called = true;
            return {};
        };
        driven_window ui(jobs);
        draw::c_window& w = ui.window;
        draw::window_test_access& in = ui.inside;
        // The byte 0xFF cannot occur anywhere in valid UTF-8.
        w.folder = "/home/\xff";
        w.start();
        ASSERT_TRUE(ui.wait_for_job_end());
        ui.frame();
        EXPECT_FALSE(called);
        EXPECT_EQ(in.shown().kind, draw::screen::failed);
        EXPECT_EQ(in.shown().status, L"Invalid text in the server response.");
    }

    // In the C locale the tests run in, a path made from wide text throws for "ë"; the folder must
    // reach the installation and the launcher start as its own UTF-8 bytes.
    TEST(job_worker, a_non_ascii_folder_reaches_the_install_and_the_launcher_as_its_bytes)
    {
        animations_switch instant(false);
        // C3 AB is "ë" and C3 A9 is "é" in UTF-8. The characters after the escapes, "/" and "o",
        // are not hexadecimal digits, so each escape ends where it should.
        const std::string folder = "/home/zo\xC3\xAB/Jeux vid\xC3\xA9o";
        std::string installed_into, launched;
        draw::job_calls jobs = draw::real_job_calls();
        jobs.install = [&](std::atomic<bool>&, bool, const std::filesystem::path& path,
                           const utility::progress_fn&) {
            // Reads the path's stored bytes directly; a conversion through the locale could change
            // them or throw.
            installed_into = path.native();
            return api::install_result{L"1.0.0", false};
        };
        jobs.launch = [&](const std::filesystem::path& path) {
            launched = path.native();
            return true;
        };
        driven_window ui(jobs);
        draw::c_window& w = ui.window;
        draw::window_test_access& in = ui.inside;
        w.folder = folder;
        w.start();
        ASSERT_TRUE(ui.wait_for_job_end());
        ui.frame();
        // Prints the status on a mismatch, which tells why the job failed instead of finishing.
        EXPECT_EQ(in.shown().kind, draw::screen::finished) << utility::to_utf8(in.shown().status);
        EXPECT_EQ(installed_into, folder);
        w.start();  // "Open Norla"
        // The launcher path is the chosen folder with its file name appended, and the accented
        // bytes must survive that step too.
        EXPECT_EQ(launched, folder + "/norla");
        EXPECT_TRUE(in.close_requested());
    }

    // Feeds statuses straight into the window without a job, then starts one to see the latch
    // released.
    TEST(set_status, latches_the_point_of_no_return_until_the_next_job)
    {
        draw::job_calls jobs = draw::real_job_calls();
        jobs.install = [](std::atomic<bool>&, bool, const std::filesystem::path&,
                          const utility::progress_fn&) { return api::install_result{}; };
        driven_window ui(jobs);
        draw::c_window& w = ui.window;
        draw::window_test_access& in = ui.inside;
        // The order matters because all rows go to the same window: after the placing text the
        // flag must stay set, even for a status that has nothing to do with it.
        const std::pair<std::wstring, bool> reports[] = {
            {L"Verifying your download\u2026", false},
            {L"Putting Norla", false},  // only the whole status text counts
            {placing, true},
            {L"Norla is installed. It's in your app menu.", true},
            {L"Anything at all", true},
        };
        for (const auto& [text, past] : reports)
        {
            w.set_status(text, 55);
            // Taken only after set_status() has returned and released at the end of each turn, so
            // it is never held across the next call.
            std::lock_guard lock(in.mutex());
            EXPECT_EQ(in.status(), text);
            EXPECT_EQ(in.percent(), 55);
            EXPECT_EQ(in.past_point_of_no_return(), past) << utility::to_utf8(text);
        }
        // This job returns at once and reports nothing, so the flag reads false whether the worker
        // has ended yet or not.
        w.start();
        {
            std::lock_guard lock(in.mutex());
            EXPECT_FALSE(in.past_point_of_no_return());
        }
        ASSERT_TRUE(ui.wait_for_job_end());
    }

    // The first start() installs and the second, made on the finished screen, opens the launcher.
    // Only a launcher that really started may close the window.
    TEST(start, after_a_success_opens_the_launcher_or_closes)
    {
        animations_switch instant(false);
        for (const bool started : {false, true})
        {
            SCOPED_TRACE(started ? "launcher starts" : "launcher does not start");
            std::filesystem::path launched;
            draw::job_calls jobs = draw::real_job_calls();
            jobs.install = [](std::atomic<bool>&, bool, const std::filesystem::path&,
                              const utility::progress_fn&) { return api::install_result{L"1.0.0", false}; };
            jobs.launch = [&](const std::filesystem::path& path) {
                launched = path;
                return started;
            };
            driven_window ui(jobs);
            draw::c_window& w = ui.window;
            draw::window_test_access& in = ui.inside;
            w.folder = "/opt/Norla";
            w.start();
            ASSERT_TRUE(ui.wait_for_job_end());
            ui.frame();
            w.start();  // "Open Norla"
            ui.frame();
            EXPECT_EQ(launched, std::filesystem::path("/opt/Norla/norla"));
            EXPECT_EQ(in.close_requested(), started);
            // A failed launch sets failed() although the screen stays on finished: the
            // installation itself succeeded, and only the status line changes.
            EXPECT_EQ(in.failed(), !started);
            EXPECT_EQ(in.shown().kind, draw::screen::finished);
            if (!started)
            {
                EXPECT_EQ(in.shown().status, L"Norla could not be opened. Try its app menu entry.");
            }
        }
    }

    // The same second click as above, but with nothing left to launch.
    TEST(start, after_an_uninstallation_only_closes)
    {
        animations_switch instant(false);
        bool launched = false;
        draw::job_calls jobs = draw::real_job_calls();
        jobs.uninstall = [](bool, const utility::progress_fn&) {};
        // Assigns and returns true in one expression, so a launch made by mistake would be
        // recorded and would also look successful.
        jobs.launch = [&](const std::filesystem::path&) { return launched = true; };
        driven_window ui(jobs);
        draw::c_window& w = ui.window;
        draw::window_test_access& in = ui.inside;
        in.uninstall_mode() = true;
        w.start();
        ASSERT_TRUE(ui.wait_for_job_end());
        ui.frame();
        w.start();
        EXPECT_TRUE(in.close_requested());
        EXPECT_FALSE(launched);
    }

    // The same call has two meanings: during a job it raises the cancel flag, and once the job's
    // end is collected it closes the window.
    TEST(request_close, while_a_job_runs_only_cancels)
    {
        job_gate gate;
        draw::job_calls jobs = draw::real_job_calls();
        jobs.install = [&](std::atomic<bool>& cancel, bool, const std::filesystem::path&,
                           const utility::progress_fn&) -> api::install_result {
            // The flag is read only after the gate opens, and the test opens it after
            // request_close(), so the job is certain to see the request.
            gate.wait();
            if (cancel)
                throw utility::failure("Installation canceled or timed out. You can try again.");
            return {};
        };
        driven_window ui(jobs);
        draw::c_window& w = ui.window;
        draw::window_test_access& in = ui.inside;
        w.start();
        w.request_close();
        EXPECT_TRUE(in.cancel());
        EXPECT_FALSE(in.close_requested());
        gate.open();
        ASSERT_TRUE(ui.wait_for_job_end());
        ui.frame();
        // Needs the frame before it: until that frame has collected the job, a request would still
        // count as a cancel.
        w.request_close();
        EXPECT_TRUE(in.close_requested());
    }

    struct answer_case
    {
        const char* name;
        std::function<std::wstring()> answer;
        int state;
        std::wstring version;
    };

    TEST(version_query, records_its_answer)
    {
        // An empty answer is a valid result, meaning no release, and is kept apart from a failure;
        // both leave the version empty, so only the state tells them apart.
        const answer_case cases[] = {
            {"release offered", [] { return std::wstring(L"1.4.0"); }, draw::ask_offered, L"1.4.0"},
            {"none offered", [] { return std::wstring(); }, draw::ask_none, L""},
            {"network failure",
             []() -> std::wstring { throw utility::failure("Could not reach Norla. Check your connection."); },
             draw::ask_failed, L""},
            {"not a std::exception", []() -> std::wstring { throw 7; }, draw::ask_failed, L""},
        };
        for (const answer_case& c : cases)
        {
            SCOPED_TRACE(c.name);
            draw::job_calls jobs = draw::real_job_calls();
            jobs.fetch_latest_version = [&](std::atomic<bool>&) { return c.answer(); };
            driven_window ui(jobs);
            draw::c_window& w = ui.window;
            draw::window_test_access& in = ui.inside;
            w.ask();
            ASSERT_TRUE(ui.wait_for_answer());
            // Declared after the window, so it is released before the window is destroyed at the
            // end of each turn. No frame is needed, as the worker stores its answer in the shared
            // fields.
            std::lock_guard lock(in.mutex());
            EXPECT_EQ(in.ask_state(), c.state);
            EXPECT_EQ(in.latest_version(), c.version);
        }
    }

    // The inner block exists to destroy the window while the query is still running.
    TEST(version_query, closing_the_window_cancels_it_and_waits_for_it)
    {
        // Both flags live outside the block because the worker writes them while the window is
        // being destroyed, and they are atomic because another thread reads them.
        std::atomic<bool> saw_cancel = false;
        std::atomic<bool> ended = false;
        {
            draw::job_calls jobs = draw::real_job_calls();
            jobs.fetch_latest_version = [&](std::atomic<bool>& cancel) -> std::wstring {
                // Bounded at 1000 pauses of 5 ms, about five seconds, so a cancel that never comes
                // fails the test instead of hanging it.
                for (int i = 0; i < 1000 && !cancel; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                saw_cancel = cancel.load();
                ended = true;
                throw utility::failure("Installation canceled or timed out. You can try again.");
            };
            driven_window ui(jobs);
            ui.window.ask();
        }
        // True directly after the block only if destroying the window waited for the worker to
        // finish.
        EXPECT_TRUE(ended);
        EXPECT_TRUE(saw_cancel);
    }

    // Timers run on the UI clock, which must keep real time even while tweens are capped.
    TEST(frame_clock, the_cancel_toast_lasts_its_real_duration)
    {
        // Animations must be on here, since the test compares the capped tween step with the
        // uncapped clock.
        animations_switch smooth(true);
        draw::job_calls jobs = draw::real_job_calls();
        jobs.install = [](std::atomic<bool>& cancel, bool, const std::filesystem::path&,
                          const utility::progress_fn&) -> api::install_result {
            // Has no time limit of its own: the job ends only through the request_close() below.
            while (!cancel)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            throw utility::failure("Installation canceled or timed out. You can try again.");
        };
        driven_window ui(jobs);
        draw::c_window& w = ui.window;
        w.start();
        w.request_close();
        ASSERT_TRUE(ui.wait_for_job_end());
        // A frame of 0.1 s is twice the tween cap of 0.05 s, which makes the two clocks differ
        // visibly.
        ui.frame(0.1f);
        ASSERT_EQ(w.toast_text, "Canceled. Nothing was installed.");
        // The UI time of the frame that collected the job, from which the toast's duration is
        // counted.
        const double collected = ImGui::GetTime();
        EXPECT_NEAR(w.toast_until - collected, 2.6, 1e-9);
        EXPECT_FLOAT_EQ(draw::animation_table.frame_delta, 0.05f);  // the tween step is capped
        // 26 frames of 0.1 s make 2.6 s, the toast's full duration. A clock that advanced by the
        // capped step would have reached only 1.3 s.
        for (int i = 0; i < 26; ++i)
            ui.frame(0.1f);
        EXPECT_NEAR(ImGui::GetTime() - collected, 2.6, 1e-6);
    }

    // Both effects outlast the frame that starts them, so the window must record until when it has
    // to keep drawing; otherwise they would freeze partway.
    TEST(frame_effects, keep_drawing_while_the_outcome_icon_and_the_nudge_ring_run)
    {
        animations_switch smooth(true);
        draw::job_calls jobs = draw::real_job_calls();
        jobs.install = [](std::atomic<bool>&, bool, const std::filesystem::path&,
                          const utility::progress_fn&) { return api::install_result{}; };
        driven_window ui(jobs);
        draw::c_window& w = ui.window;
        draw::window_test_access& in = ui.inside;
        w.terms_nudge_at = 0.0;  // a refused Install at the start
        ui.frame();
        // The nudge at time 0.0 asks for 0.9 s of drawing; the tiny margin absorbs rounding.
        EXPECT_GE(in.animate_until(), 0.9 - 1e-9);
        w.start();
        ASSERT_TRUE(ui.wait_for_job_end());
        // With animations on, the finished screen does not have to appear in the first frame after
        // the job's end, so up to 120 frames are allowed.
        for (int i = 0; i < 120 && in.shown().kind != draw::screen::finished; ++i)
            ui.frame();
        ASSERT_EQ(in.shown().kind, draw::screen::finished);
        // Counted from the moment the screen was shown, not from the job's end, because the icon
        // starts with the screen.
        EXPECT_GE(in.animate_until(), w.screen_shown_at + 0.63 - 1e-9);
    }
}
