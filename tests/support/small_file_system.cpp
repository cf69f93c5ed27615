/*
 * Mounts a size-limited tmpfs on a temporary folder, keeping the error text when the mount fails.
 */
#include "small_file_system.h"

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

SmallFileSystem::SmallFileSystem(uint64_t bytes) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (mount("vornel-test", folder_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        failure_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
    }
}

SmallFileSystem::~SmallFileSystem() {
    // Unmounted only if mounted; the lazy detach lets it go even while files are still open.
    if (failure_.empty()) umount2(folder_.path().c_str(), MNT_DETACH);
}
