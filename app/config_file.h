// "Vornel.cfg" beside the program: the e-mail address, the password and the
// destination folder of the last sign-in. The letters are substituted and
// every byte masked: the file is obfuscated, not encrypted.
#pragma once

#include <cstddef>
#include <string>

extern const char CONFIG_FILE_NAME[];
extern const char PLAIN_ALPHABET[];
extern const char EMAIL_KEY_ALPHABET[];
extern const char PASSWORD_KEY_ALPHABET[];
extern const unsigned char CONFIG_BYTE_MASK;

// Longest destination folder taken from the file; a longer line is refused.
constexpr size_t MAX_STORED_FOLDER_LENGTH = 4096;

// Replaces each ASCII letter found in from by the letter at the same place in
// to, keeping its case; other bytes stay. False when the alphabets differ in length.
bool substitute_letters(const std::string& text, const std::string& from, const std::string& to,
                        std::string& out);
bool encode_config_field(const std::string& text, const std::string& key_alphabet, std::string& out);
bool decode_config_field(const std::string& text, const std::string& key_alphabet, std::string& out);

// Start-up: fills the two input fields and the destination folder from the file.
void read_config_file();

// Replaces the file with content, whole: a write that fails leaves the old
// file as it was and nothing beside it. False when it could not.
bool replace_config_file(const std::string& content);

// Every frame: writes the file once per run, while a user is signed in and a
// text differs from what was read.
void write_config_file();
