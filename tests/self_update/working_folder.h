// The update works relative to the working folder: each test moves into a
// fresh temporary folder of its own and back out again.
#pragma once

#include <filesystem>

#include "temp_folder.h"

class ScopedWorkingFolder {
public:
    ScopedWorkingFolder();
    ~ScopedWorkingFolder();
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

    const std::filesystem::path& path() const { return folder_.path(); }

private:
    TempFolder folder_;
    std::filesystem::path previous_;
};
