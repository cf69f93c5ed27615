#include "zip_fixtures.h"

#include <stdexcept>

#include "temp_folder.h"

namespace {

struct FieldPlace {
    size_t local_offset;
    size_t central_offset;
    size_t width;
};

constexpr size_t LOCAL_NAME_OFFSET = 30;
constexpr size_t CENTRAL_NAME_OFFSET = 46;

FieldPlace place_of(HeaderField field) {
    switch (field) {
        case HeaderField::Method: return {8, 10, 2};
        case HeaderField::Crc: return {14, 16, 4};
        case HeaderField::Size: return {22, 24, 4};
    }
    throw std::logic_error("unknown header field");
}

bool has_signature_at(const std::string& bytes, size_t position, size_t name_offset, const char* signature) {
    return position >= name_offset && bytes.compare(position - name_offset, 4, signature, 4) == 0;
}

void put_field(std::string& bytes, size_t at, size_t width, uint32_t value) {
    for (size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

}  // namespace

void patch_entry_header(const std::filesystem::path& zip, const std::string& name, HeaderField field,
                        uint32_t value) {
    std::string bytes = read_file(zip);
    FieldPlace place = place_of(field);
    int patched = 0;
    for (size_t at = bytes.find(name); at != std::string::npos; at = bytes.find(name, at + 1)) {
        if (has_signature_at(bytes, at, LOCAL_NAME_OFFSET, "PK\3\4")) {
            put_field(bytes, at - LOCAL_NAME_OFFSET + place.local_offset, place.width, value);
            ++patched;
        } else if (has_signature_at(bytes, at, CENTRAL_NAME_OFFSET, "PK\1\2")) {
            put_field(bytes, at - CENTRAL_NAME_OFFSET + place.central_offset, place.width, value);
            ++patched;
        }
    }
    if (patched != 2) throw std::logic_error("entry " + name + " not found in both headers");
    write_file(zip, bytes);
}

void cut_file_in_half(const std::filesystem::path& path) {
    std::string bytes = read_file(path);
    write_file(path, bytes.substr(0, bytes.size() / 2));
}
