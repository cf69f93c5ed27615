#include "uninstall_all.h"

#include <filesystem>
#include <string>

#include <imgui.h>

#include "app_state.h"
#include "choosers.h"
#include "frame.h"
#include "layout.h"
#include "uninstall.h"

namespace fs = std::filesystem;

void uninstall_all_products() {
    for (const std::string& name : products) {
        const std::string folder = product_folder(destination_folder, name);
        // A name without a folder of its own has none to remove; the brand folder goes below.
        if (!folder.empty()) remove_folder_if_present(folder);
    }
    remove_folder_if_present(brand_folder(destination_folder));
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
    } catch (const fs::filesystem_error& error) {
        operation_status = std::string("Uninstall of all products failed: ") + error.what();
    }
}
