// The central directory of a zip archive as the file holds it, read before
// anything is decompressed: what the entries are, what they take, and what
// reading them costs in memory (an LZMA entry's decoder holds the
// dictionary that its stream asks for, whatever the entry's size, and a
// reader keeps the whole directory).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ZipDirectoryEntry {
    std::string name;  // as stored, with "/" between folder names
    uint64_t size = 0; // uncompressed
    // The name is flagged as UTF-8 (general purpose bit 11); otherwise its
    // bytes are in the writer's code page.
    bool utf8_name = false;
};

struct ZipDirectory {
    std::vector<ZipDirectoryEntry> entries;
    // The most that one entry's decoder needs, in bytes.
    uint64_t largest_decoder = 0;
    // The bytes of all entries' names.
    uint64_t name_bytes = 0;
};

// Reads the archive's central directory and, for every LZMA entry, the
// properties at the start of its data. Throws std::runtime_error when the
// directory cannot be read, and for an entry in a compression method other
// than stored, deflate, BZIP2 and LZMA, which the program does not read.
ZipDirectory read_zip_directory(const std::string& zip_path);
