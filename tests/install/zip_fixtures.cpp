/*
 * Finds where a named entry's fields sit in a zip's raw bytes and overwrites them, to make damaged
 * fixtures. find_entry runs four steps in a fixed order: find both headers, then the local fields,
 * the central fields and the data descriptor. Each step relies on the places set by the ones
 * before it. patch_entry_header and flip_data_byte read the whole file, change it in memory and
 * write it back, and read_stream drains an entry's stream.
 */
#include "zip_fixtures.h"

#include <stdexcept>

#include "temp_folder.h"

namespace {

// Fixed header lengths before the name: 30 bytes in a local header, 46 in a central one.
constexpr size_t LOCAL_NAME_OFFSET = 30;
constexpr size_t CENTRAL_NAME_OFFSET = 46;
// Bit 3 of the general-purpose flags: sizes and CRC follow the data in a descriptor.
constexpr uint16_t FLAG_DATA_DESCRIPTOR = 1 << 3;
constexpr uint16_t ZIP64_EXTRA_ID = 0x0001;
// A 32-bit size of all ones means the real value is in the zip64 extra field.
constexpr uint32_t IN_ZIP64_FIELD = 0xFFFFFFFF;

uint64_t get_field(const std::string& bytes, size_t at, size_t width) {
    // Throws instead of reading past the end: at 10 with width 4 on a 12-byte string throws.
    if (at + width > bytes.size()) throw std::logic_error("zip field beyond the file's end");
    uint64_t value = 0;
    // Little-endian: the bytes 0x34 0x12 give 0x1234.
    for (size_t i = 0; i < width; ++i) value |= uint64_t(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

void put_field(std::string& bytes, size_t at, size_t width, uint64_t value) {
    // Writes the low byte first and drops value bits above width; put_if_held checks that the
    // value fits.
    for (size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

bool has_signature_at(const std::string& bytes, size_t position, size_t name_offset, const char* signature) {
    // The position >= name_offset test keeps the unsigned subtraction from wrapping before the 4
    // signature bytes are compared.
    return position >= name_offset && bytes.compare(position - name_offset, 4, signature, 4) == 0;
}

// The position of the zip64 extra field's data in the extra block at start,
// or npos.
size_t zip64_field(const std::string& bytes, size_t start, size_t length) {
    // Each extra record is a 2-byte id, a 2-byte size and its data. After a record of size 5, the
    // next one starts 9 bytes later.
    for (size_t at = start; at + 4 <= start + length;) {
        // get_field throws if a record's header runs past the file.
        const size_t size = get_field(bytes, at + 2, 2);
        if (get_field(bytes, at, 2) == ZIP64_EXTRA_ID) return at + 4;
        at += 4 + size;
    }
    return std::string::npos;
}

// Where an entry's fields sit in the archive's bytes. A place is npos where
// the archive does not hold the field there (a data descriptor or a zip64
// field holds it instead).
struct EntryPlaces {
    size_t local_header = std::string::npos;
    size_t central_header = std::string::npos;
    size_t local_crc = std::string::npos;
    size_t local_size = std::string::npos;
    // 4 for a 32-bit field, 8 when the size sits in a zip64 field.
    size_t local_size_width = 4;
    size_t central_size = std::string::npos;
    size_t central_size_width = 4;
    // First byte of the entry's stored data, just after the local header's name and extra block.
    size_t data = 0;
    bool local_zip64 = false;
    // Taken from the central header; it finds the descriptor and bounds flip_data_byte's offset.
    uint64_t compressed_size = 0;
    size_t descriptor_crc = std::string::npos;
    size_t descriptor_size = std::string::npos;
    size_t descriptor_size_width = 4;
};

void find_headers(const std::string& bytes, const std::string& name, EntryPlaces& places) {
    // The name may also turn up in data or in other names. An occurrence counts only with a
    // signature at the fixed offset before it and a matching name-length field, and a later match
    // overwrites an earlier one.
    for (size_t at = bytes.find(name); at != std::string::npos; at = bytes.find(name, at + 1)) {
        if (has_signature_at(bytes, at, LOCAL_NAME_OFFSET, "PK\3\4") &&
            get_field(bytes, at - LOCAL_NAME_OFFSET + 26, 2) == name.size()) {
            places.local_header = at - LOCAL_NAME_OFFSET;
        } else if (has_signature_at(bytes, at, CENTRAL_NAME_OFFSET, "PK\1\2") &&
                   get_field(bytes, at - CENTRAL_NAME_OFFSET + 28, 2) == name.size()) {
            places.central_header = at - CENTRAL_NAME_OFFSET;
        }
    }
    if (places.local_header == std::string::npos || places.central_header == std::string::npos) {
        // Both headers are needed: the patches write to each of them.
        throw std::logic_error("entry " + name + " not found in both headers");
    }
}

void find_local_fields(const std::string& bytes, const std::string& name, EntryPlaces& places) {
    const size_t local = places.local_header;
    const size_t extra_length = get_field(bytes, local + 28, 2);
    const size_t local_zip64 = zip64_field(bytes, local + LOCAL_NAME_OFFSET + name.size(), extra_length);
    // With a 6-byte name and a 20-byte extra block, the data starts at local + 56.
    places.data = local + LOCAL_NAME_OFFSET + name.size() + extra_length;
    places.local_zip64 = local_zip64 != std::string::npos;
    // With a descriptor, the local CRC and size stay npos because the descriptor holds them.
    if (get_field(bytes, local + 6, 2) & FLAG_DATA_DESCRIPTOR) return;
    places.local_crc = local + 14;
    // Offset 22 holds the uncompressed size. When it reads all ones but no zip64 field exists,
    // local_size stays npos and is skipped.
    if (get_field(bytes, local + 22, 4) != IN_ZIP64_FIELD) {
        places.local_size = local + 22;
    } else if (places.local_zip64) {
        places.local_size = local_zip64;
        places.local_size_width = 8;
    }
}

// The central zip64 field holds, in this order, the sizes and the offset that
// the 32-bit fields leave to it.
void find_central_fields(const std::string& bytes, const std::string& name, EntryPlaces& places) {
    const size_t central = places.central_header;
    const bool size_in_zip64 = get_field(bytes, central + 24, 4) == IN_ZIP64_FIELD;
    const bool compressed_in_zip64 = get_field(bytes, central + 20, 4) == IN_ZIP64_FIELD;
    // Offset 30 holds the central extra block's length.
    size_t zip64 = zip64_field(bytes, central + CENTRAL_NAME_OFFSET + name.size(), get_field(bytes, central + 30, 2));
    if ((size_in_zip64 || compressed_in_zip64) && zip64 == std::string::npos) {
        throw std::logic_error("entry " + name + " has no zip64 field");
    }
    places.central_size = central + 24;
    if (size_in_zip64) {
        places.central_size = zip64;
        places.central_size_width = 8;
        // The compressed size comes after the 8-byte uncompressed size in the zip64 field.
        zip64 += 8;
    }
    places.compressed_size = compressed_in_zip64 ? get_field(bytes, zip64, 8) : get_field(bytes, central + 20, 4);
}

void find_descriptor(const std::string& bytes, EntryPlaces& places) {
    if (!(get_field(bytes, places.local_header + 6, 2) & FLAG_DATA_DESCRIPTOR)) return;
    size_t at = places.data + places.compressed_size;
    // The descriptor's signature is optional; when present it is stepped over.
    if (bytes.compare(at, 4, "PK\7\10") == 0) at += 4;
    places.descriptor_crc = at;
    // Descriptor sizes are 8 bytes when the local header carries a zip64 field.
    places.descriptor_size_width = places.local_zip64 ? 8 : 4;
    // The uncompressed size follows the CRC and the compressed size: at 1000 with width 8 it sits
    // at 1012.
    places.descriptor_size = at + 4 + places.descriptor_size_width;
}

EntryPlaces find_entry(const std::string& bytes, const std::string& name) {
    EntryPlaces places;
    find_headers(bytes, name, places);
    find_local_fields(bytes, name, places);
    find_central_fields(bytes, name, places);
    // Must run last: it needs data and compressed_size from the earlier steps.
    find_descriptor(bytes, places);
    return places;
}

void put_if_held(std::string& bytes, size_t at, size_t width, uint64_t value) {
    if (at == std::string::npos) return;
    // A field narrower than 8 bytes must hold the whole value: 100000 fits 4 bytes, but not 2.
    if (width < 8 && value >> (8 * width)) throw std::logic_error("value too large for a zip field");
    put_field(bytes, at, width, value);
}

}  // namespace

void patch_entry_header(const std::filesystem::path& zip, const std::string& name, HeaderField field,
                        uint64_t value) {
    std::string bytes = read_file(zip);
    const EntryPlaces places = find_entry(bytes, name);
    switch (field) {
        case HeaderField::Method:
            // The method sits at offset 8 locally and 10 centrally; both are written so the
            // headers agree.
            put_field(bytes, places.local_header + 8, 2, value);
            put_field(bytes, places.central_header + 10, 2, value);
            break;
        case HeaderField::Crc:
            // The CRC sits at 14 locally and 16 centrally, and in the descriptor when there is
            // one.
            put_if_held(bytes, places.local_crc, 4, value);
            put_field(bytes, places.central_header + 16, 4, value);
            put_if_held(bytes, places.descriptor_crc, 4, value);
            break;
        case HeaderField::Size:
            // Only the uncompressed-size fields change; the compressed sizes stay as written.
            put_if_held(bytes, places.local_size, places.local_size_width, value);
            put_if_held(bytes, places.central_size, places.central_size_width, value);
            put_if_held(bytes, places.descriptor_size, places.descriptor_size_width, value);
            break;
    }
    write_file(zip, bytes);
}

void flip_data_byte(const std::filesystem::path& zip, const std::string& name, size_t offset) {
    std::string bytes = read_file(zip);
    const EntryPlaces places = find_entry(bytes, name);
    // The offset must fall inside the entry's stored bytes.
    if (offset >= places.compressed_size) throw std::logic_error("entry " + name + " is shorter than the offset");
    // XOR with 0x5A flips four bits, so the byte always changes.
    bytes[places.data + offset] = static_cast<char>(bytes[places.data + offset] ^ 0x5A);
    write_file(zip, bytes);
}

void cut_file_in_half(const std::filesystem::path& path) {
    std::string bytes = read_file(path);
    // For an odd size the shorter half is kept: 11 bytes leave 5.
    write_file(path, bytes.substr(0, bytes.size() / 2));
}

std::string read_stream(ZipArchive& archive, const ZipArchiveEntry& entry) {
    ZipEntryStream stream = archive.open_stream(entry);
    std::string content;
    char buffer[4096];
    // Reads stop at the first read that returns 0 bytes.
    for (size_t count; (count = stream.read(buffer, sizeof buffer)) > 0;) content.append(buffer, count);
    return content;
}
