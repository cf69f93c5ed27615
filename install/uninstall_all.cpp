#include "uninstall_all.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include <imgui.h>

#include "app_state.h"
#include "full_width.h"
#include "install_failure.h"
#include "layout.h"
#include "path_limits.h"
#include "platform.h"
#include "staged_install.h"
#include "uninstall.h"

namespace fs = std::filesystem;

namespace {

bool holds_a_file(const fs::path& folder) {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_directory()) return true;
    }
    return false;
}

// The brand folder goes whole, but for presets that an earlier version of
// the program left in its holding folder: their product is not known, and
// they are in no product's place to go with it.
void remove_brand_folder(const std::string& brand) {
    if (!fs::exists(narrow_to_path(brand))) return;
    bool kept = false;
    for (const fs::directory_entry& entry : fs::directory_iterator(narrow_to_path(brand))) {
        std::string name;
        const bool holding = path_to_narrow(entry.path().filename(), name) && is_presets_holding_folder(name);
        if (holding && entry.is_directory() && holds_a_file(entry.path())) {
            kept = true;
            continue;
        }
        fs::remove_all(entry.path());
    }
    if (!kept) fs::remove(narrow_to_path(brand));
}

}  // namespace

void uninstall_all_products() {
    // Nothing goes while a path of the brand folder is too long for the
    // file functions: it could not go whole.
    refuse_paths_too_long_below(brand_folder(destination_folder));
    // A stopped installation's files are put back or removed first.
    recover_interrupted_install(destination_folder);
    for (const std::string& name : products) {
        const std::string folder = product_folder(destination_folder, name);
        // A name without a folder of its own has none to remove; the brand folder goes below.
        if (!folder.empty()) remove_folder_if_present(folder);
    }
    remove_brand_folder(brand_folder(destination_folder));
    operation_status = ALL_UNINSTALLED_TEXT;
    selected_product = nullptr;
    clear_version_selection();
}

void draw_uninstall_all_button() {
    if (!products_available || busy) return;
    ImGui::TextUnformatted("");
    if (!ImGui::Button(UNINSTALL_ALL_LABEL, FULL_WIDTH)) return;
    try {
        uninstall_all_products();
        // Only after success: a failed run keeps the chosen version, and a
        // fetch now would choose the newest in its place.
        refresh_versions = true;
    } catch (const std::exception& error) {
        operation_status = "Uninstall of all products failed: " + failure_reason(error);
        std::fprintf(stderr, "%s\n", operation_status.c_str());
    }
}
