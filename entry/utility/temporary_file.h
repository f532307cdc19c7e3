// The download beside the launcher, kept by descriptor from its creation to its rename or removal.
// Unlike temp_file_guard, which goes by path, it is made in a folder held open by descriptor and
// removed from that folder, so a folder path swapped for something else meanwhile (a link of the
// user's, another folder) can neither hide the file from its checks nor keep it from its clean-up.
#pragma once

#include "utility/file_io.h"

#include <filesystem>

namespace utility
{
    class temporary_file
    {
    public:
        // `path` names the file through the checked folder path, for the link checks and the rename;
        // it is made as the path's last component in `folder`, a descriptor of that same folder that
        // the caller keeps open for this object's life.
        temporary_file(int folder, std::filesystem::path path) : folder_(folder), path_(std::move(path)) {}
        // Removes the file from its folder unless dismissed: only the file that was made through this
        // object, and only while its name still leads to it.
        ~temporary_file();
        temporary_file(const temporary_file&) = delete;
        temporary_file& operator=(const temporary_file&) = delete;

        int folder() const { return folder_; }
        std::filesystem::path name() const { return path_.filename(); }
        const std::filesystem::path& path() const { return path_; }
        // The descriptor the file was made and written through; -1 until one is adopted.
        int descriptor() const { return file_.get(); }
        void adopt(unique_fd file) { file_ = std::move(file); }
        // After the rename: the file is the target now.
        void dismiss() { dismissed_ = true; }

    private:
        int folder_;
        std::filesystem::path path_;
        unique_fd file_;
        bool dismissed_ = false;
    };
}
