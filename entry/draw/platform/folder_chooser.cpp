#include "draw/platform/folder_chooser.h"

#include "draw/platform/gio_library.h"

#include "utility/child_wait.h"
#include "utility/file_io.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace draw::platform
{
    namespace
    {
        constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
        constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
        constexpr const char* dialog_title = "Choose where to install Norla";
        // The portal answers OpenFile at once (the dialog itself reports through a signal); a portal
        // that does not answer within this time counts as absent.
        constexpr int call_timeout_ms = 25000;

        // The Response signal's codes. GTK's back end answers "ended" when the user presses Escape or
        // closes the dialog, and only its Cancel button answers "canceled": both are the user's
        // cancel. Any other code is a failure.
        constexpr guint32 response_success = 0;
        constexpr guint32 response_canceled = 1;
        constexpr guint32 response_ended = 2;
        constexpr guint32 response_unreadable = ~guint32{0};  // kept when the signal carries no code

        enum class portal_outcome
        {
            answered,  // the callback was run
            absent,    // no portal answered: try zenity
        };

        // One record for the one dialog that can be open; guarded by `mutex`.
        struct chooser_state
        {
            std::mutex mutex;
            std::thread thread;
            bool open = false;             // a dialog is open; cleared by the thread after its callback
            bool closing = false;          // close_folder_chooser asked the dialog to end
            GMainContext* context = nullptr;  // the thread's GLib context while it waits on the portal
            GMainLoop* loop = nullptr;
            GCancellable* cancellable = nullptr;
            pid_t zenity = 0;              // the zenity child while it runs, not yet reaped
        };

        chooser_state& state()
        {
            static chooser_state* record = new chooser_state;  // lives to the end, like the window
            return *record;
        }

        bool closing()
        {
            std::lock_guard lock(state().mutex);
            return state().closing;
        }

        // --- The portal -------------------------------------------------------------------------

        struct request
        {
            GDBusConnection* bus = nullptr;
            GMainLoop* loop = nullptr;
            std::string handle;  // object path of the portal's Request
            guint subscription = 0;
            bool responded = false;
            folder_answer answer = folder_answer::failed;
            std::string path;
        };

        // The Request path the portal will use, from our unique bus name and our token, so that
        // the Response signal is subscribed to before the call and cannot be missed.
        std::string expected_handle(GDBusConnection* bus, const std::string& token)
        {
            const gio_functions& gio = gio_library();
            std::string sender = gio.g_dbus_connection_get_unique_name(bus);
            if (!sender.empty() && sender[0] == ':')
                sender.erase(0, 1);
            for (char& c : sender)
                if (c == '.')
                    c = '_';
            return std::string(portal_path) + "/request/" + sender + "/" + token;
        }

        void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                         GVariant* parameters, gpointer data)
        {
            const gio_functions& gio = gio_library();
            auto* pending = static_cast<request*>(data);
            guint32 code = response_unreadable;
            GVariant* results = nullptr;
            gio.g_variant_get(parameters, "(u@a{sv})", &code, &results);
            pending->responded = true;
            pending->answer = code == response_canceled || code == response_ended ? folder_answer::canceled
                                                                                  : folder_answer::failed;
            if (code == response_success)
            {
                const gchar** uris = nullptr;
                if (results && gio.g_variant_lookup(results, "uris", "^a&s", &uris) && uris && uris[0])
                {
                    gchar* file = gio.g_filename_from_uri(uris[0], nullptr, nullptr);
                    if (file)
                    {
                        pending->answer = folder_answer::chosen;
                        pending->path = file;
                        gio.g_free(file);
                    }
                }
                gio.g_free(uris);
            }
            if (results)
                gio.g_variant_unref(results);
            gio.g_main_loop_quit(pending->loop);
        }

        void subscribe(request& pending, const std::string& handle)
        {
            const gio_functions& gio = gio_library();
            if (pending.subscription)
                gio.g_dbus_connection_signal_unsubscribe(pending.bus, pending.subscription);
            pending.handle = handle;
            pending.subscription = gio.g_dbus_connection_signal_subscribe(
                pending.bus, portal_name, "org.freedesktop.portal.Request", "Response", handle.c_str(), nullptr,
                G_DBUS_SIGNAL_FLAGS_NONE, on_response, &pending, nullptr);
        }

        GVariant* open_file_arguments(const std::string& start, const std::string& parent, const std::string& token)
        {
            const gio_functions& gio = gio_library();
            GVariantBuilder options;
            gio.g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
            gio.g_variant_builder_add(&options, "{sv}", "handle_token", gio.g_variant_new_string(token.c_str()));
            gio.g_variant_builder_add(&options, "{sv}", "directory", gio.g_variant_new_boolean(TRUE));
            gio.g_variant_builder_add(&options, "{sv}", "modal", gio.g_variant_new_boolean(TRUE));
            if (!start.empty())
                gio.g_variant_builder_add(&options, "{sv}", "current_folder",
                                          gio.g_variant_new_bytestring(start.c_str()));
            return gio.g_variant_new("(ssa{sv})", parent.c_str(), dialog_title, &options);
        }

        // A connection of our own to the session bus, so that a test's private bus is honoured
        // and nothing we do here touches the process's shared connection.
        GDBusConnection* connect_session_bus(GCancellable* cancellable)
        {
            const gio_functions& gio = gio_library();
            gchar* address = gio.g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, cancellable, nullptr);
            if (!address)
                return nullptr;
            GDBusConnection* bus = gio.g_dbus_connection_new_for_address_sync(
                address,
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, cancellable, nullptr);
            gio.g_free(address);
            return bus;
        }

        void close_request(GDBusConnection* bus, const std::string& handle)
        {
            const gio_functions& gio = gio_library();
            GVariant* reply = gio.g_dbus_connection_call_sync(bus, portal_name, handle.c_str(),
                                                          "org.freedesktop.portal.Request", "Close", nullptr, nullptr,
                                                          G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
            if (reply)
                gio.g_variant_unref(reply);
        }

        portal_outcome ask_portal(const std::string& start, const std::string& parent, const folder_callback& done)
        {
            // Without GIO on the machine there is no portal to ask, as when none runs: zenity is tried.
            const gio_functions& gio = gio_library();
            if (!gio.failure.empty())
                return portal_outcome::absent;
            chooser_state& chooser = state();
            GMainContext* context = gio.g_main_context_new();
            gio.g_main_context_push_thread_default(context);
            GCancellable* cancellable = gio.g_cancellable_new();
            GMainLoop* loop = gio.g_main_loop_new(context, FALSE);
            {
                std::lock_guard lock(chooser.mutex);
                chooser.context = context;
                chooser.loop = loop;
                chooser.cancellable = cancellable;
                if (chooser.closing)
                    gio.g_cancellable_cancel(cancellable);
            }

            portal_outcome outcome = portal_outcome::absent;
            request pending;
            pending.loop = loop;
            pending.bus = connect_session_bus(cancellable);
            if (pending.bus)
            {
                static std::atomic<unsigned> counter{0};
                const std::string token = "norla" + std::to_string(getpid()) + "_" + std::to_string(++counter);
                subscribe(pending, expected_handle(pending.bus, token));
                GError* error = nullptr;
                GVariant* reply = gio.g_dbus_connection_call_sync(
                    pending.bus, portal_name, portal_path, "org.freedesktop.portal.FileChooser", "OpenFile",
                    open_file_arguments(start, parent, token), gio.g_variant_type_checked_("(o)"),
                    G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, cancellable, &error);
                if (reply)
                {
                    const gchar* handle = nullptr;
                    gio.g_variant_get(reply, "(&o)", &handle);
                    // Portals older than version 0.9 choose their own path.
                    if (handle && pending.handle != handle && !pending.responded)
                        subscribe(pending, handle);
                    gio.g_variant_unref(reply);
                    if (!pending.responded && !gio.g_cancellable_is_cancelled(cancellable))
                        gio.g_main_loop_run(loop);
                    if (!pending.responded)
                    {
                        close_request(pending.bus, pending.handle);  // we are closing: take the dialog down
                        pending.answer = folder_answer::canceled;
                    }
                    done(pending.answer, pending.path);
                    outcome = portal_outcome::answered;
                }
                else if (gio.g_error_matches(error, gio.g_io_error_quark(), G_IO_ERROR_CANCELLED))
                {
                    close_request(pending.bus, pending.handle);  // in case the portal got as far as a dialog
                    done(folder_answer::canceled, {});
                    outcome = portal_outcome::answered;
                }
                if (error)
                    gio.g_error_free(error);
                gio.g_dbus_connection_signal_unsubscribe(pending.bus, pending.subscription);
                gio.g_dbus_connection_close_sync(pending.bus, nullptr, nullptr);
                gio.g_object_unref(pending.bus);
            }
            else if (gio.g_cancellable_is_cancelled(cancellable))
            {
                done(folder_answer::canceled, {});
                outcome = portal_outcome::answered;
            }

            {
                std::lock_guard lock(chooser.mutex);
                chooser.context = nullptr;
                chooser.loop = nullptr;
                chooser.cancellable = nullptr;
            }
            // Signals still queued for the subscription are dropped with the context.
            while (gio.g_main_context_iteration(context, FALSE))
            {
            }
            gio.g_main_loop_unref(loop);
            gio.g_object_unref(cancellable);
            gio.g_main_context_pop_thread_default(context);
            gio.g_main_context_unref(context);
            return outcome;
        }

        // --- zenity -------------------------------------------------------------------------------

        void ask_zenity(const std::string& start, const folder_callback& done)
        {
            int out[2];
            if (pipe2(out, O_CLOEXEC) != 0)
                return done(folder_answer::failed, {});
            utility::unique_fd answer(out[0]), child_end(out[1]);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_adddup2(&actions, child_end.get(), 1);
            posix_spawn_file_actions_addclosefrom_np(&actions, 3);

            std::string program = "zenity";
            std::string selection = "--file-selection";
            std::string directory = "--directory";
            std::string title = std::string("--title=") + dialog_title;
            // A trailing slash opens the dialog inside the folder rather than on it.
            std::string filename = "--filename=" + start + (start.ends_with('/') ? "" : "/");
            char* arguments[] = {program.data(), selection.data(), directory.data(), title.data(),
                                 filename.data(), nullptr};
            pid_t child = -1;
            int spawned = 0;
            {
                std::lock_guard lock(state().mutex);
                spawned = state().closing ? ECANCELED
                                          : posix_spawnp(&child, "zenity", &actions, nullptr, arguments, environ);
                if (spawned == 0)
                    state().zenity = child;
            }
            posix_spawn_file_actions_destroy(&actions);
            child_end.reset();  // only zenity writes: its exit ends the read below
            if (spawned != 0)
                return done(spawned == ECANCELED ? folder_answer::canceled : folder_answer::failed, {});

            std::string chosen;
            utility::read_up_to(answer.get(), chosen);  // a failed read keeps what came before it
            answer.reset();

            int status = 0;
            {
                // Reaped under the lock, so close_folder_chooser never signals a reused process id.
                std::lock_guard lock(state().mutex);
                utility::wait_for_child(child, status);
                state().zenity = 0;
            }
            if (!chosen.empty() && chosen.back() == '\n')
                chosen.pop_back();
            if (closing())
                return done(folder_answer::canceled, {});
            if (!WIFEXITED(status))
                return done(folder_answer::failed, {});
            switch (WEXITSTATUS(status))
            {
            case 0:
                return done(chosen.empty() ? folder_answer::failed : folder_answer::chosen, chosen);
            case 1:  // the dialog was closed or Cancel pressed
            case 5:  // its own timeout ran out
                return done(folder_answer::canceled, {});
            default:  // 127: zenity is missing
                return done(folder_answer::failed, {});
            }
        }

        void run_dialog(std::string start, std::string parent, folder_callback callback)
        {
            if (ask_portal(start, parent, callback) == portal_outcome::absent)
            {
                if (closing())
                    callback(folder_answer::canceled, {});
                else
                    ask_zenity(start, callback);
            }
            std::lock_guard lock(state().mutex);
            state().open = false;
        }

        gboolean quit_loop(gpointer data)
        {
            const gio_functions& gio = gio_library();
            gio.g_main_loop_quit(static_cast<GMainLoop*>(data));
            return G_SOURCE_REMOVE;
        }
    }

    bool open_folder_chooser(const std::string& start_folder, const std::string& parent_window,
                             folder_callback callback)
    {
        chooser_state& chooser = state();
        std::lock_guard lock(chooser.mutex);
        if (chooser.open)
            return false;
        // The last dialog's thread has finished its callback; join it before starting the next.
        if (chooser.thread.joinable())
            chooser.thread.join();
        chooser.open = true;
        chooser.closing = false;
        chooser.thread = std::thread(run_dialog, start_folder, parent_window, std::move(callback));
        return true;
    }

    void close_folder_chooser()
    {
        chooser_state& chooser = state();
        std::thread thread;
        {
            std::lock_guard lock(chooser.mutex);
            chooser.closing = true;
            // Both are set only by a thread that has loaded GIO.
            if (chooser.cancellable)
                gio_library().g_cancellable_cancel(chooser.cancellable);
            if (chooser.context && chooser.loop)
                gio_library().g_main_context_invoke(chooser.context, quit_loop, chooser.loop);
            if (chooser.zenity > 0)
                kill(chooser.zenity, SIGTERM);
            thread = std::move(chooser.thread);
        }
        if (thread.joinable())
            thread.join();
    }
}
