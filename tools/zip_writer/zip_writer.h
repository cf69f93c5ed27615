// Writes zip archives for the local server, the test fixtures and the
// benchmarks: stored, deflate, BZIP2 and LZMA entries, folder entries, the
// odd entries (links, encrypted flags) that tests need to see refused, and
// the archive layouts that common zip tools write.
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
    // The dictionary that an LZMA stream asks its decoder for; 0 is the one
    // it was made with. A larger one than that still decodes it.
    uint32_t declared_lzma_dictionary = 0;
};

// How the archive around the entries is laid out. The default is the plain
// layout: sizes in the local headers, 32-bit records, nothing before or after.
struct ZipLayout {
    // CRC and sizes in a data descriptor after each entry's data (general
    // purpose flag bit 3) and zeros in the local header, as streaming
    // writers do.
    bool data_descriptors = false;
    // Zip64 extra fields on every entry, 0xFFFFFFFF in the 32-bit fields,
    // and the zip64 end record with its locator, as `zip -fz` writes them.
    // An archive of more than 65,535 entries needs it.
    bool zip64 = false;
    // Bytes before the first local header, as a self-extractor's stub.
    std::string prefix;
    // Offsets counted from the start of the file, as self-extractor makers
    // (`zip -A`) write them; false counts them from the first local header,
    // as a stub simply put in front of an archive leaves them.
    bool offsets_from_file_start = true;
    // The archive's comment, after the end record.
    std::string comment;
};

// Appends entries to a zip file one at a time; each entry is compressed in
// memory, so only the largest entry is held at once.
class ZipWriter {
public:
    explicit ZipWriter(const std::filesystem::path& path, ZipLayout layout = {});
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
        uint64_t offset;
    };

    std::FILE* file_;
    ZipLayout layout_;
    // Where the next byte goes, counted as the archive's offsets count.
    uint64_t offset_ = 0;
    std::vector<CentralRecord> records_;

    void write(const std::string& bytes);
    void put_shared_fields(std::string& header, const CentralRecord& record, bool in_local_header) const;
    void put_local_header(std::string& header, const CentralRecord& record) const;
    void put_central_header(std::string& header, const CentralRecord& record) const;
    std::string data_descriptor(const CentralRecord& record) const;
    std::string end_records(uint64_t directory_offset) const;
};

void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries,
               const ZipLayout& layout = {});

// The bytes of the zip that write_zip makes of the entries.
std::string zip_bytes(const std::vector<ZipEntry>& entries, const ZipLayout& layout = {});

// Bytes that compress somewhat but not to nothing, different per seed.
std::string patterned_data(size_t size, unsigned seed);

// The compressed form of data as a zip entry of that method stores it.
std::string compress_for_zip(const std::string& data, ZipMethod method, uint32_t declared_lzma_dictionary = 0);
