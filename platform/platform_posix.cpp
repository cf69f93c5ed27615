/*
 * Supplies the POSIX side of the platform functions. Narrow text is taken as UTF-8 bytes: paths
 * pass between std::filesystem::path and std::string unchanged, and wide text is decoded and
 * encoded with each invalid byte mapped to a reserved code point and back, so a path survives the
 * round trip. Programs are started with posix_spawn and polled or reaped with waitpid; file marks
 * are flock advisory locks. The two hooks stay null unless set.
 */
#include "platform.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <locale.h>
#include <pwd.h>
#include <spawn.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

const char VST3_FOLDER_NAME[] = ".vst3";
const size_t LONGEST_PATH_LENGTH = PATH_MAX - 1;
void (*before_program_end_is_read)(const StartedProgram& program) = nullptr;
bool (*narrow_conversion_fails)(const std::filesystem::path& path) = nullptr;

namespace {

// Bytes that are not valid UTF-8 travel as U+DC80..U+DCFF, so that a path
// decoded here and encoded again by wide_to_narrow comes back byte for byte.
constexpr wchar_t ESCAPED_BYTE_BASE = 0xDC00;

// Answers 0 for a byte that cannot start a sequence: continuation bytes 0x80-0xBF, 0xC0 and 0xC1
// (only overlong forms), and 0xF5 upward (beyond U+10FFFF).
int utf8_sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Decodes one UTF-8 sequence at text[i]; 0 when it is not a valid one.
wchar_t decode_utf8_at(const std::string& text, size_t i, int length) {
    if (length == 1) return static_cast<unsigned char>(text[i]);
    if (i + length > text.size()) return 0;
    static const unsigned char LEAD_MASKS[] = {0, 0, 0x1F, 0x0F, 0x07};
    // Example: for "\xC3\xA9" the lead gives 0x03 and the next byte 0x29, so the code is (0x03 <<
    // 6) | 0x29 = 0xE9.
    char32_t code = static_cast<unsigned char>(text[i]) & LEAD_MASKS[length];
    for (int k = 1; k < length; ++k) {
        unsigned char c = static_cast<unsigned char>(text[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        code = (code << 6) | (c & 0x3F);
    }
    static const char32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
    // Overlong forms fail here, e.g. E0 80 80 decodes to 0, below 0x800; surrogates fail next, so
    // no decoded character can be taken for an escaped byte.
    if (code < SMALLEST[length] || code > 0x10FFFF) return 0;
    if (code >= 0xD800 && code <= 0xDFFF) return 0;
    return static_cast<wchar_t>(code);
}

std::wstring narrow_to_wide(const std::string& text) {
    std::wstring wide;
    for (size_t i = 0; i < text.size();) {
        int length = utf8_sequence_length(static_cast<unsigned char>(text[i]));
        wchar_t code = length ? decode_utf8_at(text, i, length) : 0;
        // A literal NUL byte also decodes to 0; this check keeps it as a NUL character. ASCII
        // always decodes, so only bytes from 0x80 up are escaped, into U+DC80..U+DCFF; e.g. a lone
        // "\xFF" becomes U+DCFF.
        if (code == 0 && text[i] != '\0') {
            wide += static_cast<wchar_t>(ESCAPED_BYTE_BASE + static_cast<unsigned char>(text[i]));
            ++i;
            continue;
        }
        wide += code;
        i += length;
    }
    return wide;
}

void append_utf8(char32_t code, std::string& out) {
    // Tested before the surrogate branch, so an escaped byte is written back as itself; surrogates
    // outside this range, such as U+DC00..U+DC7F, still become "?".
    if (code >= ESCAPED_BYTE_BASE + 0x80 && code <= ESCAPED_BYTE_BASE + 0xFF) {
        out += static_cast<char>(code - ESCAPED_BYTE_BASE);
    } else if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code >= 0xD800 && code <= 0xDFFF) {
        out += '?';  // a lone surrogate has no UTF-8 form
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code <= 0x10FFFF) {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += '?';
    }
}

std::string home_folder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "";
}

std::string strip_trailing_separators(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The XDG_DOWNLOAD_DIR line of user-dirs.dirs: "$HOME/..." or an absolute path.
std::string xdg_download_dir(const std::string& home) {
    const char* config_home = std::getenv("XDG_CONFIG_HOME");
    std::string config = (config_home && *config_home) ? config_home : home + "/.config";
    std::ifstream file(config + "/user-dirs.dirs");
    const std::string key = "XDG_DOWNLOAD_DIR=";
    for (std::string line; std::getline(file, line);) {
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
        std::string value = line.substr(start + key.size());
        // Example: XDG_DOWNLOAD_DIR="$HOME/Dl" yields the home folder plus "/Dl"; an unquoted or
        // relative value skips the line, a missing file yields nothing, and the first usable line
        // wins.
        if (value.size() < 2 || value.front() != '"') continue;
        size_t close = value.find('"', 1);
        if (close == std::string::npos) continue;
        value = value.substr(1, close - 1);
        if (value.rfind("$HOME", 0) == 0) return home + value.substr(5);
        if (!value.empty() && value.front() == '/') return value;
    }
    return "";
}

}  // namespace

std::wstring common_files_folder_wide() {
    return narrow_to_wide(home_folder());
}

std::wstring downloads_folder_wide() {
    std::string home = home_folder();
    if (home.empty()) return L"";
    std::string folder = xdg_download_dir(home);
    if (folder.empty()) folder = home + "/Downloads";
    folder = strip_trailing_separators(folder);
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return narrow_to_wide(folder);
}

int wide_to_narrow(const wchar_t* text, int count, char* out, int out_size) {
    if (count < 0) return 0;
    std::string narrow;
    for (int i = 0; i < count; ++i) append_utf8(static_cast<char32_t>(text[i]), narrow);
    int needed = static_cast<int>(narrow.size());
    if (out_size == 0) return needed;
    // The whole text is converted before the size check, so a buffer too small gets nothing
    // written, and no NUL is added beyond count.
    if (out_size < needed) return 0;
    narrow.copy(out, narrow.size());
    return needed;
}

std::string executable_path() {
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return "";
        // readlink neither ends its result with a NUL nor reports truncation; a result that fills
        // the buffer may be cut, so the buffer doubles (256, 512, ...) and the read repeats.
        if (static_cast<size_t>(length) < buffer.size()) return std::string(buffer.data(), length);
        buffer.resize(buffer.size() * 2);
    }
}

bool start_program(const std::string& path, StartedProgram& program) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return false;
    // Adds the execute bits to the existing mode; a failure here is ignored and left for
    // posix_spawn to report.
    chmod(path.c_str(), status.st_mode | S_IXUSR | S_IXGRP | S_IXOTH);
    pid_t child = 0;
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    // posix_spawn returns an error number instead of setting errno, so any nonzero result fails;
    // the path is also the program's argv[0].
    if (posix_spawn(&child, path.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
    program.id = child;
    return true;
}

bool program_has_ended(StartedProgram& program) {
    // The hook runs before the id check, so it sees every call, also one for a program already
    // taken.
    if (before_program_end_is_read) before_program_end_is_read(program);
    if (program.id <= 0) return true;
    int status = 0;
    pid_t result = 0;
    do {
        result = waitpid(static_cast<pid_t>(program.id), &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    // 0 means still running; any other result, the child's id or an error such as no child, counts
    // as the end and clears the id so it is not waited on again.
    if (result == 0) return false;
    program.id = 0;
    return true;
}

void stop_program(StartedProgram& program) {
    if (program.id <= 0) return;
    const pid_t child = static_cast<pid_t>(program.id);
    // SIGKILL cannot be caught, and the blocking waitpid then reaps the child so no zombie
    // remains.
    kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    program.id = 0;
}

std::vector<std::string> root_folders() {
    std::vector<std::string> roots = {"/"};
    std::string home = strip_trailing_separators(home_folder());
    if (!home.empty() && home != "/") roots.push_back(home + "/");
    return roots;
}

bool path_to_narrow(const std::filesystem::path& path, std::string& narrow) {
    if (narrow_conversion_fails && narrow_conversion_fails(path)) return false;
    narrow = path.native();
    return true;
}

std::filesystem::path narrow_to_path(const std::string& narrow) {
    return std::filesystem::path(narrow);
}

std::filesystem::path utf8_to_path(const std::string& utf8) {
    return std::filesystem::path(utf8);
}

std::string file_name_key(const std::filesystem::path& name) {
    return name.native();
}

std::FILE* open_file(const std::filesystem::path& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

unsigned narrow_code_page() {
    return 0;
}

std::string narrow_to_utf8(const std::string& narrow) {
    return narrow;
}

std::string path_to_utf8(const std::filesystem::path& path) {
    return path.native();
}

std::string mixed_text_to_utf8(const std::string& text) {
    return text;
}

bool create_private_file(const std::filesystem::path& path) {
    if (unlink(path.c_str()) != 0 && errno != ENOENT) return false;
    // O_EXCL fails if another file took the name between unlink and open; the umask can only
    // remove bits from 0600.
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (file < 0) return false;
    close(file);
    return true;
}

bool make_file_private(const std::filesystem::path& path) {
    return chmod(path.c_str(), S_IRUSR | S_IWUSR) == 0;
}

// An advisory lock: it ends with the process, whatever ends it.
void hold_open_file(std::FILE* file) {
    flock(fileno(file), LOCK_EX | LOCK_NB);
}

bool file_held_open(const std::filesystem::path& path) {
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return false;
    // flock locks belong to an open file description, so this new descriptor conflicts with an
    // exclusive lock held through any other, even in this process; the shared lock taken here ends
    // with close.
    const bool held = flock(file, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(file);
    return held;
}

void with_narrow_text_conversions(const std::function<void()>& work) {
    // Made once per process; uselocale changes only this thread, and Restore puts the previous
    // locale back even when work throws.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (!utf8) {
        work();
        return;
    }
    struct Restore {
        locale_t previous;
        ~Restore() { uselocale(previous); }
    } restore{uselocale(utf8)};
    work();
}

unsigned usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) {
        return static_cast<unsigned>(CPU_COUNT(&set));
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

VolumeSpace volume_space(const std::string& folder) {
    struct statvfs status {};
    if (statvfs(folder.c_str(), &status) != 0) {
        throw std::filesystem::filesystem_error("statvfs", folder, std::error_code(errno, std::generic_category()));
    }
    // f_bavail counts blocks free to unprivileged users; e.g. 1000 of them at 4096 bytes answer
    // 4,096,000.
    return {static_cast<uint64_t>(status.f_bavail) * status.f_frsize, status.f_frsize};
}

bool flush_to_disk(std::FILE* file) {
    // fflush moves the stdio buffer to the kernel, fsync the kernel's to the disk; either failing
    // answers false.
    return std::fflush(file) == 0 && fsync(fileno(file)) == 0;
}

std::filesystem::path find_file_in_use(const std::filesystem::path&) {
    return {};
}

// The last argument 0 leaves a TZ that is already set as it stands.
void cache_time_zone() {
    // The same zone that an unset TZ means; only the re-check goes.
    setenv("TZ", ":/etc/localtime", 0);
}
