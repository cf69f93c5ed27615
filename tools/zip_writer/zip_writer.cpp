/*
 * Writes zip archives one entry at a time. ZipWriter::add compresses each entry in memory with
 * zlib, bzip2 or liblzma, records its CRC, sizes and offset, and writes a local header, the data
 * and, if the layout asks, a data descriptor. finish then writes a central header for every kept
 * record, followed by the end records, and closes the file. The writer's shared state is offset_:
 * it starts after the prefix or at 0, each write advances it, and it is where each entry's offset
 * comes from. The ZipLayout given at construction shapes every header, so construct first, add any
 * number of entries, and call finish last.
 */
#include "zip_writer.h"

#include <bzlib.h>
#include <lzma.h>
#ifndef _WIN32
#include <unistd.h>
#endif
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace {

constexpr uint16_t DOS_TIME = (12 << 11);                      // 12:00:00
constexpr uint16_t DOS_DATE = ((2026 - 1980) << 9) | (1 << 5) | 1;  // 2026-01-01
constexpr uint16_t FLAG_ENCRYPTED = 1 << 0;
constexpr uint16_t FLAG_LZMA_END_MARKER = 1 << 1;
constexpr uint16_t FLAG_DATA_DESCRIPTOR = 1 << 3;
constexpr uint16_t FLAG_UTF8_NAME = 1 << 11;
constexpr uint16_t MADE_BY_UNIX = 3 << 8;
constexpr uint16_t VERSION_ZIP64 = 45;
constexpr uint16_t ZIP64_EXTRA_ID = 0x0001;
// What a 32-bit field holds when the zip64 extra field or record has the value.
constexpr uint32_t IN_ZIP64_FIELD = 0xFFFFFFFF;

// Little-endian, low byte first: 0x1234 becomes 0x34 then 0x12.
void put16(std::string& out, uint16_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

void put32(std::string& out, uint32_t value) {
    put16(out, static_cast<uint16_t>(value & 0xFFFF));
    put16(out, static_cast<uint16_t>(value >> 16));
}

void put64(std::string& out, uint64_t value) {
    put32(out, static_cast<uint32_t>(value & 0xFFFFFFFF));
    put32(out, static_cast<uint32_t>(value >> 32));
}

std::string deflate_raw(const std::string& data) {
    z_stream stream{};
    // A window of -15 makes raw deflate with no zlib header or checksum, which is the form zip
    // entries store.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    // deflateBound is the largest output this input can give, so the single Z_FINISH call can end
    // the stream; if it doesn't, the result is not Z_STREAM_END and the function throws.
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
    return out;
}

std::string bzip2(const std::string& data) {
    // One percent plus 600 bytes is bzip2's bound for one-shot output, e.g. 10000 bytes gives
    // 10700. size goes in as the room and comes back as the length written.
    unsigned int size = static_cast<unsigned int>(data.size() + data.size() / 100 + 600);
    std::string out(size, '\0');
    if (BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(data.data()),
                                 static_cast<unsigned int>(data.size()), 9, 0, 0) != BZ_OK) {
        throw std::runtime_error("BZ2_bzBuffToBuffCompress failed");
    }
    out.resize(size);
    return out;
}

// Zip's LZMA entries: the SDK version, the size of the properties, the
// properties, then a raw LZMA stream that ends with its end marker.
std::string lzma_for_zip(const std::string& data, uint32_t declared_dictionary) {
    lzma_options_lzma options;
    // Preset 1 favours speed; lzma_lzma_preset returns true on failure.
    if (lzma_lzma_preset(&options, 1)) throw std::runtime_error("lzma_lzma_preset failed");
    lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    uint8_t properties[5];
    if (lzma_properties_encode(&filters[0], properties) != LZMA_OK) {
        throw std::runtime_error("lzma_properties_encode failed");
    }
    // Overwrites only the dictionary size in property bytes 1 to 4, little-endian (1<<24 becomes
    // 00 00 00 01); the encoder still uses the preset's dictionary because options is unchanged.
    if (declared_dictionary != 0) {
        for (int i = 0; i < 4; ++i) properties[1 + i] = static_cast<uint8_t>(declared_dictionary >> (8 * i));
    }
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&stream, filters) != LZMA_OK) throw std::runtime_error("lzma_raw_encoder failed");
    std::string out;
    // Nine header bytes precede the stream: two version bytes, the properties' size 5 as 16 bits,
    // then the five properties.
    out += static_cast<char>(9);
    out += static_cast<char>(20);
    put16(out, 5);
    out.append(reinterpret_cast<const char*>(properties), 5);
    size_t header = out.size();
    // Room for the input plus half again plus 4096; if the stream does not fit, lzma_code stops
    // short of LZMA_STREAM_END and the function throws.
    out.resize(header + data.size() + data.size() / 2 + 4096);
    stream.next_in = reinterpret_cast<const uint8_t*>(data.data());
    stream.avail_in = data.size();
    stream.next_out = reinterpret_cast<uint8_t*>(out.data() + header);
    stream.avail_out = out.size() - header;
    // The raw LZMA1 encoder ends the stream with its end marker on LZMA_FINISH, which add
    // announces with FLAG_LZMA_END_MARKER.
    lzma_ret result = lzma_code(&stream, LZMA_FINISH);
    out.resize(header + stream.total_out);
    lzma_end(&stream);
    if (result != LZMA_STREAM_END) throw std::runtime_error("lzma_code failed");
    return out;
}

uint16_t version_needed(ZipMethod method) {
    switch (method) {
        case ZipMethod::Stored: return 10;
        case ZipMethod::Deflate: return 20;
        case ZipMethod::Bzip2: return 46;
        case ZipMethod::Lzma: return 63;
    }
    // Only reached for a value outside the enum.
    return 20;
}

}  // namespace

std::string compress_for_zip(const std::string& data, ZipMethod method, uint32_t declared_lzma_dictionary) {
    switch (method) {
        case ZipMethod::Stored: return data;
        case ZipMethod::Deflate: return deflate_raw(data);
        case ZipMethod::Bzip2: return bzip2(data);
        case ZipMethod::Lzma: return lzma_for_zip(data, declared_lzma_dictionary);
    }
    return data;
}

ZipWriter::ZipWriter(const std::filesystem::path& path, ZipLayout layout)
    : file_(std::fopen(path.string().c_str(), "wb")), layout_(std::move(layout)) {
    if (!file_) throw std::runtime_error("cannot create " + path.string());
    write(layout_.prefix);
    if (!layout_.offsets_from_file_start) offset_ = 0;
}

ZipWriter::~ZipWriter() {
    if (file_) std::fclose(file_);
}

// The fields that the local header and the central directory share, from
// the version needed to the name's length; the data descriptor, or the zip64
// extra field, holds what these fields leave out.
void ZipWriter::put_shared_fields(std::string& header, const CentralRecord& record, bool in_local_header) const {
    // Only the local header in descriptor mode gets zeros for CRC and sizes; central headers
    // always carry the real values.
    const bool sizes_after_data = in_local_header && layout_.data_descriptors;
    // Zip64 raises the version needed to at least 45; LZMA's 63 stays as it is.
    put16(header, layout_.zip64 ? std::max<uint16_t>(record.version_needed, VERSION_ZIP64) : record.version_needed);
    put16(header, record.flags | (layout_.data_descriptors ? FLAG_DATA_DESCRIPTOR : 0));
    put16(header, record.method);
    put16(header, DOS_TIME);
    put16(header, DOS_DATE);
    put32(header, sizes_after_data ? 0 : record.crc);
    if (layout_.zip64) {
        // Both 32-bit sizes are marked in zip64 mode whatever the real sizes are, so readers take
        // them from the extra field.
        put32(header, IN_ZIP64_FIELD);
        put32(header, IN_ZIP64_FIELD);
    } else {
        put32(header, sizes_after_data ? 0 : record.compressed_size);
        put32(header, sizes_after_data ? 0 : record.size);
    }
    put16(header, static_cast<uint16_t>(record.name.size()));
}

void ZipWriter::put_local_header(std::string& header, const CentralRecord& record) const {
    put32(header, 0x04034b50);
    put_shared_fields(header, record, true);
    if (!layout_.zip64) {
        put16(header, 0);
        header += record.name;
        return;
    }
    // A local zip64 field holds both sizes, zeros when a descriptor follows.
    const bool sizes_after_data = layout_.data_descriptors;
    // An extra-field length of 20 is the field's 4-byte tag and length plus two 8-byte sizes,
    // uncompressed first.
    put16(header, 20);
    header += record.name;
    put16(header, ZIP64_EXTRA_ID);
    put16(header, 16);
    put64(header, sizes_after_data ? 0 : record.size);
    put64(header, sizes_after_data ? 0 : record.compressed_size);
}

void ZipWriter::put_central_header(std::string& header, const CentralRecord& record) const {
    put32(header, 0x02014b50);
    put16(header, record.made_by);
    put_shared_fields(header, record, false);
    // 28 is 4 bytes of tag and length plus three 8-byte values; the three zeros after it are the
    // comment length, the starting disk and the internal attributes.
    put16(header, layout_.zip64 ? 28 : 0);
    put16(header, 0);
    put16(header, 0);
    put16(header, 0);
    put32(header, record.external_attributes);
    put32(header, layout_.zip64 ? IN_ZIP64_FIELD : static_cast<uint32_t>(record.offset));
    header += record.name;
    if (!layout_.zip64) return;
    put16(header, ZIP64_EXTRA_ID);
    put16(header, 24);
    put64(header, record.size);
    put64(header, record.compressed_size);
    put64(header, record.offset);
}

// Sizes take 8 bytes each in an entry with a zip64 extra field.
std::string ZipWriter::data_descriptor(const CentralRecord& record) const {
    // The descriptor puts the compressed size before the uncompressed one, the opposite order to
    // the zip64 extra field.
    std::string descriptor;
    put32(descriptor, 0x08074b50);
    put32(descriptor, record.crc);
    if (layout_.zip64) {
        put64(descriptor, record.compressed_size);
        put64(descriptor, record.size);
    } else {
        put32(descriptor, record.compressed_size);
        put32(descriptor, record.size);
    }
    return descriptor;
}

void ZipWriter::write(const std::string& bytes) {
    // A short write throws before offset_ moves, so offset_ counts only bytes fwrite accepted.
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        throw std::runtime_error("zip write failed");
    }
    offset_ += bytes.size();
}

void ZipWriter::add(const ZipEntry& entry) {
    // Compresses first because the local header needs the compressed size, so the whole entry is
    // held in memory.
    std::string compressed = compress_for_zip(entry.data, entry.method, entry.declared_lzma_dictionary);
    CentralRecord record{};
    record.name = entry.name;
    record.version_needed = version_needed(entry.method);
    record.flags = (entry.method == ZipMethod::Lzma ? FLAG_LZMA_END_MARKER : 0) |
                   (entry.encrypted_flag ? FLAG_ENCRYPTED : 0) | (entry.utf8_name_flag ? FLAG_UTF8_NAME : 0);
    record.method = static_cast<uint16_t>(entry.method);
    // The CRC covers the uncompressed data.
    record.crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()), static_cast<uInt>(entry.data.size())));
    record.compressed_size = static_cast<uint32_t>(compressed.size());
    record.size = static_cast<uint32_t>(entry.data.size());
    // The Unix mode sits in the high 16 bits: 0100644 gives 0x81A40000.
    record.external_attributes = entry.unix_mode << 16;
    // The high byte marks the Unix system only when a mode is given; the low byte is always 63.
    record.made_by = (entry.unix_mode ? MADE_BY_UNIX : 0) | 63;
    // Read before the header is written, so this is where the local header starts.
    record.offset = offset_;

    std::string header;
    put_local_header(header, record);
    write(header);
    write(compressed);
    if (layout_.data_descriptors) write(data_descriptor(record));
    records_.push_back(record);
}

// The end of central directory record, after the zip64 end record and its
// locator in a zip64 archive, whose 32-bit fields then send readers there.
std::string ZipWriter::end_records(uint64_t directory_offset) const {
    // Called after the central headers are written, so offset_ minus their start is the
    // directory's size.
    const uint64_t count = records_.size();
    const uint64_t directory_size = offset_ - directory_offset;
    std::string end;
    if (layout_.zip64) {
        put32(end, 0x06064b50);
        // 44 is the record's length after its signature and this size field.
        put64(end, 44);
        put16(end, VERSION_ZIP64);
        put16(end, VERSION_ZIP64);
        put32(end, 0);
        put32(end, 0);
        put64(end, count);
        put64(end, count);
        put64(end, directory_size);
        put64(end, directory_offset);
        // The locator points at the zip64 end record at offset_, which has not advanced yet
        // because end is not written until later; it names disk 0 of 1 disk.
        put32(end, 0x07064b50);
        put32(end, 0);
        put64(end, offset_);
        put32(end, 1);
    } else if (count > UINT16_MAX) {
        // Without zip64 the count must fit the 16-bit fields.
        throw std::runtime_error("zip of more than 65535 entries needs zip64");
    }
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    // In zip64 mode 0xFFFF and 0xFFFFFFFF send readers to the zip64 end record.
    put16(end, layout_.zip64 ? UINT16_MAX : static_cast<uint16_t>(count));
    put16(end, layout_.zip64 ? UINT16_MAX : static_cast<uint16_t>(count));
    put32(end, layout_.zip64 ? IN_ZIP64_FIELD : static_cast<uint32_t>(directory_size));
    put32(end, layout_.zip64 ? IN_ZIP64_FIELD : static_cast<uint32_t>(directory_offset));
    put16(end, static_cast<uint16_t>(layout_.comment.size()));
    end += layout_.comment;
    return end;
}

void ZipWriter::finish() {
    // Taken before any central header is written, so it marks the directory's first byte.
    const uint64_t directory_offset = offset_;
    for (const CentralRecord& record : records_) {
        std::string header;
        put_central_header(header, record);
        write(header);
    }
    write(end_records(directory_offset));
    // Buffered bytes reach the file only now: a full disk shows here.
    const int closed = std::fclose(file_);
    // Cleared so that the destructor does not close the file again.
    file_ = nullptr;
    if (closed != 0) throw std::runtime_error("zip write failed");
}

void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries, const ZipLayout& layout) {
    // If add throws, the destructor closes the partial file and leaves it on disk.
    ZipWriter writer(path, layout);
    for (const ZipEntry& entry : entries) writer.add(entry);
    writer.finish();
}

namespace {

#ifdef _WIN32
// Windows' C library has no mkstemp: a random name that no file has yet.
std::string unique_temp_file() {
    std::random_device seed;
    // Each try opens with "wbx", which fails if the name exists, so no existing file is reused;
    // after 100 taken names it gives up.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("vornel-zip-" + std::to_string(seed()));
        if (FILE* file = std::fopen(path.string().c_str(), "wbx")) {
            std::fclose(file);
            return path.string();
        }
    }
    throw std::runtime_error("no temporary file");
}
#else
std::string unique_temp_file() {
    std::string path = (std::filesystem::temp_directory_path() / "vornel-zip-XXXXXX").string();
    // mkstemp fills in the XXXXXX in place and creates the file; it is closed at once and left
    // empty for write_zip to reopen.
    const int descriptor = mkstemp(path.data());
    if (descriptor < 0) throw std::runtime_error("mkstemp failed");
    close(descriptor);
    return path;
}
#endif

}  // namespace

std::string zip_bytes(const std::vector<ZipEntry>& entries, const ZipLayout& layout) {
    const std::string path = unique_temp_file();
    std::ostringstream bytes;
    try {
        write_zip(path, entries, layout);
        // The stream closes at the end of the try block, before remove runs.
        std::ifstream file(path, std::ios::binary);
        bytes << file.rdbuf();
    } catch (...) {
        // The temporary file is removed on failure too, then the error goes on to the caller.
        std::filesystem::remove(path);
        throw;
    }
    std::filesystem::remove(path);
    return bytes.str();
}

std::string patterned_data(size_t size, unsigned seed) {
    std::string data(size, '\0');
    // The same seed always gives the same bytes.
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        // In each 64 bytes, the first 48 repeat one letter picked by block index plus seed and the
        // last 16 come from the generator: seed 0 gives 48 'a', 16 varied bytes, then 48 'b'.
        data[i] = static_cast<char>((i % 64 < 48) ? 'a' + (i / 64 + seed) % 26 : (state >> 16) & 0xFF);
    }
    return data;
}
