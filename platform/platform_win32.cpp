/*
 * Windows side of the platform layer: converts between wide paths and narrow (ANSI code page) or
 * UTF-8 text, starts, polls and stops a child program, finds system folders and drives, gives
 * files current-user-only permissions, probes whether files are held open, and reports cores and
 * volume space. A started program's process handle lives in StartedProgram::id. start_program
 * fills it, and program_has_ended (once the program has ended) or stop_program closes it and sets
 * id back to 0. After that, both treat the program as gone. Two function pointers, null unless
 * set, let a caller run code just before a program's end is read, or make narrow path conversion
 * fail on chosen paths.
 */
#include "platform.h"

#include <windows.h>
#include <io.h>
#include <knownfolders.h>
#include <sddl.h>
#include <shlobj.h>
#include <bitset>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

const char VST3_FOLDER_NAME[] = "VST3";
// MAX_PATH counts the terminating null, so the longest path text is one character shorter: 259 for
// the usual 260.
const size_t LONGEST_PATH_LENGTH = MAX_PATH - 1;
// Called first thing in program_has_ended, even when id is already 0, before the handle is looked
// at; null means no call.
void (*before_program_end_is_read)(const StartedProgram& program) = nullptr;
// Checked before any conversion in path_to_narrow; returning true makes that call fail and leaves
// narrow as it was.
bool (*narrow_conversion_fails)(const std::filesystem::path& path) = nullptr;

namespace {

// Deleter for memory that the SID-string and security-descriptor conversions allocate and that
// must be released with LocalFree.
struct LocalMemoryFree {
    void operator()(void* memory) const { LocalFree(memory); }
};

// Length of the well-formed UTF-8 character of two or more bytes that
// begins at text[at]; 0 when none does.
size_t utf8_character_length(const std::string& text, size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // Lead-byte classes: 0xF0 and up starts four bytes, 0xE0 and up three, 0xC2 and up two. ASCII,
    // continuation bytes (0x80–0xBF) and the overlong leads 0xC0/0xC1 give 0. For example, 0xC3
    // 0xA9 gives 2.
    const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    // A sequence cut off by the end of the text is not a character.
    if (length == 0 || at + length > text.size()) return 0;
    // With MB_ERR_INVALID_CHARS the count is 0 when the bytes are not valid UTF-8, such as a lead
    // not followed by continuation bytes or a lead of 0xF5 and up. A positive count confirms the
    // whole sequence.
    const int count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data() + at, static_cast<int>(length),
                                          nullptr, 0);
    return count > 0 ? length : 0;
}

// Text in the code page as a path; what the code page cannot read becomes
// the replacement character.
std::filesystem::path decoded_path(const std::string& text, UINT code_page) {
    // The conversion call fails on zero length, so empty text maps straight to an empty path.
    if (text.empty()) return {};
    const int count = static_cast<int>(text.size());
    // First call with a null buffer only measures. The count given excludes any terminator, so the
    // wide result holds no trailing null.
    const int size = MultiByteToWideChar(code_page, 0, text.c_str(), count, nullptr, 0);
    // A failed measurement gives size 0, and the result is then an empty path.
    std::wstring wide(static_cast<size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0) MultiByteToWideChar(code_page, 0, text.c_str(), count, wide.data(), size);
    return std::filesystem::path(wide);
}

// The current user's security identifier as text ("S-1-5-21-..."); empty
// when the process token cannot tell.
std::wstring current_user_sid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return L"";
    DWORD size = 0;
    // This call only reports the needed size in size; it fails because no buffer is given.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    // known is true only when a size was reported and the second call filled the buffer.
    const bool known = size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    // The token is closed on every path after it was opened, before the SID is converted.
    CloseHandle(token);
    if (!known) return L"";
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) return L"";
    // Frees the allocated string when the function leaves, after the return value has already
    // copied it into a wstring.
    const std::unique_ptr<wchar_t, LocalMemoryFree> owned(text);
    return text;
}

// Full access for the current user alone; protected, so that nothing is
// inherited from the folder.
std::unique_ptr<void, LocalMemoryFree> current_user_only_descriptor() {
    const std::wstring sid = current_user_sid();
    if (sid.empty()) return nullptr;
    // SDDL: D: is the DACL, P marks it protected, and the one ACE allows (A) file-all access (FA)
    // to the SID. For example, SID S-1-5-21-1-2-3-1001 gives D:P(A;;FA;;;S-1-5-21-1-2-3-1001).
    const std::wstring descriptor_text = L"D:P(A;;FA;;;" + sid + L")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(descriptor_text.c_str(), SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
        return nullptr;
    }
    return std::unique_ptr<void, LocalMemoryFree>(descriptor);
}

}  // namespace

// Common Program Files folder, created when missing because of CSIDL_FLAG_CREATE; empty text on
// failure.
std::wstring common_files_folder_wide() {
    wchar_t buffer[MAX_PATH] = {};
    // On failure the buffer's content is not promised.
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES_COMMON | CSIDL_FLAG_CREATE, nullptr,
                                SHGFP_TYPE_CURRENT, buffer))) {
        return L"";
    }
    return buffer;
}

std::wstring downloads_folder_wide() {
    PWSTR path = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &path))) folder = path;
    // Freed on success and failure alike; CoTaskMemFree does nothing for null.
    CoTaskMemFree(path);
    return folder;
}

// Converts to the ANSI code page with the call's own rules: out_size 0 returns the needed size,
// count -1 includes the terminator, and 0 means failure.
int wide_to_narrow(const wchar_t* text, int count, char* out, int out_size) {
    return WideCharToMultiByte(CP_ACP, 0, text, count, out, out_size, nullptr, nullptr);
}

std::string executable_path() {
    // A path longer than MAX_PATH is truncated by the call; grow until it fits.
    std::vector<char> buffer(MAX_PATH);
    for (;;) {
        DWORD length = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return "";
        // A length equal to the buffer size means the name was truncated to fit, so only a shorter
        // result is complete.
        if (length < buffer.size()) return std::string(buffer.data(), length);
        // Sizes go 260, 520, … 33280. If even 33280 truncates, the function gives up with empty
        // text, since that is beyond the 32767-character limit of Windows paths.
        if (buffer.size() >= 32768) return "";
        buffer.resize(buffer.size() * 2);
    }
}

bool start_program(const std::string& path, StartedProgram& program) {
    // CreateProcess rather than WinExec: the old program needs the process
    // handle to see whether the new one ends while it starts.
    std::vector<char> command_line;
    // The quotes keep a path with spaces as one first argument in the command line.
    const std::string quoted = "\"" + path + "\"";
    // CreateProcess takes a writable command-line buffer, hence a vector rather than
    // quoted.c_str().
    command_line.assign(quoted.begin(), quoted.end());
    command_line.push_back('\0');
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOW;
    PROCESS_INFORMATION process = {};
    // No handles are inherited and no creation flags are set. The child gets this process's
    // environment and current folder.
    if (!CreateProcessA(path.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return false;
    }
    // Only the process handle is kept; closing the thread handle does not affect the thread.
    CloseHandle(process.hThread);
    // The caller now owns the handle through id until program_has_ended or stop_program closes it.
    program.id = reinterpret_cast<std::intptr_t>(process.hProcess);
    return true;
}

bool program_has_ended(StartedProgram& program) {
    if (before_program_end_is_read) before_program_end_is_read(program);
    // id 0 means nothing was started or the handle was already closed.
    if (program.id == 0) return true;
    HANDLE process = reinterpret_cast<HANDLE>(program.id);
    // A handle that cannot be waited on counts as ended: the caller then
    // stops relying on that program.
    if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) return false;
    CloseHandle(process);
    // Zeroing id makes later calls stop at the id check instead of using a closed handle.
    program.id = 0;
    return true;
}

void stop_program(StartedProgram& program) {
    if (program.id == 0) return;
    HANDLE process = reinterpret_cast<HANDLE>(program.id);
    // The program ends with exit code 1.
    TerminateProcess(process, 1);
    // Termination is asynchronous: the program file stays in use until the
    // process object is signalled.
    constexpr DWORD END_WAIT_MILLISECONDS = 10000;
    // The wait result is not checked: after 10 s the handle is closed and id cleared whether or
    // not the process has ended.
    WaitForSingleObject(process, END_WAIT_MILLISECONDS);
    CloseHandle(process);
    program.id = 0;
}

std::vector<std::string> root_folders() {
    std::vector<std::string> roots;
    char drives[256] = {};
    // The drives come back as null-separated strings ending in an empty one, e.g.
    // "C:\\\0D:\\\0\0". The length excludes the last null.
    DWORD length = GetLogicalDriveStringsA(sizeof(drives) - 1, drives);
    // A length of the buffer size or more is the size the call needs, so a list that does not fit
    // gives no roots.
    if (length == 0 || length >= sizeof(drives)) return roots;
    for (const char* drive = drives; *drive; drive += std::strlen(drive) + 1) {
        UINT type = GetDriveTypeA(drive);
        // Only fixed and removable drives are kept; network, optical and RAM drives are skipped.
        if (type == DRIVE_FIXED || type == DRIVE_REMOVABLE) roots.push_back(drive);
    }
    return roots;
}

bool path_to_narrow(const std::filesystem::path& path, std::string& narrow) {
    if (narrow_conversion_fails && narrow_conversion_fails(path)) return false;
    const std::wstring& wide = path.native();
    narrow.clear();
    // The call fails on zero length, so an empty path succeeds with empty text.
    if (wide.empty()) return true;
    // With UTF-8 as the code page every character fits, but the call refuses
    // the best-fit flag and the used-default report: it fails on invalid text instead.
    const bool utf8 = GetACP() == CP_UTF8;
    // In other code pages, WC_NO_BEST_FIT_CHARS stops look-alike substitutions and used_default
    // flags any character with no mapping. For example, a Cyrillic letter under code page 1252
    // makes the conversion return false instead of a path that names another file.
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL used_default = FALSE;
    BOOL* used_default_report = utf8 ? nullptr : &used_default;
    int count = static_cast<int>(wide.size());
    // First call measures; the second fills narrow with exactly size bytes.
    int size = WideCharToMultiByte(CP_ACP, flags, wide.c_str(), count, nullptr, 0, nullptr, used_default_report);
    if (size <= 0 || used_default) return false;
    narrow.assign(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, flags, wide.c_str(), count, narrow.data(), size, nullptr, used_default_report);
    return !used_default;
}

std::filesystem::path narrow_to_path(const std::string& narrow) {
    return decoded_path(narrow, CP_ACP);
}

std::filesystem::path utf8_to_path(const std::string& utf8) {
    return decoded_path(utf8, CP_UTF8);
}

std::wstring file_name_key(const std::filesystem::path& name) {
    std::wstring kept = name.native();
    // Trailing dots and spaces are dropped, as Windows does when it resolves a name, so
    // "Readme.txt. " keys as "README.TXT". A name made only of dots and spaces becomes empty,
    // because npos + 1 is 0.
    kept.erase(kept.find_last_not_of(L". ") + 1);
    if (kept.empty()) return kept;
    // The invariant locale's simple mapping, as the file system's own
    // table upper-cases names whatever the user's language.
    const int count = static_cast<int>(kept.size());
    std::wstring key(kept.size(), L'\0');
    // If the mapping fails or changes the length, the trimmed name with its case kept is the key.
    if (LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, kept.c_str(), count, key.data(), count) != count) return kept;
    return key;
}

std::FILE* open_file(const std::filesystem::path& path, const char* mode) {
    // Each byte of mode is widened on its own, which is exact for ASCII modes such as "rb".
    const std::wstring wide_mode(mode, mode + std::strlen(mode));
    // The wide open reaches paths that the ANSI code page cannot spell.
    return _wfopen(path.c_str(), wide_mode.c_str());
}

unsigned narrow_code_page() {
    // The ANSI code page number, e.g. 1252, or 65001 when UTF-8 is the code page.
    return GetACP();
}

std::string narrow_to_utf8(const std::string& narrow) {
    // Decodes through the ANSI code page, then encodes as UTF-8; unreadable bytes end up as
    // U+FFFD.
    return path_to_utf8(narrow_to_path(narrow));
}

std::string path_to_utf8(const std::filesystem::path& path) {
    // Without flags a lone surrogate, which a file name may hold, becomes U+FFFD.
    const std::wstring& wide = path.native();
    if (wide.empty()) return "";
    const int count = static_cast<int>(wide.size());
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), count, nullptr, 0, nullptr, nullptr);
    // A failed measurement gives empty text rather than an error.
    if (size <= 0) return "";
    std::string utf8(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), count, utf8.data(), size, nullptr, nullptr);
    return utf8;
}

// Bytes that begin a valid multi-byte UTF-8 character are copied as they are. Every other byte,
// ASCII included, collects in narrow and is decoded through the ANSI code page when the next UTF-8
// character comes or the text ends. Under code page 1252, the bytes 'A', 0xE9, 0xC3, 0xA9 work out
// like this: 0xE9 is no valid lead because 0xC3 is no continuation byte, so the run "A\xE9"
// becomes "Aé", and 0xC3 0xA9 is kept, giving "Aéé".
std::string mixed_text_to_utf8(const std::string& text) {
    std::string utf8;
    std::string narrow;
    for (size_t at = 0; at < text.size();) {
        const size_t length = utf8_character_length(text, at);
        if (length == 0) {
            narrow += text[at++];
            continue;
        }
        utf8 += narrow_to_utf8(narrow) + text.substr(at, length);
        narrow.clear();
        at += length;
    }
    return utf8 + narrow_to_utf8(narrow);
}

bool create_private_file(const std::filesystem::path& path) {
    // Any existing file is deleted first so that CREATE_NEW makes a fresh file that carries the
    // new descriptor. A missing file is not an error.
    if (!DeleteFileW(path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) return false;
    const std::unique_ptr<void, LocalMemoryFree> descriptor = current_user_only_descriptor();
    // No SID, or a descriptor that cannot be built, means no file is created.
    if (!descriptor) return false;
    SECURITY_ATTRIBUTES attributes = {};
    attributes.nLength = sizeof(attributes);
    attributes.lpSecurityDescriptor = descriptor.get();
    // The file is created empty and unshared, then closed at once. If a file appears between the
    // delete and this call, CREATE_NEW fails and the result is false.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

bool make_file_private(const std::filesystem::path& path) {
    const std::unique_ptr<void, LocalMemoryFree> descriptor = current_user_only_descriptor();
    // Replaces the DACL of an existing file. The protected flag stops ACEs inherited from the
    // parent folder from being added back.
    return descriptor &&
           SetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                            descriptor.get());
}

void hold_open_file(std::FILE*) {}

// No open is let in beside another while it shares nothing.
bool file_held_open(const std::filesystem::path& path) {
    // The probe handle is closed at once. A missing file or denied access gives another error and
    // counts as not held.
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    // GetLastError still belongs to CreateFileW here, because CloseHandle runs only when the open
    // succeeded, and then the first test is already false.
    return file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION;
}

void with_narrow_text_conversions(const std::function<void()>& work) {
    // No conversion set-up is needed on this platform; work just runs.
    work();
}

unsigned usable_cores() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        // Counts the processors the process may run on, e.g. mask 0b1011 gives 3.
        return static_cast<unsigned>(std::bitset<sizeof(DWORD_PTR) * 8>(process).count());
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    // Falls back to the system's processor count, and never returns less than 1.
    return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

VolumeSpace volume_space(const std::string& folder) {
    const std::wstring path = narrow_to_path(folder).native();
    // Throws filesystem_error naming the failed call and folder, with the error code read right
    // after that call.
    auto fail = [&folder](const char* what) {
        throw std::filesystem::filesystem_error(what, folder, std::error_code(GetLastError(), std::system_category()));
    };
    ULARGE_INTEGER available = {};
    // available is the free space this caller may use, which can be less than the volume's free
    // space.
    if (!GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr)) fail("GetDiskFreeSpaceExW");
    wchar_t root[MAX_PATH + 1] = {};
    // The root, such as "C:\\" or a mount folder, is what GetDiskFreeSpaceW needs for the cluster
    // geometry.
    if (!GetVolumePathNameW(path.c_str(), root, MAX_PATH)) fail("GetVolumePathNameW");
    DWORD sectors_per_cluster = 0;
    DWORD bytes_per_sector = 0;
    DWORD free_clusters = 0;
    DWORD clusters = 0;
    if (!GetDiskFreeSpaceW(root, &sectors_per_cluster, &bytes_per_sector, &free_clusters, &clusters)) {
        fail("GetDiskFreeSpaceW");
    }
    // Cluster size is sectors per cluster times bytes per sector, e.g. 8 × 512 = 4096.
    return {available.QuadPart, static_cast<uint64_t>(sectors_per_cluster) * bytes_per_sector};
}

bool flush_to_disk(std::FILE* file) {
    // fflush hands the C library's buffer to the system, and _commit then asks the system to write
    // it to disk. Both must succeed, and _commit is skipped if fflush fails.
    return std::fflush(file) == 0 && _commit(_fileno(file)) == 0;
}

namespace {

// Asks for the right to delete the file while letting every other handle
// be: only a handle that refuses deletion to others makes this fail.
bool held_by_another_program(const std::filesystem::path& file) {
    // No data access is requested. FILE_FLAG_BACKUP_SEMANTICS lets the same open work on a folder.
    HANDLE handle = CreateFileW(file.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return false;
    }
    const DWORD error = GetLastError();
    // Other errors, such as a missing file or denied access, count as not held.
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

}  // namespace

std::filesystem::path find_file_in_use(const std::filesystem::path& folder) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        // A path that is not a folder, or whose type cannot be read, is checked as a single file.
        return held_by_another_program(folder) ? folder : std::filesystem::path();
    }
    // Any error, from the walk or from reading an entry's type, ends the loop, and the result is
    // then empty unless a held file was found before. The first held regular file in walk order is
    // returned.
    for (std::filesystem::recursive_directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        if (entry->is_regular_file(error) && held_by_another_program(entry->path())) return entry->path();
    }
    return {};
}

void cache_time_zone() {}
