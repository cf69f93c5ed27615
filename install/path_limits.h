// The longest path that the file functions take (LONGEST_PATH_LENGTH),
// checked before an installation or an uninstall touches anything: past it
// Windows' ANSI functions fail, and under Wine they even look at another
// folder, so that a removal may never end.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

// True when the path, longer by growth characters, would pass the longest
// path; counted as the system counts: in UTF-16 units on Windows, in bytes
// elsewhere.
bool passes_path_limit(const std::filesystem::path& path, size_t growth = 0);

// Throws InstallFailure (path_too_long) for the first file or folder at or
// below folder whose path, longer by growth characters, passes the longest
// path; the subject of its reason is that path followed by what_then. No
// folder whose path passes is listed. A folder that is missing or cannot be
// listed passes: whatever works on it meets and reports that itself.
void refuse_paths_too_long_below(const std::string& folder, size_t growth = 0, const std::string& what_then = "");
