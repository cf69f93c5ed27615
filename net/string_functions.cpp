/*
 * Byte-oriented helpers for splitting, searching, encoding and converting text. text_field,
 * first_word, is_numeric_version and path_leaf_holds_word all split with split_string and then
 * look at one item, so each inherits its dropping of empty items.
 */
#include "string_functions.h"

#include "platform.h"

namespace {

bool is_ascii_letter_or_digit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// A byte of a character beyond ASCII continues a word: most such characters
// are letters ("Quenvold\xc3\xa9"), and a file of another product must never
// pass for this one's.
bool continues_a_word(char c) {
    return is_ascii_letter_or_digit(c) || static_cast<unsigned char>(c) >= 0x80;
}

// True at the end of the text or at a character that cannot continue a word.
bool bounds_a_word(const std::string& text, size_t position) {
    return position >= text.size() || !continues_a_word(text[position]);
}

bool is_unreserved(char c) {
    return is_ascii_letter_or_digit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

}  // namespace

void split_string(const std::string& text, char delimiter, std::vector<std::string>& list) {
    list.clear();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(delimiter, start);
        if (end == std::string::npos) end = text.size();
        if (end > start) list.push_back(text.substr(start, end - start));
        // When end is the text's size, start passes it and the loop stops; e.g. "a,,b," gives only
        // "a" and "b".
        start = end + 1;
    }
}

std::string text_field(const std::string& text, char delimiter, size_t n) {
    std::vector<std::string> fields;
    split_string(text, delimiter, fields);
    return n < fields.size() ? fields[n] : std::string();
}

std::string first_word(const std::string& text) {
    // Leading spaces do not matter: "  ab cd" splits to "ab" first.
    return text_field(text, ' ', 0);
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    size_t position = text.find(from);
    while (position != std::string::npos) {
        text.replace(position, from.size(), to);
        // Searching on from the end of the insert keeps a replacement that contains from, such as
        // a doubled backslash, from being replaced again without end.
        position = text.find(from, position + to.size());
    }
}

bool path_leaf_holds_word(const std::string& path, const std::string& word) {
    if (word.empty()) return false;
    std::vector<std::string> components;
    split_string(path, PATH_SEPARATOR, components);
    // Empty components are dropped, so with a trailing separator the last named component is the
    // leaf.
    const std::string leaf = components.empty() ? std::string() : components.back();
    // Every occurrence counts: "QuenvoldX_Quenvold.wav" holds "Quenvold" in its second.
    for (size_t at = leaf.find(word); at != std::string::npos; at = leaf.find(word, at + 1)) {
        const bool bounded_before = at == 0 || bounds_a_word(leaf, at - 1);
        if (bounded_before && bounds_a_word(leaf, at + word.size())) return true;
    }
    return false;
}

std::string lower_case(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string percent_encode(const std::string& text) {
    static const char HEX_DIGITS[] = "0123456789ABCDEF";
    std::string encoded;
    for (char c : text) {
        // The unsigned byte keeps shifts and masks within 0..255; e.g. a space becomes "%20" and
        // byte 0xE9 becomes "%E9".
        const unsigned char byte = static_cast<unsigned char>(c);
        if (is_unreserved(c)) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += HEX_DIGITS[byte >> 4];
            encoded += HEX_DIGITS[byte & 0x0F];
        }
    }
    return encoded;
}

bool is_numeric_version(const std::string& version) {
    // Since empty items are dropped, ".5" still yields "5" and passes, while "v1.0" fails at "v".
    std::string major = text_field(version, '.', 0);
    if (major.empty()) return false;
    for (char c : major) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

std::string wide_to_ansi(const std::wstring& wide) {
    // Adding one makes the conversion include the NUL that c_str guarantees; L"ab" gives count 3
    // and the three bytes "ab\0".
    int count = static_cast<int>(wide.size()) + 1;
    int size = wide_to_narrow(wide.c_str(), count, nullptr, 0);
    if (size <= 0) return "";
    std::string narrow(static_cast<size_t>(size), '\0');
    wide_to_narrow(wide.c_str(), count, narrow.data(), size);
    return narrow;
}

std::string wide_to_ansi_text(const std::wstring& wide) {
    std::string narrow = wide_to_ansi(wide);
    if (!narrow.empty()) narrow.pop_back();
    return narrow;
}
