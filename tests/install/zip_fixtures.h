// Damage to fixture zips (made with zip_writer.h) for the tests that must
// see a broken archive refused, and what the zip kit reads back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "zip_archive.h"

enum class HeaderField { Method, Crc, Size };

// Overwrites a field of the named entry wherever the archive holds it (its
// local and central headers, zip64 fields, data descriptor), to make an
// archive that lies about that entry consistently.
void patch_entry_header(const std::filesystem::path& zip, const std::string& name, HeaderField field,
                        uint64_t value);

// Flips the bits of one byte of the named entry's stored data, offset bytes
// after its start.
void flip_data_byte(const std::filesystem::path& zip, const std::string& name, size_t offset);

// Keeps the first half of a file.
void cut_file_in_half(const std::filesystem::path& path);

// The whole content of the entry, through the kit's stream.
std::string read_stream(ZipArchive& archive, const ZipArchiveEntry& entry);
