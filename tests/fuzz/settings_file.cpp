// The launcher's settings file: whatever it holds, every setting ends up inside its range, and the
// loader never throws.
#include "config/config.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/scratch_file.h"

// Replays the input as a settings file: written to scratch, loaded into a fresh object, then
// checked value by value. Nothing here catches, so an exception out of load() ends the run just as
// a failed check does.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::filesystem::path file = fuzz::scratch_folder() / "settings.json";
    // Truncates the previous input's file, so a shorter input leaves no old tail behind.
    fuzz::write_file(file, data, size);
    config::c_settings settings;
    settings.settings_file = file;
    settings.load();
    // Both ends are allowed: 1 and 6 pass, 0 and 7 abort.
    fuzz::check(settings.downloads >= 1 && settings.downloads <= 6, "downloads in range");
    fuzz::check(settings.priority >= 0 && settings.priority <= 4, "priority in range");
    fuzz::check(settings.cores >= 0 && settings.cores <= 4096, "cores in range");
    fuzz::check(settings.memory >= 1024 && settings.memory <= 16384, "memory in range");
    fuzz::check(settings.width >= 640 && settings.width <= 7680, "width in range");
    fuzz::check(settings.height >= 480 && settings.height <= 4320, "height in range");
    fuzz::check(settings.source == "CurseForge" || settings.source == "Modrinth", "a known source");
    // A relative path such as "games" aborts, since its meaning would change with the working
    // directory.
    fuzz::check(settings.folder.empty() || settings.folder.is_absolute(), "folder empty or absolute");
    fuzz::check(settings.storage.empty() || settings.storage.is_absolute(), "storage empty or absolute");
    return 0;
}
