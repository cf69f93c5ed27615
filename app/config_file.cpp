#include "config_file.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include "app_state.h"
#include "startup.h"
#include "platform.h"

namespace fs = std::filesystem;

const char CONFIG_FILE_NAME[] = "Vornel.cfg";
const char PLAIN_ALPHABET[] = "abcdefghijklmnopqrstuvwxyz";
const char EMAIL_KEY_ALPHABET[] = BUILD_EMAIL_KEY_ALPHABET;
const char PASSWORD_KEY_ALPHABET[] = BUILD_PASSWORD_KEY_ALPHABET;
const unsigned char CONFIG_BYTE_MASK = BUILD_CONFIG_BYTE_MASK;

namespace {

// The default mask of earlier builds, whose files are still read.
constexpr unsigned char FORMER_CONFIG_BYTE_MASK = 0xFF;

constexpr bool is_letter_permutation(const char* alphabet) {
    bool seen[26] = {};
    int count = 0;
    for (; alphabet[count] != '\0'; ++count) {
        char c = alphabet[count];
        if (c < 'a' || c > 'z' || seen[c - 'a']) return false;
        seen[c - 'a'] = true;
    }
    return count == 26;
}

static_assert(is_letter_permutation(BUILD_EMAIL_KEY_ALPHABET), "EMAIL_KEY_ALPHABET must hold a-z once each");
static_assert(is_letter_permutation(BUILD_PASSWORD_KEY_ALPHABET), "PASSWORD_KEY_ALPHABET must hold a-z once each");
static_assert(BUILD_CONFIG_BYTE_MASK >= 0 && BUILD_CONFIG_BYTE_MASK <= 0xFF, "CONFIG_BYTE_MASK must be one byte");

char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char to_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string config_file_path() {
    return main_values.executable_folder + CONFIG_FILE_NAME;
}

std::string masked(std::string text, unsigned char mask = CONFIG_BYTE_MASK) {
    for (char& c : text) c = static_cast<char>(static_cast<unsigned char>(c) ^ mask);
    return text;
}

// A byte that masks to NUL would end its line early, one that masks to a
// line feed would split it: texts holding either are not stored.
bool storable(const std::string& text) {
    const char mask_to_nul = static_cast<char>(CONFIG_BYTE_MASK);
    const char mask_to_line_feed = static_cast<char>(CONFIG_BYTE_MASK ^ '\n');
    return text.find(mask_to_nul) == std::string::npos && text.find(mask_to_line_feed) == std::string::npos;
}

std::string up_to_nul(const std::string& text) {
    return text.substr(0, text.find('\0'));
}

// One line, cut after limit bytes; the rest up to the line feed is skipped.
// False when the line was longer than limit.
bool read_line(std::istream& file, size_t limit, std::string& line) {
    line.clear();
    bool whole = true;
    for (int c; (c = file.get()) != std::char_traits<char>::eof() && c != '\n';) {
        if (line.size() < limit) {
            line += static_cast<char>(c);
        } else {
            whole = false;
        }
    }
    return whole;
}

// The text of a stored line: its bytes up to a NUL, unmasked, up to a NUL.
std::string stored_text(const std::string& line, unsigned char mask) {
    return up_to_nul(masked(up_to_nul(line), mask));
}

// Length of the well-formed UTF-8 sequence at text[at], 0 when there is none.
size_t utf8_sequence_length(const std::string& text, size_t at) {
    const auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (size_t i = at + 2; i < at + length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    }
    return length;
}

// The input fields hold UTF-8 only: the GUI library aborts when it edits
// anything else. A damaged file, or a line cut inside a character, loses
// the bytes that form no character.
std::string valid_utf8(const std::string& text) {
    std::string kept;
    for (size_t at = 0; at < text.size();) {
        const size_t length = utf8_sequence_length(text, at);
        if (length == 0) {
            ++at;
            continue;
        }
        kept.append(text, at, length);
        at += length;
    }
    return kept;
}

bool is_control(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

bool is_printable_ascii(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x7F;
}

// A line reads as text of its kind: no control characters, and UTF-8 for
// the two credentials, which the input fields hold. The folder is narrow
// text of the system, which need not be UTF-8.
bool reads_as_text(const std::string& text, bool utf8) {
    if (std::any_of(text.begin(), text.end(), is_control)) return false;
    return !utf8 || valid_utf8(text) == text;
}

struct Reading {
    int text_lines = 0;
    size_t ascii_bytes = 0;
};

// How the whole file reads under a mask: the lines that read as text, then
// the bytes that are printable ASCII, as addresses and folders mostly are.
// Under the other mask each ASCII byte turns into one above 127.
Reading reading_under(unsigned char mask, const std::string& email_line, const std::string& password_line,
                      const std::string& folder_line) {
    Reading reading;
    const std::pair<const std::string*, bool> lines[] = {{&email_line, true}, {&password_line, true},
                                                         {&folder_line, false}};
    for (const auto& [line, utf8] : lines) {
        const std::string text = stored_text(*line, mask);
        if (reads_as_text(text, utf8)) ++reading.text_lines;
        reading.ascii_bytes += static_cast<size_t>(std::count_if(text.begin(), text.end(), is_printable_ascii));
    }
    return reading;
}

// Files of earlier builds were masked with another byte: the file is read
// with the mask under which it reads better as a whole, with the build's
// own when both read alike.
unsigned char mask_of_file(const std::string& email_line, const std::string& password_line,
                           const std::string& folder_line) {
    const Reading own = reading_under(CONFIG_BYTE_MASK, email_line, password_line, folder_line);
    const Reading former = reading_under(FORMER_CONFIG_BYTE_MASK, email_line, password_line, folder_line);
    const bool former_reads_better = former.text_lines != own.text_lines ? former.text_lines > own.text_lines
                                                                          : former.ascii_bytes > own.ascii_bytes;
    return former_reads_better ? FORMER_CONFIG_BYTE_MASK : CONFIG_BYTE_MASK;
}

void copy_into_field(const std::string& text, char* field, size_t capacity) {
    const size_t length = std::min(text.size(), capacity - 1);
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

bool differs_from_saved() {
    return email_input != saved_email || password_input != saved_password ||
           saved_destination != destination_folder;
}

}  // namespace

// Writes beside the file, readable by its owner only, then moves it over the
// old one: a rename happens whole or not at all.
bool replace_config_file(const std::string& content) {
    const fs::path path = narrow_to_path(config_file_path());
    const fs::path temporary = narrow_to_path(config_file_path() + ".tmp");
    std::error_code error;
    {
        if (!create_private_file(temporary)) return false;
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file) return false;
        fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write, error);
        if (!error) file.write(content.data(), static_cast<std::streamsize>(content.size()));
        file.close();
        if (error || !file) {
            fs::remove(temporary, error);
            return false;
        }
    }
    fs::rename(temporary, path, error);
    if (!error) return true;
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return false;
}

bool substitute_letters(const std::string& text, const std::string& from, const std::string& to,
                        std::string& out) {
    out.clear();
    if (from.size() != to.size()) return false;
    for (char c : text) {
        const size_t position = from.find(to_lower(c));
        if (position == std::string::npos) {
            out += c;
        } else {
            out += (c >= 'A' && c <= 'Z') ? to_upper(to[position]) : to[position];
        }
    }
    return true;
}

bool encode_config_field(const std::string& text, const std::string& key_alphabet, std::string& out) {
    return substitute_letters(text, PLAIN_ALPHABET, key_alphabet, out);
}

bool decode_config_field(const std::string& text, const std::string& key_alphabet, std::string& out) {
    return substitute_letters(text, key_alphabet, PLAIN_ALPHABET, out);
}

void read_config_file() {
    std::ifstream file(config_file_path(), std::ios::binary);
    if (!file) return;
    std::string email_line;
    std::string password_line;
    std::string folder_line;
    read_line(file, EMAIL_INPUT_SIZE - 1, email_line);
    read_line(file, PASSWORD_INPUT_SIZE - 1, password_line);
    const bool folder_whole = read_line(file, MAX_STORED_FOLDER_LENGTH, folder_line);
    // A folder of that name opens but cannot be read: like a missing file,
    // it keeps the defaults.
    if (file.bad()) return;
    file.close();
    // A file of an earlier build may let others read it until it is written
    // again, which may be never: its access is narrowed now.
    make_file_private(narrow_to_path(config_file_path()));

    const unsigned char mask = mask_of_file(email_line, password_line, folder_line);
    std::string email;
    std::string password;
    decode_config_field(stored_text(email_line, mask), EMAIL_KEY_ALPHABET, email);
    decode_config_field(stored_text(password_line, mask), PASSWORD_KEY_ALPHABET, password);
    saved_email = valid_utf8(email);
    saved_password = valid_utf8(password);
    copy_into_field(saved_email, email_input, EMAIL_INPUT_SIZE);
    copy_into_field(saved_password, password_input, PASSWORD_INPUT_SIZE);
    if (!folder_whole) return;
    destination_folder = stored_text(folder_line, mask);
    saved_destination = destination_folder;
}

void write_config_file() {
    if (config_written || !user_verified) return;
    if (!differs_from_saved()) return;
    config_written = true;
    std::string email_line;
    std::string password_line;
    encode_config_field(email_input, EMAIL_KEY_ALPHABET, email_line);
    encode_config_field(password_input, PASSWORD_KEY_ALPHABET, password_line);
    if (!storable(email_line) || !storable(password_line) || !storable(destination_folder)) return;
    replace_config_file(masked(email_line) + '\n' + masked(password_line) + '\n' + masked(destination_folder));
}
