// Damage to fixture zips (made with zip_writer.h) for the tests that must
// see a broken archive refused.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

enum class HeaderField { Method, Crc, Size };

// Overwrites a field of the named entry in both its local and central
// headers, to make an archive that lies about that entry.
void patch_entry_header(const std::filesystem::path& zip, const std::string& name, HeaderField field,
                        uint32_t value);

// Keeps the first half of a file.
void cut_file_in_half(const std::filesystem::path& path);
