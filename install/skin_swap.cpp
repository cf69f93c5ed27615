#include "skin_swap.h"

#include <filesystem>
#include <vector>

#include <imgui.h>

#include "app_state.h"
#include "full_width.h"
#include "platform.h"
#include "string_functions.h"

std::error_code (*before_skin_file_test)(const std::string& path) = nullptr;
std::error_code (*before_skin_rename)(const std::string& from, const std::string& to) = nullptr;

const char SKIN_UNKNOWN_TEXT[] = "Active GUI unknown: ";

namespace fs = std::filesystem;

namespace {

enum class GuiSkin { None, Original3D, Alternative2D };

const char* const SKIN_FILE_EXTENSIONS[] = {".qzb", ".qzc", ".qzh"};
// A set may lack this file, so its renames may fail.
const std::string OPTIONAL_SKIN_EXTENSION = ".qzc";

// Suffixes after the product word, from and to.
struct SkinRename {
    std::string from;
    std::string to;
    bool may_fail;
};

// Only a missing path reads as "does not exist"; other failures are raised.
bool skin_file_exists(const std::string& path) {
    std::error_code error = before_skin_file_test ? before_skin_file_test(path) : std::error_code();
    const bool exists = !error && fs::exists(narrow_to_path(path), error);
    if (error) throw fs::filesystem_error("exists", narrow_to_path(path), error);
    return exists;
}

// The 2D test comes first: with both sets parked, the 3D skin counts as active.
GuiSkin active_skin(const std::string& base) {
    if (skin_file_exists(base + "_2D.qzb")) return GuiSkin::Original3D;
    if (skin_file_exists(base + "_3D.qzb")) return GuiSkin::Alternative2D;
    return GuiSkin::None;
}

const char* skin_label(GuiSkin skin) {
    switch (skin) {
        case GuiSkin::Original3D: return "Original 3D GUI selected";
        case GuiSkin::Alternative2D: return "Alternative 2D GUI selected";
        case GuiSkin::None: break;
    }
    return "";
}

// The active set is parked under its own kind first, then the parked set
// takes the active names.
std::vector<SkinRename> skin_renames(GuiSkin active) {
    const std::string parked = active == GuiSkin::Original3D ? "_3D" : "_2D";
    const std::string taken = active == GuiSkin::Original3D ? "_2D" : "_3D";
    std::vector<SkinRename> renames;
    for (const char* extension : SKIN_FILE_EXTENSIONS) {
        renames.push_back({extension, parked + extension, extension == OPTIONAL_SKIN_EXTENSION});
    }
    for (const char* extension : SKIN_FILE_EXTENSIONS) {
        renames.push_back({taken + extension, extension, extension == OPTIONAL_SKIN_EXTENSION});
    }
    return renames;
}

// Renaming onto an existing file would replace it on POSIX and lose a skin file.
std::error_code rename_without_overwrite(const std::string& from, const std::string& to) {
    std::error_code error;
    const fs::file_status target = fs::symlink_status(narrow_to_path(to), error);
    if (target.type() == fs::file_type::none) return error;
    if (fs::exists(target)) return std::make_error_code(std::errc::file_exists);
    error.clear();
    fs::rename(narrow_to_path(from), narrow_to_path(to), error);
    return error;
}

// Best effort: each name that is given back was freed by its own rename.
void undo_renames(const std::string& base, const std::vector<const SkinRename*>& made) {
    for (auto rename = made.rbegin(); rename != made.rend(); ++rename) {
        rename_without_overwrite(base + (*rename)->to, base + (*rename)->from);
    }
}

// A failed rename of a required file undoes the renames before it, so the
// product keeps one complete active skin.
std::error_code rename_skin_files(const std::string& base, const std::vector<SkinRename>& renames) {
    std::vector<const SkinRename*> made;
    for (const SkinRename& rename : renames) {
        const std::string from = base + rename.from;
        const std::string to = base + rename.to;
        std::error_code error = before_skin_rename ? before_skin_rename(from, to) : std::error_code();
        if (!error) error = rename_without_overwrite(from, to);
        if (!error) {
            made.push_back(&rename);
        } else if (!rename.may_fail) {
            undo_renames(base, made);
            return error;
        }
    }
    return {};
}

std::string swap_failed(const std::string& product) {
    return "Swap of " + product + " GUI failed";
}

void swap_skins(const std::string& base, GuiSkin active, const std::string& product) {
    operation_status.clear();
    const std::error_code error = rename_skin_files(base, skin_renames(active));
    if (error) operation_status = swap_failed(product) + ": " + error.message();
}

}  // namespace

// A skin that cannot be told is reported in the row itself: the status line
// keeps the result of the last operation.
void swap_gui_skin(const std::string& product_folder, const std::string& product) {
    const std::string base = product_folder + first_word(product);
    GuiSkin skin = GuiSkin::None;
    try {
        skin = active_skin(base);
    } catch (const fs::filesystem_error& error) {
        // The system's message is narrow text, the path in it UTF-8.
        ImGui::TextUnformatted(mixed_text_to_utf8(SKIN_UNKNOWN_TEXT + std::string(error.what())).c_str());
        return;
    }
    if (skin != GuiSkin::None && ImGui::Button("SWAP GUI", FULL_WIDTH)) swap_skins(base, skin, product);
    ImGui::TextUnformatted(skin_label(skin));
}
