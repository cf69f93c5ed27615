// The one place that knows which operating system runs the program.
// Every other file takes paths, folders and process start from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#ifdef _WIN32
constexpr char PATH_SEPARATOR = '\\';
#else
constexpr char PATH_SEPARATOR = '/';
#endif

// The longest path, in characters, that the program's file functions take:
// MAX_PATH less its NUL on Windows, where the ANSI calls (and the wide ones
// without a long-path prefix) end; PATH_MAX less its NUL elsewhere.
extern const size_t LONGEST_PATH_LENGTH;

// Name of the VST3 folder inside common_files_folder_wide().
extern const char VST3_FOLDER_NAME[];

// The folder under which hosts look for shared VST3 plug-ins:
// Windows' Common Files folder (created when missing), or the home folder.
std::wstring common_files_folder_wide();

// The user's Downloads folder without a trailing separator; empty when the
// system cannot tell. On Linux it is created when missing.
std::wstring downloads_folder_wide();

// Converts count wide characters to narrow text in the system's narrow code
// page, like WideCharToMultiByte: with out_size 0 it answers the bytes needed,
// otherwise the bytes written; 0 on failure. count may include a NUL.
int wide_to_narrow(const wchar_t* text, int count, char* out, int out_size);

// Full path of the running program file, in narrow text.
std::string executable_path();

// A program that start_program started: its process id here, its process
// handle on Windows; 0 once its end has been taken.
struct StartedProgram {
    std::intptr_t id = 0;
};

// Starts the program at path (made executable first where that matters),
// without waiting for it. False when it could not be started.
bool start_program(const std::string& path, StartedProgram& program);

// Without waiting: true once the program has ended, and then program names
// it no more; true as well when program names none.
bool program_has_ended(StartedProgram& program);

// When set, program_has_ended calls it with the program before asking the
// system: the program can then be made to end at the very moment its end is
// read, a moment that the system alone leaves to chance.
extern void (*before_program_end_is_read)(const StartedProgram& program);

// Ends the program and waits for its end, so that its files are free again.
void stop_program(StartedProgram& program);

// The starting points that the folder picker offers: the fixed and removable
// drives on Windows; the root folder and the home folder elsewhere.
std::vector<std::string> root_folders();

// A path as narrow text; false when it holds a character that the narrow
// code page cannot represent (no best-fit replacement is made).
bool path_to_narrow(const std::filesystem::path& path, std::string& narrow);

// When set, path_to_narrow fails for every path for which it answers true, as
// a code page fails for characters that it lacks; where the narrow text is
// UTF-8 no path would fail otherwise.
extern bool (*narrow_conversion_fails)(const std::filesystem::path& path);

// Narrow text as a path.
std::filesystem::path narrow_to_path(const std::string& narrow);

// UTF-8 text as a path, also where narrow text cannot hold it: decoded on
// Windows (a malformed sequence becomes U+FFFD); elsewhere, where narrow
// text is UTF-8, its bytes as they are.
std::filesystem::path utf8_to_path(const std::string& utf8);

// One name of a path as the file system compares names: names with the
// same key open the same file. On Windows without letter case and without
// the trailing dots and spaces that it drops; elsewhere the name itself.
std::filesystem::path::string_type file_name_key(const std::filesystem::path& name);

// std::fopen for a path that narrow text need not be able to hold.
std::FILE* open_file(const std::filesystem::path& path, const char* mode);

// The code page of narrow text, for a library that decodes file names to
// Unicode itself: Windows' ANSI code page (e.g. 1252). 0 elsewhere, where
// file names are bytes that the file system takes as they are.
unsigned narrow_code_page();

// Narrow text from the system (a path, a file name, a system message) as
// the UTF-8 that the GUI draws; for drawing only, never to be stored or
// used as a path. The same text where the narrow code page is UTF-8.
std::string narrow_to_utf8(const std::string& narrow);

// A path as the UTF-8 that the GUI draws, also where the narrow code page
// cannot hold it; for drawing only. The path's bytes unchanged on Linux.
std::string path_to_utf8(const std::filesystem::path& path);

// Text that joins UTF-8 (names from the server, the paths in the standard
// library's error texts) with narrow text from the system (its messages), as
// the UTF-8 that the GUI draws: each well-formed UTF-8 character of two or
// more bytes stays as it is, the bytes between them are read as narrow text.
// For drawing only. The same text where the narrow code page is UTF-8.
std::string mixed_text_to_utf8(const std::string& text);

// Makes an empty file at path that only the current user can open: on
// Windows a protected access list with that user alone, elsewhere mode 0600.
// A file of that name is replaced, since an existing file keeps its own
// access list. False when the file cannot be made so.
bool create_private_file(const std::filesystem::path& path);

// Gives an existing file the access of create_private_file, its content
// untouched: for a file that an earlier build wrote with the folder's
// access. False when it cannot.
bool make_file_private(const std::filesystem::path& path);

// Runs work on this thread with the C library's character conversions in
// the narrow text's encoding, whatever locale the environment chose, so
// that a library converting names to "the current locale" keeps them as
// they are (UTF-8 here; on Windows the code page is already the narrow one).
void with_narrow_text_conversions(const std::function<void()>& work);

// The cores that this process may run on (its affinity), at least 1.
unsigned usable_cores();

struct VolumeSpace {
    uint64_t available = 0;   // bytes free to this user
    uint64_t block_size = 0;  // the smallest room a file takes, in bytes
};

// The space of the file system that holds folder; throws
// std::filesystem::filesystem_error when it cannot be queried.
VolumeSpace volume_space(const std::string& folder);

// Writes what the file's buffers hold through to the disk, so that it
// survives a crash of the system as well as of the program.
bool flush_to_disk(std::FILE* file);

// Marks a file that this run writes as its own while it stays open, so
// that another running copy of the program tells it from one that a stopped
// run left behind. On Windows an open file needs no mark.
void hold_open_file(std::FILE* file);

// True while a running program holds the file open: marked by
// hold_open_file, or on Windows open at all.
bool file_held_open(const std::filesystem::path& path);

// A file below folder (or folder itself, when it is a file) that another
// program holds open so that it cannot be moved or removed; empty when
// there is none, and always where the system lets open files be moved.
std::filesystem::path find_file_in_use(const std::filesystem::path& folder);

// Call first thing in main, before any thread starts. Lets the C library
// read the local time zone once instead of on every time conversion: glibc
// looks for changes of /etc/localtime on each mktime while TZ is unset, and
// the zip reader converts the time of every entry it reads. Nothing to do
// on Windows.
void cache_time_zone();
