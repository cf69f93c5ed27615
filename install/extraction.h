// Turns downloaded zip packages into installed files. Every function answers
// true or false and shows nothing; the caller reports the outcome.
#pragma once

#include <cstdint>
#include <string>

// Writes every entry of the zip below target (the output path is target +
// the stored name) and deletes the zip once every entry is written. The
// entries are decompressed on several readers, at most one per core and one
// per 16 MiB of data. Nothing is written when a stored name would lead out
// of target or an entry is a link; false on any failure, and the zip then
// stays. A failure part-way removes every file and folder that the call
// created and the file it was writing.
bool extract_zip(const std::string& zip_path, const std::string& target, bool make_folders);

// The package of kind "product", "models" or "pwrcabs" from the Downloads folder.
bool install_package(std::string product, std::string version, std::string destination, std::string kind);

// The product package, then the Models and PwrCabs packages when their
// versions are not empty; stops at the first failure.
bool install_product_packages(std::string product, std::string version, std::string models_version,
                              std::string pwrcabs_version, std::string destination);

// The program's own update; the empty target means the working folder.
bool install_update_package(std::string version, std::string target);

// Reads the whole zip (every CRC and size checked, on readers as extract_zip)
// without writing anything: true when extract_zip would find a readable
// archive with safe names.
bool verify_zip(const std::string& zip_path);

// The sum of the uncompressed sizes that the zip's directory declares;
// nothing is decompressed. Throws when the zip cannot be read or holds no
// entries.
uint64_t declared_size(const std::string& zip_path);

// declared_size summed over the zips that install_product_packages would extract.
uint64_t product_packages_size(const std::string& product, const std::string& version,
                               const std::string& models_version, const std::string& pwrcabs_version);

// The space free to the user on the file system that holds folder; throws
// std::filesystem::filesystem_error when it cannot be queried.
uint64_t free_space(const std::string& folder);

// Test hook: when set, free_space answers what it answers.
void set_free_space_override(uint64_t (*override)(const std::string& folder));
