#include "extraction.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "install_failure.h"
#include "layout.h"
#include "path_limits.h"
#include "platform.h"
#include "string_functions.h"
#include "zip_archive.h"
#include "zip_directory.h"

namespace fs = std::filesystem;

namespace {

// Each reader's entries pass through this much memory whatever their size.
constexpr size_t COPY_BUFFER_SIZE = 256 << 10;
constexpr uint64_t READER_BYTES = 4 << 20;
// What the readers of one package may hold together, and what one holds
// besides its decoder and its copy of the directory: the copy buffer and
// the zip library's read and output buffers.
constexpr uint64_t READERS_MEMORY = 160 << 20;
constexpr uint64_t READER_BUFFERS_MEMORY = 1 << 20;
// What one entry of the directory costs a reader, besides its name: the
// zip library keeps a record of every entry, and the first reader a list.
constexpr uint64_t DIRECTORY_ENTRY_MEMORY = 512;
const std::string SEPARATOR(1, PATH_SEPARATOR);

const char TOO_MUCH_MEMORY[] = "the package needs more memory to be read than the program may use";

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;
// A name as the file system compares it.
using Key = fs::path::string_type;
const fs::path::value_type KEY_SEPARATOR = '/';

bool is_file_entry(const std::string& name) {
    return !name.empty() && !is_folder_entry(name);
}

bool starts_with_drive(const std::string& name) {
    return name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':';
}

// Stored names come from outside: refuse every name that could leave the
// target under either system's separator, or the working folder when the
// target is empty.
bool is_safe_name(const std::string& name) {
    if (name.empty()) return true;
    if (name.front() == '/' || name.front() == '\\' || starts_with_drive(name)) return false;
    std::string slashed = name;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    std::vector<std::string> parts;
    split_string(slashed, '/', parts);
    return std::find(parts.begin(), parts.end(), "..") == parts.end();
}

// The parts of a stored name that name something: doubled "/" and "."
// parts name nothing more.
std::vector<std::string> named_parts(const std::string& name) {
    std::vector<std::string> parts;
    split_string(name, '/', parts);
    parts.erase(std::remove(parts.begin(), parts.end(), "."), parts.end());
    return parts;
}

Key name_key(const std::string& part) {
    return file_name_key(utf8_to_path(part));
}

// The file or folder that an entry names, as the file system compares names
// (in letter case, say) and whatever doubled "/" or "." parts its name
// holds: two names of one file must never be written by two readers.
Key output_key(const std::string& name) {
    Key key;
    for (const std::string& part : named_parts(name)) key += KEY_SEPARATOR + name_key(part);
    return key;
}

// The folders that the extraction makes for an entry: those its path passes
// through, and its own for a folder entry; none for a name of one part.
void add_folder_keys(const std::string& name, std::set<Key>& folders) {
    const std::vector<std::string> parts = named_parts(name);
    if (parts.size() < 2) return;
    const size_t count = is_folder_entry(name) ? parts.size() : parts.size() - 1;
    Key key;
    for (size_t j = 0; j < count; ++j) {
        key += KEY_SEPARATOR + name_key(parts[j]);
        folders.insert(key);
    }
}

// The path of folder's text followed by name's: the standard library's
// operator+= keeps a wrong parent for such a path on Windows.
fs::path joined(const fs::path& folder, const fs::path& name) {
    return fs::path(folder.native() + name.native());
}

// Where the extraction writes an entry: the target followed by its name.
fs::path entry_path(const fs::path& target, const std::string& name) {
    return joined(target, utf8_to_path(name));
}

// What the directory says, read before anything is decompressed or written.
struct Directory {
    std::vector<ZipArchiveEntry> entries;
    // Entries whose file a later entry of the same name writes again: read
    // and checked like the others, never written, so that the last one wins
    // however the entries are shared out.
    std::vector<bool> superseded;
};

// A file entry that names no file of its own ("x/.", ".", or "x/..." where
// the system drops trailing dots) or that names a folder of another entry
// ("a" beside "a/b") can never be written.
void refuse_unwritable_files(const std::vector<ZipArchiveEntry>& entries) {
    std::set<Key> folders;
    for (const ZipArchiveEntry& entry : entries) add_folder_keys(entry.name, folders);
    for (const ZipArchiveEntry& entry : entries) {
        if (!is_file_entry(entry.name)) continue;
        std::vector<std::string> parts;
        split_string(entry.name, '/', parts);
        if (parts.empty() || parts.back() == "." || name_key(parts.back()).empty() ||
            folders.count(output_key(entry.name))) {
            throw name_not_allowed(entry.name);
        }
    }
}

// Runs before anything is written, so a bad entry late in the archive
// cannot leave a half-installed package outside its place.
Directory read_directory(const ZipArchive& archive) {
    Directory directory;
    directory.entries = archive.entries();
    std::map<Key, size_t> last_of;
    for (const ZipArchiveEntry& entry : directory.entries) {
        if (!is_safe_name(entry.name)) throw name_not_allowed(entry.name);
        if (is_file_entry(entry.name)) last_of[output_key(entry.name)] = entry.index;
    }
    refuse_unwritable_files(directory.entries);
    directory.superseded.assign(directory.entries.size(), true);
    for (const auto& last : last_of) directory.superseded[last.second] = false;
    return directory;
}

// The files and folders that one extraction made, so that a failure can take
// them away again.
struct Made {
    std::vector<fs::path> files;
    std::vector<fs::path> folders;  // parents before their children
};

// seen holds the folders handled for earlier entries, so that a folder
// shared by many entries is tested once.
void make_entry_folders(const fs::path& target, const std::string& name, std::set<fs::path::string_type>& seen,
                        Made& made) {
    std::vector<std::string> parts;
    split_string(name, '/', parts);
    if (parts.size() < 2) return;
    size_t count = is_folder_entry(name) ? parts.size() : parts.size() - 1;
    fs::path folder = target;
    for (size_t j = 0; j < count; ++j) {
        folder = joined(folder, utf8_to_path(parts[j] + SEPARATOR));
        std::error_code error;
        if (!seen.insert(folder.native()).second || fs::exists(folder, error)) continue;
        if (fs::create_directory(folder, error)) {
            made.folders.push_back(folder);
        } else if (error) {
            throw file_system_failure(error, folder, name);
        }
    }
}

void remove_made(const Made& made) {
    std::error_code ignored;
    for (const fs::path& file : made.files) fs::remove(file, ignored);
    for (auto folder = made.folders.rbegin(); folder != made.folders.rend(); ++folder) fs::remove(*folder, ignored);
}

// The first failure of any reader: the others stop at their next read, and
// only the first one's reason is kept.
struct Failure {
    std::atomic<bool> happened{false};
    std::exception_ptr first;
    // Set from outside to stop every reader.
    const std::atomic<bool>* stop = nullptr;

    bool stop_requested() const { return stop && stop->load(std::memory_order_relaxed); }

    void take(std::exception_ptr error) {
        if (!happened.exchange(true)) first = error;
    }
};

// One reader's share of the work. Each reader takes the next entry that no
// other has taken, so a reader only ever moves forward through the archive
// and a large entry holds up one reader only.
struct Share {
    std::atomic<size_t>& next;
    Failure& failure;
    Made made;
};

std::error_code last_error() {
    return std::error_code(errno, std::generic_category());
}

void write_out(std::FILE* file, const std::vector<char>& buffer, size_t count, const fs::path& path,
               const std::string& name) {
    if (count > 0 && std::fwrite(buffer.data(), 1, count, file) != count) {
        throw file_system_failure(last_error(), path, name);
    }
}

// Reads the entry to its end, so that its CRC and length are checked, and
// writes it to path unless path is empty. The stream gives its first bytes
// before the file is created: an entry that cannot be read never touches a
// file of its name. Data past the size that the directory declares fails
// at once, before it is written. A file that the copy leaves incomplete is
// removed.
void copy_entry(ZipArchive& archive, const ZipArchiveEntry& entry, const fs::path& path, Share& share,
                std::vector<char>& buffer) {
    ZipEntryStream stream = archive.open_stream(entry);
    size_t count = stream.read(buffer.data(), buffer.size());
    File file(nullptr, std::fclose);
    if (!path.empty()) {
        std::error_code unknown;
        const bool existed = fs::exists(path, unknown);
        file.reset(open_file(path, "wb"));
        if (!file) throw file_system_failure(last_error(), path, entry.name);
        if (!existed) share.made.files.push_back(path);
    }
    try {
        uint64_t total = 0;
        for (; count > 0; count = stream.read(buffer.data(), buffer.size())) {
            if (share.failure.happened.load(std::memory_order_relaxed)) throw std::runtime_error("stopped");
            if (share.failure.stop_requested()) throw InstallFailure(STOPPED_REASON);
            total += count;
            if (total > entry.size) throw std::runtime_error("zip entry " + entry.name + " is larger than declared");
            if (file) write_out(file.get(), buffer, count, path, entry.name);
        }
        if (total != entry.size) throw std::runtime_error("zip entry " + entry.name + " is smaller than declared");
        if (file && std::fclose(file.release()) != 0) throw file_system_failure(last_error(), path, entry.name);
    } catch (...) {
        file.reset();
        std::error_code ignored;
        if (!path.empty()) fs::remove(path, ignored);
        throw;
    }
}

// Anything but a failure already put in words comes from reading the archive.
std::exception_ptr as_install_failure(std::exception_ptr error, const std::string& zip_path) {
    try {
        std::rethrow_exception(error);
    } catch (const InstallFailure&) {
        return error;
    } catch (const std::bad_alloc&) {
        return error;
    } catch (...) {
        return std::make_exception_ptr(damaged_package(zip_path));
    }
}

// Runs every share on a reader of its own: the first share on the calling
// thread with first_reader, the others on new threads and readers.
// work(archive, index, share, buffer) handles one entry. Gives the first
// failure, or none.
template <typename Work>
std::exception_ptr for_each_entry_in_parallel(ZipArchive& first_reader, const std::string& zip_path,
                                              std::vector<Share>& shares, Work work) {
    const size_t count = first_reader.count();
    Failure& failure = shares.front().failure;
    auto take_entries = [&](ZipArchive& archive, Share& share) {
        std::vector<char> buffer(COPY_BUFFER_SIZE);
        for (size_t i; !failure.happened.load() && (i = share.next.fetch_add(1)) < count;) {
            work(archive, i, share, buffer);
        }
    };
    auto run = [&](Share& share) {
        try {
            ZipArchive archive(zip_path, count);
            take_entries(archive, share);
        } catch (...) {
            failure.take(as_install_failure(std::current_exception(), zip_path));
        }
    };
    std::vector<std::thread> threads;
    // Whatever stops the start of a reader (no thread, no memory for one),
    // the readers already running must be joined: a joinable thread that is
    // destroyed ends the program.
    try {
        for (size_t t = 1; t < shares.size(); ++t) threads.emplace_back(run, std::ref(shares[t]));
    } catch (...) {
        failure.take(std::current_exception());
    }
    try {
        take_entries(first_reader, shares.front());
    } catch (...) {
        failure.take(as_install_failure(std::current_exception(), zip_path));
    }
    for (std::thread& thread : threads) thread.join();
    return failure.happened.load() ? failure.first : nullptr;
}

// A name of the directory in UTF-8, as the zip kit gives the entries' names.
std::string utf8_name(const ZipDirectoryEntry& entry) {
    return entry.utf8_name ? entry.name : narrow_to_utf8(entry.name);
}

// Each file and folder at least one block; a file's bytes rounded up to
// whole blocks. Never more than UINT64_MAX: declared sizes are the
// package's to choose, and a sum that wrapped would pass any check.
uint64_t blocks_of(uint64_t size, uint64_t block_size) {
    const uint64_t blocks = std::max<uint64_t>(size / block_size + (size % block_size != 0), 1);
    return blocks > UINT64_MAX / block_size ? UINT64_MAX : blocks * block_size;
}

uint64_t directory_memory(const ZipDirectory& listed) {
    return listed.entries.size() * DIRECTORY_ENTRY_MEMORY + listed.name_bytes;
}

// One reader per core, at most one per entry and one per READER_BYTES of
// data (every reader parses every header, and with many small entries that
// costs more than it saves), and as many as READERS_MEMORY holds: each
// reader may decode the package's most demanding entry, and the first one
// also holds the directory for all.
size_t reader_count(const Directory& directory, const ZipDirectory& listed) {
    const uint64_t per_reader = READER_BUFFERS_MEMORY + listed.largest_decoder + directory_memory(listed);
    const uint64_t first_reader = per_reader + directory_memory(listed);
    if (first_reader > READERS_MEMORY) throw InstallFailure(TOO_MUCH_MEMORY);
    uint64_t bytes = 0;
    for (const ZipArchiveEntry& entry : directory.entries) bytes = saturating_sum(bytes, entry.size);
    const uint64_t by_memory = 1 + (READERS_MEMORY - first_reader) / per_reader;
    const uint64_t by_bytes = 1 + bytes / READER_BYTES;
    const uint64_t count = directory.entries.size();
    return static_cast<size_t>(std::max<uint64_t>(1, std::min({uint64_t{usable_cores()}, count, by_bytes, by_memory})));
}

// Reads every entry of the archive, writing the file entries below target
// when target is set. A failure takes away every file and folder that it
// made and throws, in words, the first reason.
void run_extraction(const std::string& zip_path, const std::string* target, bool make_folders,
                    const std::atomic<bool>* stop = nullptr) {
    const ZipDirectory listed = package_directory(zip_path);
    const fs::path target_path = target ? narrow_to_path(*target) : fs::path();
    Made folders;
    std::atomic<size_t> next{0};
    Failure failure;
    failure.stop = stop;
    std::vector<Share> shares;
    std::exception_ptr error;
    try {
        ZipArchive archive(zip_path);
        if (archive.count() == 0) throw damaged_package(zip_path);
        const Directory directory = read_directory(archive);
        const size_t readers = reader_count(directory, listed);
        // Folders first and in the archive's order, so that the readers only create files.
        if (target && make_folders) {
            std::set<fs::path::string_type> seen;
            for (const ZipArchiveEntry& entry : directory.entries) {
                if (!entry.name.empty()) make_entry_folders(target_path, entry.name, seen, folders);
            }
        }
        for (size_t t = 0; t < readers; ++t) shares.push_back(Share{next, failure, {}});
        auto handle = [&](ZipArchive& reader, size_t index, Share& share, std::vector<char>& buffer) {
            const ZipArchiveEntry entry = reader.entry(index);
            if (!is_file_entry(entry.name)) return;
            const bool written = target && !directory.superseded[index];
            copy_entry(reader, entry, written ? entry_path(target_path, entry.name) : fs::path(), share, buffer);
        };
        error = for_each_entry_in_parallel(archive, zip_path, shares, handle);
    } catch (...) {
        error = as_install_failure(std::current_exception(), zip_path);
    }
    if (!error) return;
    for (const Share& share : shares) remove_made(share.made);
    remove_made(folders);
    std::rethrow_exception(error);
}

}  // namespace

bool is_folder_entry(const std::string& name) {
    return !name.empty() && name.back() == '/';
}

bool extract_zip(const std::string& zip_path, const std::string& target, bool make_folders) {
    try {
        run_extraction(zip_path, &target, make_folders);
        std::filesystem::remove(narrow_to_path(zip_path));
        return true;
    } catch (...) {
        return false;
    }
}

bool install_update_package(std::string version, std::string target) {
    return extract_zip(update_zip_path(version), target, true);
}

bool verify_zip(const std::string& zip_path) {
    try {
        run_extraction(zip_path, nullptr, false);
        return true;
    } catch (...) {
        return false;
    }
}

void extract_package(const std::string& zip_path, const std::string& target, const std::atomic<bool>& stop) {
    run_extraction(zip_path, &target, true, &stop);
}

// An archive without a directory, or without an entry, is no package.
ZipDirectory package_directory(const std::string& zip_path) {
    try {
        ZipDirectory listed = read_zip_directory(zip_path);
        if (!listed.entries.empty()) return listed;
    } catch (const std::runtime_error&) {
    }
    throw damaged_package(zip_path);
}

void refuse_entries_outside(const std::string& zip_path, const ZipDirectory& directory,
                            const std::vector<std::string>& folders) {
    std::vector<Key> places;
    for (const std::string& folder : folders) {
        Key key;
        for (const fs::path& part : narrow_to_path(folder)) {
            if (part.empty() || part == fs::path(std::string(1, PATH_SEPARATOR))) continue;
            key += KEY_SEPARATOR + file_name_key(part);
        }
        // An empty folder names no place: it must not take in the whole destination.
        if (!key.empty()) places.push_back(key + KEY_SEPARATOR);
    }
    // Folder entries write no file: one in the way of a file fails the switch.
    for (const ZipDirectoryEntry& entry : directory.entries) {
        const std::string name = utf8_name(entry);
        if (!is_file_entry(name)) continue;
        const Key key = output_key(name);
        const bool inside = std::any_of(places.begin(), places.end(),
                                        [&key](const Key& place) { return key.compare(0, place.size(), place) == 0; });
        if (!inside) throw entry_outside_its_folders(zip_path, name);
    }
}

uint64_t saturating_sum(uint64_t a, uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

uint64_t space_needed(const ZipDirectory& directory, uint64_t block_size) {
    const uint64_t block = std::max<uint64_t>(block_size, 1);
    std::set<Key> folders;
    uint64_t total = 0;
    for (const ZipDirectoryEntry& entry : directory.entries) {
        add_folder_keys(utf8_name(entry), folders);
        if (is_file_entry(entry.name)) total = saturating_sum(total, blocks_of(entry.size, block));
    }
    return saturating_sum(total, folders.size() * block);
}

void refuse_entry_paths_too_long(const ZipDirectory& directory, const std::string& target) {
    const fs::path target_path = narrow_to_path(target);
    for (const ZipDirectoryEntry& entry : directory.entries) {
        const std::string name = utf8_name(entry);
        if (passes_path_limit(entry_path(target_path, name))) throw path_too_long(name);
    }
}
