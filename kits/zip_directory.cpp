/*
 * Finds a zip archive's central directory and lists its entries with their uncompressed sizes,
 * UTF-8 name flags and the decoder memory they need. ZipFile wraps the stream with bounds-checked
 * reads, so any record that would run past the file's end fails with a runtime_error naming the
 * path. find_directory reads the place the end record (or a zip64 locator and record) gives, and
 * find_first_central_header finds where the directory really begins. read_zip_directory then walks
 * the central headers in one buffer, shifting the 32-bit local offsets by the gap between those
 * two places, which LZMA entries need to reach their properties.
 */
#include "zip_directory.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace {

// The directory is found as the zip reader finds it: the last end record in
// the file's last 16 KiB, then the first central header from where that
// record says the directory starts, which also finds archives with bytes
// put in front of them.
constexpr std::streamoff END_RECORD_SEARCH = 16 * 1024;
constexpr size_t END_RECORD_SIZE = 22;
constexpr size_t ZIP64_LOCATOR_SIZE = 20;
constexpr size_t ZIP64_END_RECORD_SIZE = 56;
constexpr size_t CENTRAL_HEADER_SIZE = 46;
constexpr size_t LOCAL_HEADER_SIZE = 30;
constexpr uint32_t IN_ZIP64_FIELD = 0xFFFFFFFF;
constexpr uint16_t ZIP64_EXTRA_ID = 0x0001;
constexpr uint16_t UTF8_NAME_FLAG = 1 << 11;

const char CENTRAL_HEADER[] = "PK\1\2";
const char END_RECORD[] = "PK\5\6";
const char ZIP64_END_RECORD[] = "PK\6\6";
const char ZIP64_LOCATOR[] = "PK\6\7";
const char LOCAL_HEADER[] = "PK\3\4";

enum Method : uint16_t { STORED = 0, DEFLATE = 8, BZIP2 = 12, LZMA = 14 };

// What each decoder holds besides the reader's own buffers: inflate's state
// and window; bzip2's block arrays at the largest block size; LZMA's
// literal tables (per context bit) on top of its dictionary.
constexpr uint64_t DEFLATE_MEMORY = 64 << 10;
constexpr uint64_t BZIP2_MEMORY = 4 << 20;
constexpr uint64_t LZMA_STATE_MEMORY = 64 << 10;
constexpr uint64_t LZMA_LITERAL_TABLE = 0x300 * 2;
constexpr uint32_t LZMA_SMALLEST_DICTIONARY = 4096;
// The SDK version, the properties' size and the five properties.
constexpr size_t LZMA_HEADER_SIZE = 9;

// Little-endian reads; casting each byte through unsigned char keeps bytes above 0x7F from
// sign-extending, so bytes 0x34 0x12 give 0x1234.
uint16_t le16(const char* p) {
    return static_cast<uint16_t>(static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[1]) << 8);
}

uint32_t le32(const char* p) {
    return static_cast<uint32_t>(le16(p)) | static_cast<uint32_t>(le16(p + 2)) << 16;
}

uint64_t le64(const char* p) {
    return static_cast<uint64_t>(le32(p)) | static_cast<uint64_t>(le32(p + 4)) << 32;
}

[[noreturn]] void unreadable(const std::string& path, const std::string& what) {
    throw std::runtime_error("zip archive " + path + ": " + what);
}

class ZipFile {
public:
    explicit ZipFile(const std::string& path) : path_(path), file_(path, std::ios::binary) {
        if (!file_) unreadable(path, "cannot be opened");
        file_.seekg(0, std::ios::end);
        // The size is taken once; every later read is checked against it, not against the file as
        // it is then.
        size_ = file_.tellg();
    }

    std::streamoff size() const { return size_; }

    std::string read(std::streamoff offset, size_t count) {
        // Written as count > size_ - offset rather than offset + count > size_ so the check cannot
        // overflow; a read of 0 bytes at size_ passes.
        if (offset < 0 || offset > size_ || static_cast<std::streamoff>(count) > size_ - offset) {
            unreadable(path_, "ends inside a record");
        }
        std::string bytes(count, '\0');
        file_.seekg(offset);
        if (!file_.read(bytes.data(), static_cast<std::streamsize>(count))) unreadable(path_, "cannot be read");
        return bytes;
    }

    [[noreturn]] void fail(const std::string& what) const { unreadable(path_, what); }

private:
    std::string path_;
    std::ifstream file_;
    std::streamoff size_ = 0;
};

struct DirectoryPlace {
    // Where the end record says the directory starts, and where the search
    // for its first header begins.
    uint64_t recorded_offset = 0;
    std::streamoff search_from = 0;
};

bool read_zip64_place(ZipFile& file, const char* locator, DirectoryPlace& place) {
    // Only a single-disk archive is taken: the disk holding the zip64 record must be 0 and the
    // total disk count 1, otherwise the caller keeps the plain end record.
    if (le32(locator + 4) != 0 || le32(locator + 16) != 1) return false;
    const uint64_t record_offset = le64(locator + 8);
    if (record_offset > static_cast<uint64_t>(file.size()) - ZIP64_END_RECORD_SIZE) return false;
    const std::string record = file.read(static_cast<std::streamoff>(record_offset), ZIP64_END_RECORD_SIZE);
    if (record.compare(0, 4, ZIP64_END_RECORD) != 0) return false;
    if (le32(record.data() + 16) != 0 || le32(record.data() + 20) != 0) return false;
    // This disk's entry count must equal the total; unlike the plain record, the search starts at
    // the recorded offset itself.
    if (le64(record.data() + 24) != le64(record.data() + 32)) return false;
    place.recorded_offset = le64(record.data() + 48);
    place.search_from = static_cast<std::streamoff>(place.recorded_offset);
    return true;
}

bool read_end_record(const char* record, std::streamoff position, DirectoryPlace& place) {
    // The same single-disk test as for zip64: both disk numbers 0 and this disk's entries equal to
    // the total.
    if (le16(record + 4) != 0 || le16(record + 6) != 0 || le16(record + 8) != le16(record + 10)) return false;
    const uint32_t size = le32(record + 12);
    const uint32_t offset = le32(record + 16);
    if (static_cast<std::streamoff>(offset) + size > position) return false;
    place.recorded_offset = offset;
    // The directory is taken to end where the end record starts, so with the record at 1000 and a
    // size of 200 the search begins at 800 even if the recorded offset says 500.
    place.search_from = position - size;
    return true;
}

DirectoryPlace find_directory(ZipFile& file) {
    const std::streamoff tail = std::min(END_RECORD_SEARCH, file.size());
    const std::streamoff start = file.size() - tail;
    const std::string bytes = file.read(start, static_cast<size_t>(tail));
    // Scans backwards so the last signature wins; only that one is tried, and if neither it nor a
    // zip64 locator before it checks out, the search ends with the failure below.
    for (std::streamoff i = tail - static_cast<std::streamoff>(END_RECORD_SIZE); i > 0; --i) {
        if (bytes.compare(static_cast<size_t>(i), 4, END_RECORD) != 0) continue;
        DirectoryPlace place;
        const bool found = read_end_record(bytes.data() + i, start + i, place);
        const std::streamoff locator = i - static_cast<std::streamoff>(ZIP64_LOCATOR_SIZE);
        // A valid zip64 locator overrides the plain record, whose fields may be saturated;
        // read_zip64_place writes place only on success.
        if (locator >= 0 && bytes.compare(static_cast<size_t>(locator), 4, ZIP64_LOCATOR) == 0 &&
            read_zip64_place(file, bytes.data() + locator, place)) {
            return place;
        }
        if (found) return place;
        break;
    }
    file.fail("has no end of central directory record");
}

bool starts_a_record(const std::string& bytes, size_t at) {
    // An end record counts too, since an archive with no entries has its end record where the
    // directory would start.
    return bytes.compare(at, 4, CENTRAL_HEADER) == 0 || bytes.compare(at, 4, END_RECORD) == 0 ||
           bytes.compare(at, 4, ZIP64_END_RECORD) == 0;
}

// The first record at or after the place where the directory should start.
std::streamoff find_first_central_header(ZipFile& file, std::streamoff from) {
    constexpr size_t STEP = 64 << 10;
    // Windows overlap by 3 bytes, so a 4-byte signature straddling two windows is still seen: the
    // first covers 0 to 65535, the next starts at 65533.
    for (std::streamoff at = from; at + 4 <= file.size(); at += STEP - 3) {
        const size_t count = static_cast<size_t>(std::min<std::streamoff>(STEP, file.size() - at));
        const std::string bytes = file.read(at, count);
        for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
            if (starts_a_record(bytes, i)) return at + static_cast<std::streamoff>(i);
        }
    }
    file.fail("has no central directory");
}

struct CentralEntry {
    uint16_t method = 0;
    uint64_t size = 0;
    uint64_t compressed = 0;
    uint64_t local_offset = 0;
};

// The zip64 extra field holds, in this order, each of the 32-bit fields
// that it replaces.
void apply_zip64_extra(const char* extra, size_t extra_length, CentralEntry& entry) {
    for (size_t at = 0; at + 4 <= extra_length;) {
        const uint16_t id = le16(extra + at);
        const size_t length = le16(extra + at + 2);
        at += 4;
        // A block that claims more bytes than the extra field holds ends the scan, leaving the
        // entry's fields as they are.
        if (at + length > extra_length) return;
        if (id != ZIP64_EXTRA_ID) {
            at += length;
            continue;
        }
        const size_t end = at + length;
        // Only fields holding the saturated 32-bit value are replaced, in the order size,
        // compressed size, local offset; a zip64 block too short for the next one stops there.
        for (uint64_t* field : {&entry.size, &entry.compressed, &entry.local_offset}) {
            if (*field != IN_ZIP64_FIELD) continue;
            if (at + 8 > end) return;
            *field = le64(extra + at);
            at += 8;
        }
        return;
    }
}

uint64_t lzma_decoder_memory(ZipFile& file, uint64_t local_offset) {
    const std::string header = file.read(static_cast<std::streamoff>(local_offset), LOCAL_HEADER_SIZE);
    if (header.compare(0, 4, LOCAL_HEADER) != 0) file.fail("has a damaged local header");
    // The data starts after the local header's own name and extra field, whose lengths can differ
    // from the central header's.
    const uint64_t data = local_offset + LOCAL_HEADER_SIZE + le16(header.data() + 26) + le16(header.data() + 28);
    const std::string lzma = file.read(static_cast<std::streamoff>(data), LZMA_HEADER_SIZE);
    const unsigned properties = static_cast<unsigned char>(lzma[4]);
    // The properties byte packs (pb * 5 + lp) * 9 + lc, so the remainder by 9 is lc and the
    // quotient's remainder by 5 is lp.
    const unsigned literal_context_bits = properties % 9;
    const unsigned literal_position_bits = (properties / 9) % 5;
    const uint64_t dictionary = std::max(le32(lzma.data() + 5), LZMA_SMALLEST_DICTIONARY);
    // With lc 3, lp 0 and a 1 MiB dictionary: 1048576 + (1536 << 3) + 65536 = 1126400 bytes.
    return dictionary + (LZMA_LITERAL_TABLE << (literal_context_bits + literal_position_bits)) + LZMA_STATE_MEMORY;
}

uint64_t decoder_memory(ZipFile& file, const CentralEntry& entry) {
    switch (entry.method) {
        case STORED: return 0;
        case DEFLATE: return DEFLATE_MEMORY;
        case BZIP2: return BZIP2_MEMORY;
        case LZMA: return lzma_decoder_memory(file, entry.local_offset);
        default: break;
    }
    // An unsupported method fails the whole directory read, not just this entry.
    throw std::runtime_error("compression method " + std::to_string(entry.method) + " is not supported");
}

}  // namespace

ZipDirectory read_zip_directory(const std::string& zip_path) {
    ZipFile file(zip_path);
    const DirectoryPlace place = find_directory(file);
    const std::streamoff start = find_first_central_header(file, place.search_from);
    // How far the directory lies from where the end record placed it, such as bytes put in front
    // of the archive; it is added to every 32-bit local offset.
    const int64_t correction = start - static_cast<std::streamoff>(place.recorded_offset);
    // The directory and the end records after it, in one read.
    const std::string bytes = file.read(start, static_cast<size_t>(file.size() - start));
    ZipDirectory directory;
    for (size_t at = 0;;) {
        if (at + 4 > bytes.size()) file.fail("ends inside its central directory");
        // Reaching either end record ends the listing; anything other than a central header before
        // it is damage.
        if (bytes.compare(at, 4, END_RECORD) == 0 || bytes.compare(at, 4, ZIP64_END_RECORD) == 0) break;
        if (bytes.compare(at, 4, CENTRAL_HEADER) != 0) file.fail("has a damaged central directory");
        if (at + CENTRAL_HEADER_SIZE > bytes.size()) file.fail("ends inside its central directory");
        const char* fixed = bytes.data() + at;
        const size_t name_length = le16(fixed + 28);
        const size_t extra_length = le16(fixed + 30);
        const size_t comment_length = le16(fixed + 32);
        const size_t record_length = CENTRAL_HEADER_SIZE + name_length + extra_length + comment_length;
        // Checked only after the fixed part is known to be in the buffer, since the three lengths
        // come from it.
        if (at + record_length > bytes.size()) file.fail("ends inside its central directory");
        CentralEntry entry;
        entry.method = le16(fixed + 10);
        entry.compressed = le32(fixed + 20);
        entry.size = le32(fixed + 24);
        const uint32_t offset = le32(fixed + 42);
        // A saturated offset is kept as it is so that apply_zip64_extra recognizes it and puts the
        // 64-bit value in its place.
        entry.local_offset = offset == IN_ZIP64_FIELD ? offset : offset + correction;
        apply_zip64_extra(fixed + CENTRAL_HEADER_SIZE + name_length, extra_length, entry);
        // Runs after the zip64 extra is applied, so an LZMA entry's properties are read at its
        // real local offset.
        directory.largest_decoder = std::max(directory.largest_decoder, decoder_memory(file, entry));
        directory.entries.push_back({std::string(fixed + CENTRAL_HEADER_SIZE, name_length), entry.size,
                                     (le16(fixed + 8) & UTF8_NAME_FLAG) != 0});
        directory.name_bytes += name_length;
        at += record_length;
    }
    return directory;
}
