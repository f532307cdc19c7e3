// The job worker and the version-query worker, and the hand-over of their state to the UI thread.
#include "draw/window.h"

#include "api/status.h"
#include "draw/platform/sdl.h"
#include "utility/text.h"
#include "utility/uninstall.h"

#include <exception>
#include <filesystem>

namespace draw
{
    namespace
    {
        constexpr const wchar_t* generic_failure =
            L"Setup could not finish. Check your connection and folder permissions, then try again.";
        constexpr const wchar_t* launch_failure = L"Norla could not be opened. Try its app menu entry.";
        // The rows light by the status texts of the workflow, so they come from the same constants.
        const step install_steps[] = {
            {api::status_downloading, "Downloading Norla Launcher"},
            {api::status_verifying, "Verifying your download"},
            {api::status_placing, "Adding Norla to your app menu"},
        };
        const step uninstall_steps[] = {
            {utility::removing_app_status, "Removing the app"},
            {utility::removing_shortcuts_status, "Removing shortcuts"},
        };
        const step erase_step = {utility::deleting_data_status, "Deleting worlds and settings"};

        // The sentence a failed job shows. An exception text that is not UTF-8 (or no memory left to
        // convert it) must not escape the worker, which would end the program.
        std::wstring sentence_of(const std::exception& error) noexcept
        {
            try
            {
                return utility::to_wide(error.what());
            }
            catch (...)
            {
                return generic_failure;
            }
        }
    }

    void c_window::set_status(const std::wstring& text, int value)
    {
        {
            std::lock_guard lock(mutex);
            status = text;
            percent = value;
            // From this status on the installation puts files in place and ignores a cancel.
            if (!past_point_of_no_return && text.starts_with(api::status_placing))
                past_point_of_no_return = true;
        }
        platform::push_wake_up();
    }

    void c_window::start()
    {
        if (running)
            return;
        if (finished_ok)
        {
            if (uninstall_mode)
            {
                close_requested = true;
                return;
            }
            const std::filesystem::path launcher = utility::path_of_utf8(folder) / "norla";
            if (jobs.launch(launcher))
                request_close();
            else
            {
                failed = true;
                std::lock_guard lock(mutex);
                status = launch_failure;
            }
            return;
        }
        running = true;
        failed = false;
        cancel.exchange(false);
        current_step = -1;
        if (uninstall_mode)
        {
            steps.assign(std::begin(uninstall_steps), std::end(uninstall_steps));
            if (erase_data)
                steps.push_back(erase_step);
        }
        else
            steps.assign(std::begin(install_steps), std::end(install_steps));
        {
            std::lock_guard lock(mutex);
            past_point_of_no_return = false;
            done = false;
            succeeded = false;
            percent = -1;
            result_version.clear();
            result_signin_saved = false;
            status = uninstall_mode ? utility::removing_app_status : api::status_checking;
        }
        // The frame joins a finished worker before any button can start the next job.
        if (start_thread.joinable())
            start_thread.join();
        // The choices are copied here, so changing them while the job runs does not touch it.
        start_thread = std::thread(&c_window::job_worker, this, desktop_shortcut, erase_data, folder);
    }

    void c_window::job_worker(bool shortcut, bool erase, std::string job_folder)
    {
        const utility::progress_fn progress = [this](const std::wstring& text, int value) { set_status(text, value); };
        bool ok = false;
        std::wstring error;
        try
        {
            if (uninstall_mode)
                jobs.uninstall(erase, progress);
            else
            {
                const api::install_result result =
                    jobs.install(cancel, shortcut, utility::path_of_utf8(job_folder), progress);
                std::lock_guard lock(mutex);
                result_version = result.version;
                result_signin_saved = result.signin_saved;
            }
            ok = true;
        }
        catch (const std::exception& failure)
        {
            error = sentence_of(failure);
        }
        catch (...)
        {
            error = generic_failure;
        }
        {
            std::lock_guard lock(mutex);
            if (ok)
                succeeded = true;
            else
                status = std::move(error);
        }
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        platform::push_wake_up();
    }

    void c_window::ask()
    {
        ask_thread = std::thread(&c_window::ask_worker, this);
    }

    void c_window::ask_worker()
    {
        int state = ask_failed;
        std::wstring version;
        try
        {
            version = jobs.fetch_latest_version(ask_cancel);
            state = version.empty() ? ask_none : ask_offered;
        }
        catch (...)
        {
            version.clear();
        }
        {
            std::lock_guard lock(mutex);
            ask_state = state;
            latest_version = std::move(version);
        }
        platform::push_wake_up();
    }
}
