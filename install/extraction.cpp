#include "extraction.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "layout.h"
#include "platform.h"
#include "text.h"
#include "zip_archive.h"

namespace {

// Entries pass through this much memory whatever their size.
constexpr size_t COPY_BUFFER_SIZE = 1 << 20;
const std::string SEPARATOR(1, PATH_SEPARATOR);

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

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

// Runs before anything is written, so a bad entry late in the archive
// cannot leave a half-installed package outside its place.
void check_entries(ZipArchive& archive) {
    for (size_t i = 0; i < archive.count(); ++i) {
        ZipArchiveEntry entry = archive.entry(i);
        if (!is_safe_name(entry.name)) throw std::runtime_error("unsafe zip entry name " + entry.name);
    }
}

void make_entry_folders(const std::string& target, const std::string& name) {
    std::vector<std::string> parts;
    split_string(name, '/', parts);
    if (parts.size() < 2) return;
    size_t count = is_folder_entry(name) ? parts.size() : parts.size() - 1;
    std::string folder = target;
    for (size_t j = 0; j < count; ++j) {
        folder += parts[j] + SEPARATOR;
        if (std::filesystem::exists(narrow_to_path(folder))) continue;
        // A folder that cannot be made shows when its first file cannot be created.
        std::error_code ignored;
        std::filesystem::create_directory(narrow_to_path(folder), ignored);
    }
}

// Reads the entry to its end, so that its CRC and length are checked, and
// writes it to file unless file is null.
void copy_entry(ZipArchive& archive, const ZipArchiveEntry& entry, std::FILE* file, std::vector<char>& buffer) {
    ZipEntryStream stream = archive.open_stream(entry);
    uint64_t total = 0;
    for (size_t count; (count = stream.read(buffer.data(), buffer.size())) > 0;) {
        total += count;
        if (file && std::fwrite(buffer.data(), 1, count, file) != count) {
            throw std::runtime_error("cannot write " + entry.name);
        }
    }
    if (total != entry.size) throw std::runtime_error("zip entry " + entry.name + " does not match its size");
}

void write_file_entry(ZipArchive& archive, const ZipArchiveEntry& entry, const std::string& path,
                      std::vector<char>& buffer) {
    File file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file) throw std::runtime_error("cannot create " + path);
    copy_entry(archive, entry, file.get(), buffer);
    if (std::fclose(file.release()) != 0) throw std::runtime_error("cannot write " + path);
}

void extract_entry(ZipArchive& archive, size_t index, const std::string& target, bool make_folders,
                   std::vector<char>& buffer) {
    ZipArchiveEntry entry = archive.entry(index);
    // An empty name would make the target folder itself the output file.
    if (entry.name.empty()) return;
    if (make_folders) make_entry_folders(target, entry.name);
    if (is_folder_entry(entry.name)) return;
    write_file_entry(archive, entry, target + entry.name, buffer);
}

std::string package_zip_path(const std::string& product, const std::string& version, const std::string& kind) {
    return downloaded_zip_path(package_zip_name(first_word(product), version, kind));
}

}  // namespace

bool extract_zip(const std::string& zip_path, const std::string& target, bool make_folders) {
    try {
        ZipArchive archive(zip_path);
        if (archive.count() == 0) return false;
        check_entries(archive);
        std::vector<char> buffer(COPY_BUFFER_SIZE);
        for (size_t i = 0; i < archive.count(); ++i) extract_entry(archive, i, target, make_folders, buffer);
        archive.release();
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
        ZipArchive archive(zip_path);
        if (archive.count() == 0) return false;
        check_entries(archive);
        std::vector<char> buffer(COPY_BUFFER_SIZE);
        for (size_t i = 0; i < archive.count(); ++i) {
            ZipArchiveEntry entry = archive.entry(i);
            if (!entry.name.empty() && !is_folder_entry(entry.name)) copy_entry(archive, entry, nullptr, buffer);
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool verify_product_packages(const std::string& product, const std::string& version,
                             const std::string& models_version, const std::string& pwrcabs_version) {
    for (const VersionPackage& package : version_packages(version, models_version, pwrcabs_version)) {
        if (!verify_zip(package_zip_path(product, package.version, package.kind))) return false;
    }
    return true;
}
