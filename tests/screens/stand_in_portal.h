// A private D-Bus session bus with a small stand-in for the desktop's file-chooser portal: it
// answers OpenFile as the real portal does (a Request path made from the caller's name and its
// handle_token, then a Response signal) with whatever answer the test sets, and notes what it got.
#pragma once

#include "support/private_bus.h"

#include <gio/gio.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace screens_test
{
    // A bus on which only the stand-in offers the portal: nothing the machine has installed is started.
    using testing_support::private_bus;

    class stand_in_portal
    {
    public:
        enum class reply
        {
            uri,     // Response 0 with the uri
            cancel,  // Response 1, the dialog's Cancel
            ended,   // Response 2, as GTK's back end answers Escape or a closed dialog
            other,   // Response 3, which no portal gives
            hold,    // no Response until the Request is closed
        };

        stand_in_portal(const std::string& bus_address, reply answer, std::string uri = {});
        ~stand_in_portal();

        // What the last OpenFile carried, and whether its Request was closed.
        struct seen
        {
            bool called = false;
            bool directory = false;
            std::string current_folder;
            std::string parent;
            bool closed = false;
        };
        seen what_was_seen();
        bool wait_for_call(int timeout_ms);

    private:
        static void on_method(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
                              const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                              gpointer self);
        void serve();

        reply answer_;
        std::string uri_;
        std::string address_;
        GMainContext* context_ = nullptr;
        GMainLoop* loop_ = nullptr;
        GDBusConnection* bus_ = nullptr;
        std::mutex mutex_;
        std::condition_variable changed_;
        bool ready_ = false;
        seen seen_;
        std::thread thread_;
    };
}
