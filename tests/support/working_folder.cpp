/*
 * Moves the process into a folder for the object's life and back out: the default constructor
 * first makes its own temporary folder, the other enters one given.
 */
#include "working_folder.h"

ScopedWorkingFolder::ScopedWorkingFolder() {
    own_folder_.emplace();
    folder_ = own_folder_->path();
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
}

ScopedWorkingFolder::ScopedWorkingFolder(const std::filesystem::path& folder)
    : folder_(folder), previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder_);
}

ScopedWorkingFolder::~ScopedWorkingFolder() {
    std::error_code ignored;
    // Errors are dropped here, because a throwing destructor would end the program.
    std::filesystem::current_path(previous_, ignored);
}
