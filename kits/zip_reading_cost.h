// What reading a zip archive costs in memory before anything is decompressed:
// an LZMA entry's decoder holds the dictionary that its stream asks for,
// whatever the entry's size, and a reader keeps the whole directory.
#pragma once

#include <cstdint>
#include <string>

struct ZipReadingCost {
    // The most that one entry's decoder needs, in bytes.
    uint64_t largest_decoder = 0;
    // The entries of the directory and the bytes of their names.
    uint64_t entries = 0;
    uint64_t name_bytes = 0;
};

// Reads the archive's central directory and, for every LZMA entry, the
// properties at the start of its data. Throws std::runtime_error when the
// directory cannot be read, and for an entry in a compression method other
// than stored, deflate, BZIP2 and LZMA, which the program does not read.
ZipReadingCost zip_reading_cost(const std::string& zip_path);
