// Turns zip packages into files below a folder. The entries are read on
// several readers at once: at most one per core that the process may run
// on, one per entry and one per 4 MiB of data, and no more than the
// readers' memory allowance holds, whatever decoders the package asks for.
// Stored names that would lead out of the folder, links and entries whose
// size does not match the directory are refused. Names that the file system
// takes for one file (on Windows, in another letter case, say) are one
// file: only the last such entry is written.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "zip_directory.h"

// True for a stored name that names a folder: it ends with "/".
bool is_folder_entry(const std::string& name);

// Writes every entry of the zip below target (the output path is target +
// the stored name) and deletes the zip once every entry is written; false
// on any failure, and the zip then stays. A failure part-way removes every
// file and folder that the call created and the file it was writing.
bool extract_zip(const std::string& zip_path, const std::string& target, bool make_folders);

// The program's own update; the empty target means the working folder.
bool install_update_package(std::string version, std::string target);

// Reads the whole zip (every CRC and size checked) without writing
// anything: true when extract_zip would find a readable archive with safe
// names.
bool verify_zip(const std::string& zip_path);

// Writes every entry of the zip below target, a folder that the caller
// made for it and removes whole after a failure; the zip stays. Stops soon
// after stop is set. Throws InstallFailure with the reason in words.
void extract_package(const std::string& zip_path, const std::string& target, const std::atomic<bool>& stop);

// The zip's central directory, read before anything is decompressed, for
// the checks below; throws InstallFailure when the zip has none, or no
// entry.
ZipDirectory package_directory(const std::string& zip_path);

// Throws InstallFailure naming the first entry of the directory whose path
// below target would be longer than the file functions take.
void refuse_entry_paths_too_long(const ZipDirectory& directory, const std::string& target);

// Throws InstallFailure, naming the package and the entry, when the zip at
// zip_path holds a file anywhere but inside the given folders (paths
// relative to the destination, as the layout gives them, such as
// "Norvalinth/Quenvold/").
void refuse_entries_outside(const std::string& zip_path, const ZipDirectory& directory,
                            const std::vector<std::string>& folders);

// a + b, or UINT64_MAX where that would not fit: sizes that a package
// declares may be anything.
uint64_t saturating_sum(uint64_t a, uint64_t b);

// What the files and folders of the directory take on a file system whose
// blocks hold block_size bytes: each at least one block.
uint64_t space_needed(const ZipDirectory& directory, uint64_t block_size);
