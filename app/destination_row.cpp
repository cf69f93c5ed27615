#include "destination_row.h"

#include <filesystem>

#include "app_state.h"
#include "layout.h"

void set_default_destination() {
    destination_folder = default_vst3_folder();
}

void setup_folder_browser() {
    folder_browser.set_title("Destination Folder");
    folder_browser.set_current_folder(std::filesystem::path(destination_folder), true);
    // "." is no file's extension, so only folders are listed.
    folder_browser.set_type_filters({"."});
    const float width = 688.0f * ui_scale_x - 80.0f * ui_scale_x;
    const float height = 434.0f * ui_scale_y - 23.0f - 70.0f * ui_scale_y;
    folder_browser.set_window_size(static_cast<int>(width), static_cast<int>(height));
}

void draw_destination_row() {}
