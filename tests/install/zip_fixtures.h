// Fixture zips for the extraction tests, made at test time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// Bytes that compress somewhat but not to nothing, different per seed.
std::string patterned_data(size_t size, unsigned seed);

enum class HeaderField { Method, Crc, Size };

// Overwrites a field of the named entry in both its local and central
// headers, to make an archive that lies about that entry.
void patch_entry_header(const std::filesystem::path& zip, const std::string& name, HeaderField field,
                        uint32_t value);

// Keeps the first half of a file.
void cut_file_in_half(const std::filesystem::path& path);
