// Putting files in place safely: link checks, temporary files beside the target, one rename.
#pragma once

#include "utility/file_io.h"

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace utility
{
    // Makes the path absolute and lexically normal, refuses it when it or any parent is a symbolic
    // link not owned by root, and returns the checked path: callers use this path, never the raw one,
    // so "/a/link/../b" cannot be checked as "/a/b" and then written through the link.
    std::filesystem::path checked_path(const std::filesystem::path& path);
    void reject_links(std::filesystem::path path);

    // Throws unless the folder may hold an installation: no NUL, absolute, not "/", no links, not a
    // file, no line break or percent sign, a name the installation record can hold, and neither it
    // nor a folder above it can be changed by another user.
    void check_install_folder(const std::filesystem::path& folder);
    // The first four of those, for removing an installation: the launcher is taken away from a
    // folder that others could change as well, and from one an earlier setup let hold a line break.
    // Returns the checked, normalised folder.
    std::filesystem::path check_uninstall_folder(const std::filesystem::path& folder);

    // Link checks on both, then one rename of the temporary file onto the target.
    void move_into_place(const std::filesystem::path& temporary, const std::filesystem::path& target);

    // Replaces the target with exactly these bytes and this mode; error_text is thrown when the
    // temporary file cannot be written or given its mode.
    void write_file_atomically(const std::filesystem::path& target, const std::string& content, int mode,
                               const char* error_text);

    // Removes the held temporary file on destruction unless dismissed.
    class temp_file_guard
    {
    public:
        explicit temp_file_guard(std::filesystem::path path) : path_(std::move(path)) {}
        ~temp_file_guard();
        temp_file_guard(const temp_file_guard&) = delete;
        temp_file_guard& operator=(const temp_file_guard&) = delete;

        void dismiss() { path_.clear(); }
        const std::filesystem::path& path() const { return path_; }

    private:
        std::filesystem::path path_;
    };

    // folder / ("." + purpose + "-" + random token + ".tmp"): a temporary file's name beside its target.
    std::filesystem::path temporary_beside(const std::filesystem::path& folder, std::string_view purpose);

    // The folder as the link check accepts it (a link of root's followed), held by descriptor (O_PATH):
    // what is made or removed through it stays in this folder whatever its path leads to later.
    // Throws the link sentence for a link of another user's; an empty descriptor when the folder
    // cannot be resolved or opened.
    unique_fd open_folder(const std::filesystem::path& folder);

    // Removes what a killed run left: this user's regular files in the folder named as
    // temporary_beside names them for one of the purposes. The folder is the one open_folder
    // resolves (behind a link of root's too, never behind another user's); nothing else is touched
    // (no link, no folder, no other name). Errors are ignored.
    void remove_stale_temporaries(const std::filesystem::path& folder,
                                  std::initializer_list<std::string_view> purposes);

    // 32 random bytes as 43 characters of unpadded base64url.
    std::string random_token();
    std::string base64url(const unsigned char* data, std::uint32_t length);
    // One character of the unpadded base64url alphabet (A-Z, a-z, 0-9, "-", "_").
    bool is_base64url_character(char c);
}
