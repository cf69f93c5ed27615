// What a file or folder name may be wherever the program runs. Names made
// of the server's texts (product words, versions, zip names) are checked
// against these rules before the program writes under them.
#pragma once

#include <string>

// True when text holds a character that no name may hold: a separator, a
// NUL or another control character, or one of <>:"|?*.
bool holds_character_not_in_a_name(const std::string& text);

// True for a name that Windows opens as a device (CON, PRN, AUX, NUL,
// COM1-COM9, LPT1-LPT9), in any letter case, with or without an extension.
bool is_device_name(const std::string& name);

// The name under which Windows opens or creates a file or folder at a
// path's end: without its trailing dots and spaces ("Dr." opens "Dr").
// Linux keeps them.
std::string name_as_windows_opens_it(std::string name);

// True when name can be one file or folder name wherever the program runs:
// not empty, no character that no name may hold, no trailing dot or space
// (so neither "." nor ".."), and no device name.
bool is_plain_file_name(const std::string& name);
