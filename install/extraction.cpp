#include "extraction.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "layout.h"
#include "platform.h"
#include "text.h"
#include "zip_archive.h"

namespace {

// Each reader's entries pass through this much memory whatever their size.
constexpr size_t COPY_BUFFER_SIZE = 256 << 10;
constexpr uint64_t READER_BYTES = 4 << 20;
const std::string SEPARATOR(1, PATH_SEPARATOR);

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

uint64_t (*free_space_override)(const std::string& folder) = nullptr;

bool is_folder_entry(const std::string& name) {
    return !name.empty() && name.back() == '/';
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

// The file that a file entry writes, whatever doubled "/" or "." parts its
// name holds: two names of one file must never be written by two readers.
std::string output_key(const std::string& name) {
    std::vector<std::string> parts;
    split_string(name, '/', parts);
    std::string key;
    for (const std::string& part : parts) {
        if (part != ".") key += "/" + part;
    }
    return key;
}

// What the directory says, read before anything is decompressed or written.
struct Directory {
    std::vector<ZipArchiveEntry> entries;
    // Entries whose file a later entry of the same name writes again: read
    // and checked like the others, never written, so that the last one wins
    // however the entries are shared out.
    std::vector<bool> superseded;
};

// Runs before anything is written, so a bad entry late in the archive
// cannot leave a half-installed package outside its place.
Directory read_directory(const ZipArchive& archive) {
    Directory directory;
    directory.entries = archive.entries();
    std::map<std::string, size_t> last_of;
    for (const ZipArchiveEntry& entry : directory.entries) {
        if (!is_safe_name(entry.name)) throw std::runtime_error("unsafe zip entry name " + entry.name);
        if (!entry.name.empty() && !is_folder_entry(entry.name)) last_of[output_key(entry.name)] = entry.index;
    }
    directory.superseded.assign(directory.entries.size(), true);
    for (const auto& last : last_of) directory.superseded[last.second] = false;
    return directory;
}

bool is_file_entry(const ZipArchiveEntry& entry) {
    return !entry.name.empty() && !is_folder_entry(entry.name);
}

// The files and folders that one extraction made, so that a failure can take
// them away again.
struct Made {
    std::vector<std::string> files;
    std::vector<std::string> folders;  // parents before their children
};

// seen holds the folders handled for earlier entries, so that a folder
// shared by many entries is tested once.
void make_entry_folders(const std::string& target, const std::string& name, std::set<std::string>& seen,
                        Made& made) {
    std::vector<std::string> parts;
    split_string(name, '/', parts);
    if (parts.size() < 2) return;
    size_t count = is_folder_entry(name) ? parts.size() : parts.size() - 1;
    std::string folder = target;
    for (size_t j = 0; j < count; ++j) {
        folder += parts[j] + SEPARATOR;
        if (!seen.insert(folder).second || std::filesystem::exists(narrow_to_path(folder))) continue;
        // A folder that cannot be made shows when its first file cannot be created.
        std::error_code error;
        if (std::filesystem::create_directory(narrow_to_path(folder), error)) made.folders.push_back(folder);
    }
}

void remove_made(const Made& made) {
    std::error_code ignored;
    for (const std::string& file : made.files) std::filesystem::remove(narrow_to_path(file), ignored);
    for (auto folder = made.folders.rbegin(); folder != made.folders.rend(); ++folder) {
        std::filesystem::remove(narrow_to_path(*folder), ignored);
    }
}

// One reader's share of the work. Each reader takes the next entry that no
// other has taken, so a reader only ever moves forward through the archive
// and a large entry holds up one reader only. A reader that fails sets
// failed, which stops the others at their next read.
struct Share {
    std::atomic<size_t>& next;
    std::atomic<bool>& failed;
    Made made;
};

void write_out(std::FILE* file, const std::vector<char>& buffer, size_t count, const std::string& path) {
    if (count > 0 && std::fwrite(buffer.data(), 1, count, file) != count) {
        throw std::runtime_error("cannot write " + path);
    }
}

// Reads the entry to its end, so that its CRC and length are checked, and
// writes it to path unless path is empty. The stream gives its first bytes
// before the file is created: an entry that cannot be read never touches a
// file of its name. A file that the copy leaves incomplete is removed.
void copy_entry(ZipArchive& archive, const ZipArchiveEntry& entry, const std::string& path, Share& share,
                std::vector<char>& buffer) {
    ZipEntryStream stream = archive.open_stream(entry);
    size_t count = stream.read(buffer.data(), buffer.size());
    File file(nullptr, std::fclose);
    if (!path.empty()) {
        const bool existed = std::filesystem::exists(narrow_to_path(path));
        file.reset(std::fopen(path.c_str(), "wb"));
        if (!file) throw std::runtime_error("cannot create " + path);
        if (!existed) share.made.files.push_back(path);
    }
    try {
        uint64_t total = 0;
        for (; count > 0; count = stream.read(buffer.data(), buffer.size())) {
            if (share.failed.load(std::memory_order_relaxed)) throw std::runtime_error("stopped");
            total += count;
            if (file) write_out(file.get(), buffer, count, path);
        }
        if (total != entry.size) throw std::runtime_error("zip entry " + entry.name + " does not match its size");
        if (file && std::fclose(file.release()) != 0) throw std::runtime_error("cannot write " + path);
    } catch (...) {
        file.reset();
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove(narrow_to_path(path), ignored);
        throw;
    }
}

// Runs every share on a reader of its own: the first share on the calling
// thread with first_reader, the others on new threads and readers.
// work(archive, index, share, buffer) handles one entry. False when any
// entry failed.
template <typename Work>
bool for_each_entry_in_parallel(ZipArchive& first_reader, const std::string& zip_path, std::vector<Share>& shares,
                                Work work) {
    const size_t count = first_reader.count();
    auto take_entries = [&](ZipArchive& archive, Share& share) {
        std::vector<char> buffer(COPY_BUFFER_SIZE);
        for (size_t i; !share.failed.load() && (i = share.next.fetch_add(1)) < count;) {
            work(archive, i, share, buffer);
        }
    };
    auto run = [&](Share& share) {
        try {
            ZipArchive archive(zip_path, count);
            take_entries(archive, share);
        } catch (...) {
            share.failed.store(true);
        }
    };
    std::vector<std::thread> threads;
    // Whatever stops the start of a reader (no thread, no memory for one),
    // the readers already running must be joined: a joinable thread that is
    // destroyed ends the program.
    try {
        for (size_t t = 1; t < shares.size(); ++t) threads.emplace_back(run, std::ref(shares[t]));
    } catch (...) {
        shares.front().failed.store(true);
    }
    try {
        take_entries(first_reader, shares.front());
    } catch (...) {
        shares.front().failed.store(true);
    }
    for (std::thread& thread : threads) thread.join();
    return !shares.front().failed.load();
}

// One reader per core, at most one per entry and one per READER_BYTES of
// data: every reader parses every header, and with many small entries that
// costs more than it saves.
std::vector<Share> make_shares(const Directory& directory, std::atomic<size_t>& next, std::atomic<bool>& failed) {
    uint64_t bytes = 0;
    for (const ZipArchiveEntry& entry : directory.entries) bytes += entry.size;
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t count = directory.entries.size();
    const size_t by_bytes = static_cast<size_t>(1 + bytes / READER_BYTES);
    const size_t readers = std::max<size_t>(1, std::min({cores, count, by_bytes}));
    std::vector<Share> shares;
    for (size_t t = 0; t < readers; ++t) shares.push_back(Share{next, failed, {}});
    return shares;
}

// Reads every entry of the archive, writing the file entries below target
// when target is set. A failure takes away every file and folder that it made.
bool run_extraction(const std::string& zip_path, const std::string* target, bool make_folders) {
    Made folders;
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::vector<Share> shares;
    try {
        ZipArchive archive(zip_path);
        if (archive.count() == 0) return false;
        const Directory directory = read_directory(archive);
        // Folders first and in the archive's order, so that the readers only create files.
        if (target && make_folders) {
            std::set<std::string> seen;
            for (const ZipArchiveEntry& entry : directory.entries) {
                if (!entry.name.empty()) make_entry_folders(*target, entry.name, seen, folders);
            }
        }
        shares = make_shares(directory, next, failed);
        auto handle = [&](ZipArchive& reader, size_t index, Share& share, std::vector<char>& buffer) {
            const ZipArchiveEntry entry = reader.entry(index);
            if (!is_file_entry(entry)) return;
            const bool written = target && !directory.superseded[index];
            copy_entry(reader, entry, written ? *target + entry.name : std::string(), share, buffer);
        };
        if (for_each_entry_in_parallel(archive, zip_path, shares, handle)) return true;
    } catch (...) {
        failed.store(true);
    }
    for (const Share& share : shares) remove_made(share.made);
    remove_made(folders);
    return false;
}

std::string package_zip_path(const std::string& product, const std::string& version, const std::string& kind) {
    return downloaded_zip_path(package_zip_name(first_word(product), version, kind));
}

}  // namespace

bool extract_zip(const std::string& zip_path, const std::string& target, bool make_folders) {
    try {
        if (!run_extraction(zip_path, &target, make_folders)) return false;
        std::filesystem::remove(narrow_to_path(zip_path));
        return true;
    } catch (...) {
        return false;
    }
}

bool install_package(std::string product, std::string version, std::string destination, std::string kind) {
    return extract_zip(package_zip_path(product, version, kind), destination, true);
}

bool install_product_packages(std::string product, std::string version, std::string models_version,
                              std::string pwrcabs_version, std::string destination) {
    for (const VersionPackage& package : version_packages(version, models_version, pwrcabs_version)) {
        if (!install_package(product, package.version, destination, package.kind)) return false;
    }
    return true;
}

bool install_update_package(std::string version, std::string target) {
    return extract_zip(downloaded_zip_path(update_zip_name(version)), target, true);
}

bool verify_zip(const std::string& zip_path) {
    try {
        return run_extraction(zip_path, nullptr, false);
    } catch (...) {
        return false;
    }
}

uint64_t declared_size(const std::string& zip_path) {
    ZipArchive archive(zip_path);
    // Extraction refuses such a zip too: better before the clean-up than after.
    if (archive.count() == 0) throw std::runtime_error("no zip archive at " + zip_path);
    uint64_t total = 0;
    for (const ZipArchiveEntry& entry : archive.entries()) total += entry.size;
    return total;
}

uint64_t product_packages_size(const std::string& product, const std::string& version,
                               const std::string& models_version, const std::string& pwrcabs_version) {
    uint64_t total = 0;
    for (const VersionPackage& package : version_packages(version, models_version, pwrcabs_version)) {
        total += declared_size(package_zip_path(product, package.version, package.kind));
    }
    return total;
}

uint64_t free_space(const std::string& folder) {
    if (free_space_override) return free_space_override(folder);
    return std::filesystem::space(narrow_to_path(folder)).available;
}

void set_free_space_override(uint64_t (*override)(const std::string& folder)) {
    free_space_override = override;
}
