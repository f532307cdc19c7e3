// Driving the running setup program's window with real input and looking at it, in panel
// coordinates (the 540 x 600 panel sits 5 pixels inside the window). Builds on the process and
// screenshot helpers of tests/window/program.h; needs xdotool, xwininfo and ImageMagick's import on
// $DISPLAY.
#pragma once

#include "window/program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testing_support::gui
{
    namespace fs = std::filesystem;

    inline constexpr int margin = 5;

    struct colour
    {
        int r, g, b;
    };

    // The colours the screens paint, as RGB.
    inline constexpr colour panel_background{15, 15, 20};
    inline constexpr colour accent{0xff, 0x5f, 0xa8};    // primary button, ticked box, spinner
    inline constexpr colour surface{0x24, 0x24, 0x2e};   // secondary button, toast card, code pill
    inline constexpr colour danger{0xe5, 0x48, 0x4d};    // the Uninstall button
    inline constexpr colour success{0x57, 0xd9, 0x8f};   // the finished screen's check mark
    inline constexpr colour warning{0xff, 0x9c, 0xa0};   // the failed screen's mark, the erase warning

    // A box in panel coordinates, edges included.
    struct box
    {
        int x0, y0, x1, y1;
    };

    // The folder where a test's screenshots are kept: <build>/test-artefacts/e2e/<test>.
    inline fs::path artefact_folder()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        fs::path folder = fs::path(NORLA_BINARY_DIR) / "test-artefacts" / "e2e";
        if (info)
            folder /= std::string(info->test_suite_name()) + "." + info->name();
        fs::create_directories(folder);
        return folder;
    }

    // True when some pixel of the box is within `tolerance` of the colour on every channel.
    inline bool has_colour(const picture& shot, box where, colour c, int tolerance = 24)
    {
        for (int y = margin + where.y0; y <= margin + where.y1 && y < shot.height; ++y)
            for (int x = margin + where.x0; x <= margin + where.x1 && x < shot.width; ++x)
                if (shot.near(x, y, c.r, c.g, c.b, tolerance))
                    return true;
        return false;
    }

    // The horizontal extent, in panel coordinates, of everything in the box that stands out from the
    // background (the panel's, or a card's): text, marks; nullopt when the box is empty.
    struct extent
    {
        int left, right;
        int width() const { return right - left + 1; }
    };

    inline std::optional<extent> ink_extent(const picture& shot, box where, colour background = panel_background,
                                            int threshold = 30)
    {
        std::optional<extent> found;
        for (int y = margin + where.y0; y <= margin + where.y1 && y < shot.height; ++y)
            for (int x = margin + where.x0; x <= margin + where.x1 && x < shot.width; ++x)
            {
                const unsigned char* p = &shot.rgb[(static_cast<std::size_t>(y) * shot.width + x) * 3];
                const int distance = std::abs(p[0] - background.r) + std::abs(p[1] - background.g) +
                                     std::abs(p[2] - background.b);
                if (distance < threshold)
                    continue;
                const int px = x - margin;
                if (!found)
                    found = extent{px, px};
                found->left = std::min(found->left, px);
                found->right = std::max(found->right, px);
            }
        return found;
    }

    // The running setup window, found by its title.
    class window
    {
    public:
        explicit window(std::string id) : id_(std::move(id)) {}

        const std::string& id() const { return id_; }
        bool found() const { return !id_.empty(); }

        // A press with real input at a panel point: the pointer first moves over free panel space, so
        // the window sees a motion even when it appeared under a resting pointer, then onto the point;
        // a frame sees the hover before the button goes down (the controls act on the press). Moves
        // come through XTest, as from a remote desktop, which the window must follow like a mouse.
        void click(float x, float y) const
        {
            move(300, 470);
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            move(x, y);
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            command_output("timeout 10 xdotool click 1");
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }

        void move(float x, float y) const
        {
            command_output("timeout 10 xdotool mousemove --window " + id_ + " " + std::to_string(margin + static_cast<int>(x)) +
                           " " + std::to_string(margin + static_cast<int>(y)));
        }

        // A screenshot of the window, kept as <name>.png among the test's artefacts.
        std::optional<picture> shot(const std::string& name) const
        {
            return screenshot(id_, (artefact_folder() / (name + ".png")).string());
        }

        // Takes screenshots until one satisfies the test; that one, or nullopt after the timeout (the
        // last screenshot stays among the artefacts).
        std::optional<picture> wait_for(const std::string& name, const std::function<bool(const picture&)>& test,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(30)) const
        {
            const auto deadline = std::chrono::steady_clock::now() + timeout;
            do
            {
                if (auto taken = shot(name); taken && test(*taken))
                    return taken;
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
            } while (std::chrono::steady_clock::now() < deadline);
            return std::nullopt;
        }

        std::optional<picture> wait_for_colour(const std::string& name, box where, colour c,
                                               std::chrono::milliseconds timeout = std::chrono::seconds(30)) const
        {
            return wait_for(name, [&](const picture& p) { return has_colour(p, where, c); }, timeout);
        }

    private:
        std::string id_;
    };

    // Waits for the window with that exact title to be shown.
    // A busy machine can take its time to start the renderer and bake the fonts.
    inline window wait_for_setup_window(const std::string& title,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(40))
    {
        window found(wait_for_window(title, timeout));
        // Past the window's fade-in and the first screen's slide.
        if (found.found())
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
        return found;
    }

    // The fatal report's message box (titled "Norla Launcher"): waits for it and presses Return on it,
    // which is its one button. False when no box appeared.
    inline bool dismiss_message_box(const std::string& artefact_name,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        const std::string box_id = wait_for_window("Norla Launcher", timeout);
        if (box_id.empty())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // drawn before it is captured
        screenshot(box_id, (artefact_folder() / (artefact_name + ".png")).string());
        command_output("timeout 10 xdotool windowfocus --sync " + box_id + " key Return");
        return true;
    }

    // A browser that only notes the pages it is asked to open: an xdg-open first on PATH while the
    // object lives.
    class recording_browser
    {
    public:
        explicit recording_browser(const fs::path& folder) : bin_(folder / "bin"), log_(folder / "opened-pages")
        {
            fs::create_directories(bin_);
            std::ofstream(bin_ / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log_.string()
                                             << "'\nexit 0\n";
            fs::permissions(bin_ / "xdg-open", fs::perms::owner_all);
            if (const char* path = std::getenv("PATH"))
                saved_path_ = path;
            setenv("PATH", (bin_.string() + ":" + saved_path_).c_str(), 1);
        }
        ~recording_browser() { setenv("PATH", saved_path_.c_str(), 1); }
        recording_browser(const recording_browser&) = delete;
        recording_browser& operator=(const recording_browser&) = delete;

        std::vector<std::string> pages() const
        {
            std::vector<std::string> lines;
            std::ifstream in(log_);
            for (std::string line; std::getline(in, line);)
                lines.push_back(line);
            return lines;
        }

        // Waits until at least `count` pages were opened; the pages so far.
        std::vector<std::string> wait_for_pages(std::size_t count,
                                                std::chrono::milliseconds timeout = std::chrono::seconds(30)) const
        {
            const auto deadline = std::chrono::steady_clock::now() + timeout;
            std::vector<std::string> seen = pages();
            while (seen.size() < count && std::chrono::steady_clock::now() < deadline)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                seen = pages();
            }
            return seen;
        }

    private:
        fs::path bin_, log_;
        std::string saved_path_;
    };

    // Waits until the file exists.
    inline bool wait_for_file(const fs::path& path, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!fs::exists(path))
        {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
}
