/*
 * Checks a folder's path, and every path below it, against LONGEST_PATH_LENGTH before anything
 * there is touched.
 */
#include "path_limits.h"

#include <system_error>

#include "install_failure.h"
#include "platform.h"

namespace fs = std::filesystem;

bool passes_path_limit(const fs::path& path, size_t growth) {
    return path.native().size() + growth > LONGEST_PATH_LENGTH;
}

void refuse_paths_too_long_below(const std::string& folder, size_t growth, const std::string& what_then) {
    const auto refuse_too_long = [&](const fs::path& path) {
        if (passes_path_limit(path, growth)) throw path_too_long(path_to_utf8(path) + what_then);
    };
    const fs::path root = narrow_to_path(folder);
    refuse_too_long(root);
    // Each entry is checked before the iterator goes into it.
    std::error_code error;
    // A listing error ends the walk without throwing, so a missing or unreadable folder passes
    // once its own path fits.
    for (fs::recursive_directory_iterator entry(root, error), end; !error && entry != end; entry.increment(error)) {
        refuse_too_long(entry->path());
    }
}
