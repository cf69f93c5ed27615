/*
 * Enters a fresh temporary folder for the object's lifetime and returns to the previous working
 * folder afterwards.
 */
#include "working_folder.h"

ScopedWorkingFolder::ScopedWorkingFolder() : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder_.path());
}

ScopedWorkingFolder::~ScopedWorkingFolder() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
}
