// GIO's D-Bus client, loaded by the folder chooser when it first asks the desktop's portal, so that
// a start of the window never loads GIO, GObject, GLib or their own dependencies.
#pragma once

#include "utility/shared_library.h"

#include <gio/gio.h>

#include <initializer_list>
#include <string>

// G_VARIANT_TYPE and G_IO_ERROR are macros that call g_variant_type_checked_ and g_io_error_quark.
#define NORLA_GIO_FUNCTIONS(X)                  \
    X(g_cancellable_cancel)                     \
    X(g_cancellable_is_cancelled)               \
    X(g_cancellable_new)                        \
    X(g_dbus_address_get_for_bus_sync)          \
    X(g_dbus_connection_call_sync)              \
    X(g_dbus_connection_close_sync)             \
    X(g_dbus_connection_get_unique_name)        \
    X(g_dbus_connection_new_for_address_sync)   \
    X(g_dbus_connection_signal_subscribe)       \
    X(g_dbus_connection_signal_unsubscribe)     \
    X(g_error_free)                             \
    X(g_error_matches)                          \
    X(g_filename_from_uri)                      \
    X(g_free)                                   \
    X(g_io_error_quark)                         \
    X(g_main_context_invoke)                    \
    X(g_main_context_iteration)                 \
    X(g_main_context_new)                       \
    X(g_main_context_pop_thread_default)        \
    X(g_main_context_push_thread_default)       \
    X(g_main_context_unref)                     \
    X(g_main_loop_new)                          \
    X(g_main_loop_quit)                         \
    X(g_main_loop_run)                          \
    X(g_main_loop_unref)                        \
    X(g_object_unref)                           \
    X(g_variant_builder_add)                    \
    X(g_variant_builder_init)                   \
    X(g_variant_get)                            \
    X(g_variant_lookup)                         \
    X(g_variant_new)                            \
    X(g_variant_new_boolean)                    \
    X(g_variant_new_bytestring)                 \
    X(g_variant_new_string)                     \
    X(g_variant_type_checked_)                  \
    X(g_variant_unref)

namespace draw::platform
{
    struct gio_functions
    {
        NORLA_GIO_FUNCTIONS(NORLA_FUNCTION_POINTER)
        std::string failure;  // why the portal cannot be reached through them; empty when all were found
    };

    // Loaded once, from whichever thread asks first, and kept for the rest of the process.
    const gio_functions& gio_library();

    // The loading itself, from these sonames (the tests give it one that is not installed).
    gio_functions load_gio_functions(std::initializer_list<const char*> sonames);
}
