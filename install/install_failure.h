// Why an installation failed, in the words that the status line shows after
// "Installation of <product> <version> failed: ".
#pragma once

#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

// A failure whose words are already the reason.
class InstallFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

#include <cstdint>

extern const char NO_SPACE_REASON[];
// The program was closed while it installed.
extern const char STOPPED_REASON[];

// The installation's folders would not fit the longest path below the
// destination folder.
extern const char DESTINATION_TOO_LONG_REASON[];

// Paths in these reasons are converted for drawing; names are given in
// UTF-8 (the names of zip entries, or converted by the caller).
InstallFailure file_in_use(const std::filesystem::path& path);
InstallFailure name_not_allowed(const std::string& name);
InstallFailure damaged_package(const std::string& zip_path);
InstallFailure entry_outside_its_folders(const std::string& zip_path, const std::string& name);
// "<needed> of free space needed, <available> free", in readable units.
InstallFailure not_enough_space(uint64_t needed, uint64_t available);
// "the path of <subject> is longer than <longest path> characters".
InstallFailure path_too_long(const std::string& subject);

// A failure of the file system while path was written or created: no
// space, a name that the file system refuses, or its own message.
InstallFailure file_system_failure(const std::error_code& error, const std::filesystem::path& path,
                                   const std::string& name);

// The reason of any failure: an InstallFailure's own words, no space for a
// full disk, otherwise the error's message.
std::string failure_reason(const std::exception& error);
