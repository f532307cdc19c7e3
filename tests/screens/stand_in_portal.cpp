/*
 * Runs a D-Bus service on a thread of its own, so that a test can call it through the bus while
 * the test's own thread blocks or draws. The constructor starts serve(), which connects, registers
 * the object, asks for the bus name and then runs a GLib main loop; on_method() is called from
 * that loop. The two threads share seen_ and ready_ under mutex_, with changed_ waking whoever
 * waits for them. The destructor ends the loop and joins the thread.
 */
#include "stand_in_portal.h"

#include <gtest/gtest.h>

#include <chrono>

namespace screens_test
{
    namespace
    {
        const char* introspection = R"(<node>
  <interface name="org.freedesktop.portal.FileChooser">
    <method name="OpenFile">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="s" name="title" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.portal.Request">
    <method name="Close"/>
  </interface>
</node>)";

        // A sender of ":1.42" with the token "t" gives
        // "/org/freedesktop/portal/desktop/request/1_42/t". Dots are not allowed in a D-Bus object
        // path, hence the underscores.
        std::string request_path(const gchar* sender, const std::string& token)
        {
            std::string name = sender + 1;  // without the ':'
            for (char& c : name)
                if (c == '.')
                    c = '_';
            return "/org/freedesktop/portal/desktop/request/" + name + "/" + token;
        }
    }

    stand_in_portal::stand_in_portal(const std::string& bus_address, reply answer, std::string uri)
        : answer_(answer), uri_(std::move(uri)), address_(bus_address)
    {
        // Started in the body, when every member is already initialised, because serve() uses them
        // at once.
        thread_ = std::thread([this] { serve(); });
        std::unique_lock lock(mutex_);
        // The predicate covers a serve() that got ready before this wait began. ready_ is also set
        // when the connection failed, so it means only that start-up is over.
        changed_.wait_for(lock, std::chrono::seconds(10), [this] { return ready_; });
    }

    stand_in_portal::~stand_in_portal()
    {
        // The quit is queued on the serving thread's context, so it runs inside that thread's
        // loop, and serve() then goes on to its own clean-up.
        if (loop_)
            g_main_context_invoke(context_, [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            }, loop_);
        // serve() uses the members to its very end, so it must have returned before they are
        // destroyed.
        if (thread_.joinable())
            thread_.join();
    }

    stand_in_portal::seen stand_in_portal::what_was_seen()
    {
        // The copy is made under the lock because on_method() writes the strings from the other
        // thread.
        std::lock_guard lock(mutex_);
        return seen_;
    }

    bool stand_in_portal::wait_for_call(int timeout_ms)
    {
        std::unique_lock lock(mutex_);
        // called is never set back, so once an OpenFile has arrived this returns true at once;
        // false means the time ran out.
        return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return seen_.called; });
    }

    void stand_in_portal::on_method(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar* interface,
                                    const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                                    gpointer data)
    {
        auto* self = static_cast<stand_in_portal*>(data);
        // Both registered objects share this handler. GDBus turns away methods that the interface
        // description does not list, so whatever is not Close is an OpenFile with its three
        // arguments.
        if (g_str_equal(interface, "org.freedesktop.portal.Request") && g_str_equal(method, "Close"))
        {
            {
                std::lock_guard lock(self->mutex_);
                self->seen_.closed = true;
            }
            self->changed_.notify_all();
            g_dbus_method_invocation_return_value(invocation, nullptr);
            return;
        }
        const gchar* parent = nullptr;
        const gchar* title = nullptr;
        GVariant* options = nullptr;
        // The two strings are borrowed from parameters, but options is a new reference, released
        // below.
        g_variant_get(parameters, "(&s&s@a{sv})", &parent, &title, &options);
        // A failed lookup leaves its variable alone, so each one starts with the value for a
        // missing option.
        const gchar* token = "t";
        g_variant_lookup(options, "handle_token", "&s", &token);
        gboolean directory = FALSE;
        g_variant_lookup(options, "directory", "b", &directory);
        const gchar* folder = "";
        // The folder is a byte string that points into options, so it has to be copied into seen_
        // before options is released.
        g_variant_lookup(options, "current_folder", "^&ay", &folder);
        const std::string handle = request_path(sender, token);
        {
            std::lock_guard lock(self->mutex_);
            self->seen_.called = true;
            self->seen_.directory = directory;
            self->seen_.current_folder = folder;
            self->seen_.parent = parent;
        }
        g_variant_unref(options);
        // The Request object the caller may close.
        static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
        static const GDBusInterfaceVTable vtable = {on_method, nullptr, nullptr, {}};
        // Registered before the reply goes out, so the caller can close the Request as soon as it
        // knows the path.
        g_dbus_connection_register_object(bus, handle.c_str(), node->interfaces[1], &vtable, self, nullptr, nullptr);
        // The reply is sent ahead of the signal, so the caller learns the handle before the
        // Response for it arrives.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", handle.c_str()));
        self->changed_.notify_all();

        if (self->answer_ == reply::hold)
            return;
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
        // Stays 3 for reply::other, the one answer that no branch below handles.
        guint32 code = 3;
        if (self->answer_ == reply::uri)
        {
            code = 0;
            const gchar* uris[] = {self->uri_.c_str(), nullptr};
            g_variant_builder_add(&results, "{sv}", "uris", g_variant_new_strv(uris, 1));
        }
        else if (self->answer_ == reply::cancel)
            code = 1;
        else if (self->answer_ == reply::ended)
            code = 2;
        // Sent to the caller alone, not broadcast. Building the tuple also consumes the results
        // builder, which is empty unless the answer is a uri.
        g_dbus_connection_emit_signal(bus, sender, handle.c_str(), "org.freedesktop.portal.Request", "Response",
                                      g_variant_new("(ua{sv})", code, &results), nullptr);
    }

    void stand_in_portal::serve()
    {
        context_ = g_main_context_new();
        // GDBus delivers method calls to the context that was the thread's default at
        // registration, so this must come before the objects are registered; otherwise the loop
        // below would never see them.
        g_main_context_push_thread_default(context_);
        loop_ = g_main_loop_new(context_, FALSE);
        bus_ = g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (bus_)
        {
            static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
            static const GDBusInterfaceVTable vtable = {on_method, nullptr, nullptr, {}};
            // The object is in place before the name is requested, so nobody can find the name
            // with nothing behind it.
            g_dbus_connection_register_object(bus_, "/org/freedesktop/portal/desktop", node->interfaces[0], &vtable,
                                              this, nullptr, nullptr);
            GVariant* owned = g_dbus_connection_call_sync(
                bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                nullptr, nullptr);
            if (owned)
                g_variant_unref(owned);
        }
        {
            // Reached with or without a bus, so a failed connection does not leave the constructor
            // waiting for its full ten seconds.
            std::lock_guard lock(mutex_);
            ready_ = true;
        }
        changed_.notify_all();
        // Blocks until the destructor's quit; without a bus there is nothing to serve and the
        // thread goes straight to its end.
        if (bus_)
            g_main_loop_run(loop_);
        if (bus_)
        {
            g_dbus_connection_close_sync(bus_, nullptr, nullptr);
            g_object_unref(bus_);
        }
        g_main_loop_unref(loop_);
        loop_ = nullptr;
        // Popped by the thread that pushed it, and before the last reference is dropped.
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }
}
