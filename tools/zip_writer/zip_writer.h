// Writes zip archives for the local server, the test fixtures and the
// benchmarks: stored, deflate, BZIP2 and LZMA entries, folder entries, and
// the odd entries (links, encrypted flags) that tests need to see refused.
// Every failure to write throws std::runtime_error.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

enum class ZipMethod : uint16_t { Stored = 0, Deflate = 8, Bzip2 = 12, Lzma = 14 };

struct ZipEntry {
    std::string name;
    std::string data;
    ZipMethod method = ZipMethod::Deflate;
    // Unix file mode for the external attributes; 0 leaves them empty.
    uint32_t unix_mode = 0;
    // Marks the entry as encrypted without encrypting it.
    bool encrypted_flag = false;
    // Marks the name as UTF-8, as zip tools of today do for names beyond ASCII.
    bool utf8_name_flag = false;
};

// Appends entries to a zip file one at a time; each entry is compressed in
// memory, so only the largest entry is held at once.
class ZipWriter {
public:
    explicit ZipWriter(const std::filesystem::path& path);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    void add(const ZipEntry& entry);
    // Writes the central directory and closes the file; only then is
    // everything written for sure.
    void finish();

private:
    struct CentralRecord {
        std::string name;
        uint16_t version_needed;
        uint16_t flags;
        uint16_t method;
        uint32_t crc;
        uint32_t compressed_size;
        uint32_t size;
        uint32_t external_attributes;
        uint16_t made_by;
        uint32_t offset;
    };

    std::FILE* file_;
    uint32_t offset_ = 0;
    std::vector<CentralRecord> records_;

    void write(const std::string& bytes);
    static void put_entry_fields(std::string& header, const CentralRecord& record);
};

void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries);

// The bytes of the zip that write_zip makes of the entries.
std::string zip_bytes(const std::vector<ZipEntry>& entries);

// Bytes that compress somewhat but not to nothing, different per seed.
std::string patterned_data(size_t size, unsigned seed);

// The compressed form of data as a zip entry of that method stores it.
std::string compress_for_zip(const std::string& data, ZipMethod method);
