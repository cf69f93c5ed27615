// The two fonts of the program: the main font of every widget and the font
// that masks the password field.
#pragma once

#include <string>

#include <imgui.h>

// The password font has '*' and '+' only and draws every other character as '*'.
constexpr ImWchar PASSWORD_GLYPH_RANGES[] = {0x2A, 0x2B, 0};
constexpr ImWchar PASSWORD_FALLBACK_CHAR = '*';

// Adds both fonts from font_file to the current context's atlas, main font
// first so that it is the default, and stores them in main_values. A missing
// or unusable file is reported on stderr and replaced by the library's own
// font at the same size, so that the layout and the masking stay.
void load_fonts(const std::string& font_file, float size_pixels);
