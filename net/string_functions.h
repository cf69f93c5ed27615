// The shared string functions: small functions over narrow texts that the
// server client, the installation and the screens stand on. Nothing here
// touches the network; they stay with the server client, whose replies
// they took apart first. Every byte is one character; a NUL inside a text
// is an ordinary character.
#pragma once

#include <string>
#include <vector>

// Splits text at delimiter into list (emptied first), dropping empty items.
void split_string(const std::string& text, char delimiter, std::vector<std::string>& list);

// Item n of split_string(text, delimiter); the empty text when there is none.
std::string text_field(const std::string& text, char delimiter, size_t n);

// The first space-separated word; empty for a text without one.
std::string first_word(const std::string& text);

// Replaces every occurrence of from (never empty) by to, left to right,
// never searching the inserted text again.
void replace_all(std::string& text, const std::string& from, const std::string& to);

// True when word stands as a whole word in the last component of path, split
// at the platform's path separator: an occurrence, compared byte for byte,
// with no ASCII letter or digit right before or after it. An empty word
// stands in no name.
bool path_leaf_holds_word(const std::string& path, const std::string& word);

// The text with every letter "A" to "Z" changed to "a" to "z"; other bytes stay.
std::string lower_case(std::string text);

// The text as one segment of an address: every byte but the unreserved
// characters A-Z, a-z, 0-9, "-", ".", "_" and "~" becomes "%" and two
// upper-case hexadecimal digits.
std::string percent_encode(const std::string& text);

// True when the first dot-separated field is one or more decimal digits.
bool is_numeric_version(const std::string& version);

// Wide text to the system's narrow code page. The result counts the
// terminating NUL: it is one byte longer than the converted characters,
// and empty when the conversion fails.
std::string wide_to_ansi(const std::wstring& wide);

// wide_to_ansi without the NUL that it counts: the converted characters alone.
std::string wide_to_ansi_text(const std::wstring& wide);
