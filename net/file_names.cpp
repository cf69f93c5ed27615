#include "file_names.h"

#include "string_functions.h"

namespace {

// The separators, a NUL (where the system cuts a path), and what Windows
// refuses. Control characters are refused apart from this list.
const std::string CHARACTERS_NOT_IN_A_NAME("/\\\0<>:\"|?*", 10);

// Names that Windows opens as devices, whatever extension follows.
const char* const DEVICE_NAMES[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};
const char* const NUMBERED_DEVICE_NAMES[] = {"com", "lpt"};
// Windows takes the superscript digits one to three as device numbers too:
// single bytes in the Windows code page, two in UTF-8.
const char* const SUPERSCRIPT_DIGITS[] = {"\xb9", "\xb2", "\xb3", "\xc2\xb9", "\xc2\xb2", "\xc2\xb3"};

bool is_device_number(const std::string& text) {
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '9') return true;
    for (const char* digit : SUPERSCRIPT_DIGITS) {
        if (text == digit) return true;
    }
    return false;
}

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
        if (base.size() > 3 && base.compare(0, 3, device) == 0 && is_device_number(base.substr(3))) return true;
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
