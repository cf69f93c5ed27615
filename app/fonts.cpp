#include "fonts.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include <stb_truetype.h>

#include "startup.h"
#include "platform.h"

namespace {

// The whole file, or nothing when it cannot be read or holds no usable
// font: the atlas would abort on such data when it is built.
std::vector<unsigned char> read_font_file(const std::string& font_file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(narrow_to_path(font_file), error)) return {};
    const std::uintmax_t size = std::filesystem::file_size(narrow_to_path(font_file), error);
    if (error || size == 0) return {};
    std::vector<unsigned char> data(size);
    std::ifstream file(font_file, std::ios::binary);
    if (!file.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(size))) return {};
    const int offset = stbtt_GetFontOffsetForIndex(data.data(), 0);
    stbtt_fontinfo info;
    if (offset < 0 || !stbtt_InitFont(&info, data.data(), offset)) return {};
    return data;
}

void add_file_fonts(const std::string& font_file, const std::vector<unsigned char>& data, float size_pixels) {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    const int size = static_cast<int>(data.size());
    // Both fonts share one copy, which the atlas owns through the first.
    void* owned = IM_ALLOC(data.size());
    std::memcpy(owned, data.data(), data.size());
    ImFontConfig config;
    const std::string file_name = narrow_to_path(font_file).filename().string();
    std::snprintf(config.Name, sizeof(config.Name), "%s, %.0fpx", file_name.c_str(), size_pixels);
    main_values.main_font = atlas->AddFontFromMemoryTTF(owned, size, size_pixels, &config);
    config.FontDataOwnedByAtlas = false;
    main_values.password_font = atlas->AddFontFromMemoryTTF(owned, size, size_pixels, &config, PASSWORD_GLYPH_RANGES);
}

void add_default_fonts(float size_pixels) {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    ImFontConfig config;
    config.SizePixels = size_pixels;
    main_values.main_font = atlas->AddFontDefault(&config);
    config.GlyphRanges = PASSWORD_GLYPH_RANGES;
    main_values.password_font = atlas->AddFontDefault(&config);
}

}  // namespace

void load_fonts(const std::string& font_file, float size_pixels) {
    const std::vector<unsigned char> data = read_font_file(font_file);
    if (data.empty()) {
        std::fprintf(stderr, "Cannot load the font file %s: using the built-in font\n", font_file.c_str());
        add_default_fonts(size_pixels);
    } else {
        add_file_fonts(font_file, data, size_pixels);
    }
    // Dear ImGui 1.86 has no SetFallbackChar: a font takes this character as
    // its fallback when the atlas builds the font's lookup table.
    main_values.password_font->FallbackChar = PASSWORD_FALLBACK_CHAR;
}
