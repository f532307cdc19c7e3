// The desktop's own file chooser as a GNOME desktop has it: xdg-desktop-portal and its GTK back end,
// started by D-Bus activation on a private session bus that offers only these two (service files
// copied from the machine's data folders), with the GTK back end the only one the portal may pick,
// whatever other back ends the machine has. Its dialogs appear on the test's display. The bus is
// DBUS_SESSION_BUS_ADDRESS while the object lives, so a setup started then asks this portal; both
// services end with the bus.
#pragma once

#include "support/private_bus.h"
#include "window/program.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace e2e
{
    class desktop_portal
    {
    public:
        explicit desktop_portal(const std::filesystem::path& folder)
        {
            namespace fs = std::filesystem;
            fs::create_directories(folder / "services");
            fs::create_directories(folder / "portals");
            for (const char* name : {"org.freedesktop.portal.Desktop", "org.freedesktop.impl.portal.desktop.gtk"})
            {
                const std::string file = std::string("dbus-1/services/") + name + ".service";
                const std::optional<fs::path> found = data_file(file);
                if (!found)
                {
                    unavailable_ = "no " + file + " in the data folders (xdg-desktop-portal and xdg-desktop-portal-gtk "
                                   "are not installed)";
                    return;
                }
                fs::copy_file(*found, folder / "services" / found->filename());
            }
            const std::optional<fs::path> gtk = data_file("xdg-desktop-portal/portals/gtk.portal");
            if (!gtk)
            {
                unavailable_ = "no xdg-desktop-portal/portals/gtk.portal (xdg-desktop-portal-gtk is not installed)";
                return;
            }
            fs::copy_file(*gtk, folder / "portals" / "gtk.portal");
            responses_ = folder / "responses";

            bus_ = std::make_unique<testing_support::private_bus>(
                folder / "services",
                std::map<std::string, std::string>{
                    {"XDG_DESKTOP_PORTAL_DIR", (folder / "portals").string()},
                    // Settings stay in memory: the dconf service that would store them is not on this bus.
                    {"GSETTINGS_BACKEND", "memory"},
                    // Nor is the accessibility bus, nor GVfs: GTK would only warn about each.
                    {"NO_AT_BRIDGE", "1"},
                    {"GIO_USE_VFS", "local"},
                });
            if (bus_->address().empty())
            {
                unavailable_ = "dbus-daemon did not start";
                return;
            }
            for (const char* name : {"org.freedesktop.portal.Desktop", "org.freedesktop.impl.portal.desktop.gtk"})
            {
                const std::string reply = testing_support::command_output(
                    "timeout 30 dbus-send --bus='" + bus_->address() +
                    "' --print-reply --reply-timeout=25000 --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                    "org.freedesktop.DBus.StartServiceByName string:" + name + " uint32:0 2>&1");
                if (reply.find("uint32 1") == std::string::npos && reply.find("uint32 2") == std::string::npos)
                {
                    unavailable_ = std::string(name) + " could not start on a private bus: " + reply + bus_->log();
                    return;
                }
            }
            // The portal's answers, as the bus carries them to the setup.
            monitor_ = std::make_unique<testing_support::program>(
                std::vector<std::string>{"-c", "exec dbus-monitor --address \"$0\" \"$1\" > \"$2\"", bus_->address(),
                                         "type='signal',interface='org.freedesktop.portal.Request',member='Response'",
                                         responses_.string()},
                testing_support::environment_changes{}, "/bin/sh");
            // It notes its own arrival on the bus first: from then on no answer is missed.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            std::error_code missing;
            while (fs::file_size(responses_, missing) == 0 || missing)
            {
                if (std::chrono::steady_clock::now() > deadline)
                {
                    unavailable_ = "dbus-monitor did not start";
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }

        // Why the portal cannot run here; empty when it runs.
        const std::string& unavailable() const { return unavailable_; }

        // What the bus and the portal wrote to standard error.
        std::string log() const { return bus_ ? bus_->log() : std::string(); }

        // The response codes of the portal's answers so far, in order.
        std::vector<unsigned> responses() const
        {
            std::vector<unsigned> codes;
            std::ifstream in(responses_);
            bool in_response = false;
            for (std::string line; std::getline(in, line);)
            {
                if (line.find("member=Response") != std::string::npos)
                    in_response = true;
                else if (in_response && line.find("uint32 ") != std::string::npos)
                {
                    codes.push_back(static_cast<unsigned>(std::stoul(line.substr(line.find("uint32 ") + 7))));
                    in_response = false;
                }
            }
            return codes;
        }

        // Waits until the portal has given `count` answers; the codes so far.
        std::vector<unsigned> wait_for_responses(std::size_t count,
                                                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) const
        {
            const auto deadline = std::chrono::steady_clock::now() + timeout;
            std::vector<unsigned> seen = responses();
            while (seen.size() < count && std::chrono::steady_clock::now() < deadline)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                seen = responses();
            }
            return seen;
        }

    private:
        // The first of the XDG data folders that holds the file.
        static std::optional<std::filesystem::path> data_file(const std::string& relative)
        {
            const char* listed = std::getenv("XDG_DATA_DIRS");
            std::istringstream folders(listed && *listed ? listed : "/usr/local/share:/usr/share");
            for (std::string folder; std::getline(folders, folder, ':');)
                if (!folder.empty() && std::filesystem::exists(std::filesystem::path(folder) / relative))
                    return std::filesystem::path(folder) / relative;
            return std::nullopt;
        }

        std::string unavailable_;
        std::filesystem::path responses_;
        std::unique_ptr<testing_support::private_bus> bus_;
        std::unique_ptr<testing_support::program> monitor_;
    };
}
