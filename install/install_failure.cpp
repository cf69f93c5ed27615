/*
 * Builds the reasons for a failed install as InstallFailure values, in words a user can read.
 * Fixed reasons are shared as constants, and the factory functions each compose one message from a
 * path, an entry name or sizes. file_system_failure sorts a system error code into no space, a
 * refused name, or the path followed by the system's own message. failure_reason gives the text of
 * any exception, keeping an InstallFailure's text as it is.
 */
#include "install_failure.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>

#include "platform.h"

const char NO_SPACE_REASON[] = "no space left on the disk";
const char STOPPED_REASON[] = "the installation was stopped";
const char DESTINATION_TOO_LONG_REASON[] = "the destination folder's path is too long to install into";

namespace {

bool means_no_space(const std::error_code& error) {
    // A full disk and a file too large for the system both reach the user as the same no-space
    // reason.
    return error == std::errc::no_space_on_device || error == std::errc::file_too_large;
}

// What a file system answers for a name that it cannot hold, or for a file
// and a folder of one name.
bool means_name_refused(const std::error_code& error) {
    return error == std::errc::filename_too_long || error == std::errc::invalid_argument ||
           error == std::errc::illegal_byte_sequence || error == std::errc::not_a_directory ||
           error == std::errc::is_a_directory || error == std::errc::file_exists ||
           error == std::errc::no_such_file_or_directory;
}

// A byte count, e.g. "1.5 GiB", rounded up or down so that what is needed
// never shows as less, nor the free space as more.
std::string size_text(uint64_t bytes, bool round_up) {
    const char* units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes);
    size_t unit = 0;
    // Divides until the value is under 1024 or the unit is TiB: 1572864 bytes becomes 1536 KiB,
    // then 1.5 MiB.
    while (value >= 1024 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    // The longest texts fit: UINT64_MAX in bytes is 26 characters, and its TiB value with one
    // decimal is shorter.
    char text[32];
    if (unit == 0) {
        // Values under 1 KiB are exact, so no rounding is needed.
        std::snprintf(text, sizeof text, "%" PRIu64 " bytes", bytes);
    } else {
        // Rounds to one decimal in the chosen direction: a value of 1.51 shows as 1.6 when rounded
        // up and 1.5 when rounded down.
        const double tenths = round_up ? std::ceil(value * 10) : std::floor(value * 10);
        std::snprintf(text, sizeof text, "%.1f %s", tenths / 10, units[unit]);
    }
    return text;
}

std::string package_name(const std::string& zip_path) {
    // Only the file name appears in messages, not the folder the package sits in.
    return narrow_to_path(zip_path).filename().u8string();
}

}  // namespace

InstallFailure file_in_use(const std::filesystem::path& path) {
    return InstallFailure("a file is in use: " + path_to_utf8(path));
}

InstallFailure name_not_allowed(const std::string& name) {
    return InstallFailure("the name is not allowed on this system: " + name);
}

InstallFailure damaged_package(const std::string& zip_path) {
    return InstallFailure("the package " + package_name(zip_path) + " is damaged");
}

InstallFailure entry_outside_its_folders(const std::string& zip_path, const std::string& name) {
    return InstallFailure("the package " + package_name(zip_path) + " places files outside its folders: " + name);
}

InstallFailure not_enough_space(uint64_t needed, uint64_t available) {
    return InstallFailure(size_text(needed, true) + " of free space needed, " + size_text(available, false) + " free");
}

InstallFailure path_too_long(const std::string& subject) {
    return InstallFailure("the path of " + subject + " is longer than " + std::to_string(LONGEST_PATH_LENGTH) +
                          " characters");
}

InstallFailure file_system_failure(const std::error_code& error, const std::filesystem::path& path,
                                   const std::string& name) {
    if (means_no_space(error)) return InstallFailure(NO_SPACE_REASON);
    if (means_name_refused(error)) return name_not_allowed(name);
    // Any other error gives the path and the system's message, converted to UTF-8.
    return InstallFailure(path_to_utf8(path) + ": " + narrow_to_utf8(error.message()));
}

std::string failure_reason(const std::exception& error) {
    if (dynamic_cast<const InstallFailure*>(&error)) return error.what();
    if (const auto* system = dynamic_cast<const std::system_error*>(&error); system && means_no_space(system->code())) {
        return NO_SPACE_REASON;
    }
    // Other exceptions' texts are converted from the narrow encoding.
    return narrow_to_utf8(error.what());
}
