// A small file system of its own (tmpfs) mounted on a temporary folder, for
// the tests that must see a disk fill up: as root, which the tests run as,
// no permission bit makes a write fail.
#pragma once

#include <cstdint>
#include <string>

#include "temp_folder.h"

class SmallFileSystem {
public:
    explicit SmallFileSystem(uint64_t bytes);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    // Empty once mounted; otherwise why it could not be.
    const std::string& failure() const { return failure_; }
    // The mount point, ending with "/".
    std::string folder() const { return folder_.folder(); }

private:
    TempFolder folder_;
    std::string failure_;
};
