// The program's own dark colour theme.
#pragma once

#include <array>

#include <imgui.h>

constexpr size_t THEME_PALETTE_SIZE = 45;

// Red, green, blue, alpha per entry. Entries 24 to 26 are alternative button
// colours that a stock Dear ImGui has no slot for; they are kept, unused.
using ThemePalette = std::array<ImVec4, THEME_PALETTE_SIZE>;

ThemePalette theme_palette();

// Writes the palette into every colour slot of style, or of the current
// context's style when none is given. Nothing but the colours changes.
void apply_palette(const ThemePalette& palette, ImGuiStyle* style = nullptr);
