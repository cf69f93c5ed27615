// Code that works relative to the working folder is tested from a folder of
// the test's own. The process moves there for the life of the object and
// back out again, also when the test fails with an exception.
#pragma once

#include <filesystem>
#include <optional>

#include "temp_folder.h"

class ScopedWorkingFolder {
public:
    // A fresh temporary folder, removed with the object.
    ScopedWorkingFolder();
    // A folder that exists already, left as it is.
    explicit ScopedWorkingFolder(const std::filesystem::path& folder);
    ~ScopedWorkingFolder();
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

    const std::filesystem::path& path() const { return folder_; }

private:
    // Declared first: removed only after the process has left it.
    std::optional<TempFolder> own_folder_;
    std::filesystem::path folder_;
    std::filesystem::path previous_;
};
