#include "file_names.h"

#include "string_functions.h"

namespace {

// The separators, a NUL (where the system cuts a path), and what Windows
// refuses. Control characters are refused apart from this list.
const std::string CHARACTERS_NOT_IN_A_NAME("/\\\0<>:\"|?*", 10);

// Names that Windows opens as devices, whatever extension follows.
const char* const DEVICE_NAMES[] = {"con", "prn", "aux", "nul"};
const char* const NUMBERED_DEVICE_NAMES[] = {"com", "lpt"};

}  // namespace

bool holds_character_not_in_a_name(const std::string& text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || CHARACTERS_NOT_IN_A_NAME.find(c) != std::string::npos) return true;
    }
    return false;
}

bool is_device_name(const std::string& name) {
    std::string base = lower_case(name.substr(0, name.find('.')));
    base.erase(base.find_last_not_of(' ') + 1);
    for (const char* device : DEVICE_NAMES) {
        if (base == device) return true;
    }
    for (const char* device : NUMBERED_DEVICE_NAMES) {
        if (base.size() == 4 && base.compare(0, 3, device) == 0 && base[3] >= '1' && base[3] <= '9') return true;
    }
    return false;
}

std::string name_as_windows_opens_it(std::string name) {
    name.erase(name.find_last_not_of(". ") + 1);
    return name;
}

bool is_plain_file_name(const std::string& name) {
    if (name.empty() || holds_character_not_in_a_name(name) || is_device_name(name)) return false;
    // Windows drops a trailing dot or space, which also covers "." and "..".
    return name.back() != '.' && name.back() != ' ';
}
