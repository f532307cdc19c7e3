// The steps of process start-up that main takes in order: the log file, the single-instance guard
// and the command line.
#pragma once

#include "utility/file_io.h"

#include <string_view>

// True for an argument the macOS launch services add ("-psn_" and more); it is ignored wherever it stands.
bool is_psn_argument(std::string_view argument);

// Reads the command line, program name included: true for uninstall mode, false for install mode.
// Throws utility::failure("Unsupported setup arguments.") for anything but no argument or "--uninstall".
bool uninstall_mode_from(int argc, const char* const* argv);

// Opens this run's log file under <data>/Norla/logs and turns the log on. Every failure leaves
// logging off, silently: a link on the way, or anything but a plain file under the name. The file is close-on-exec, so started programs do not inherit it.
void open_log_file();

// Holds the abstract socket "lol.farwhist.setup.<uid>" for as long as it lives, so one user runs one
// setup at a time. Throws utility::failure("Norla Setup is already open.") when another holds it.
class instance_guard
{
public:
    instance_guard();
    instance_guard(const instance_guard&) = delete;
    instance_guard& operator=(const instance_guard&) = delete;

private:
    utility::unique_fd socket_;
};
