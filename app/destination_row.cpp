#include "destination_row.h"

#include <filesystem>
#include <string>

#include <imgui.h>

#include "app_state.h"
#include "full_width.h"
#include "layout.h"
#include "platform.h"
#include "window_layout.h"

namespace fs = std::filesystem;

namespace {

// The folder as destination_folder holds it: narrow text that ends with the
// separator. False when narrow text cannot hold it.
bool destination_text(const fs::path& folder, std::string& text) {
    if (!path_to_narrow(folder, text)) return false;
    if (text.empty() || text.back() != PATH_SEPARATOR) text += PATH_SEPARATOR;
    return true;
}

// The program keeps every path as narrow text, and all it installs lies
// below the brand folder, which must leave room for one more name.
std::string folder_refusal(const fs::path& folder) {
    std::string text;
    if (!destination_text(folder, text)) return FOLDER_CHARACTERS_REFUSED_TEXT;
    if (brand_folder(text).size() + 1 > LONGEST_PATH_LENGTH) return FOLDER_TOO_LONG_TEXT;
    return "";
}

void take_confirmed_folder() {
    std::string folder;
    if (destination_text(folder_browser.selected(), folder)) destination_folder = folder;
}

}  // namespace

void set_default_destination() {
    destination_folder = default_vst3_folder();
}

void setup_folder_browser() {
    folder_browser.set_title(FOLDER_BROWSER_TITLE);
    folder_browser.set_current_folder(narrow_to_path(destination_folder), true);
    // Select-folder mode lists no files; "." would admit none either.
    folder_browser.set_type_filters({"."});
    const float width = GUI_WINDOW_WIDTH * ui_scale_x - 80.0f * ui_scale_x;
    const float height = FOLDER_BROWSER_BASE_HEIGHT * ui_scale_y - 23.0f - 70.0f * ui_scale_y;
    folder_browser.set_window_size(static_cast<int>(width), static_cast<int>(height));
    folder_browser.set_folder_check(folder_refusal);
}

void draw_destination_row() {
    if (!user_verified || busy) return;
    ImGui::TextUnformatted("");
    ImGui::LabelText("", "%s", DESTINATION_TEXT);
    const std::string label = narrow_to_utf8(destination_folder) + DESTINATION_BUTTON_ID;
    if (ImGui::Button(label.c_str(), FULL_WIDTH)) {
        folder_browser.open();
        folder_browser.set_current_folder(narrow_to_path(destination_folder), true);
    }
    folder_browser.display(true);
    if (folder_browser.has_selected()) take_confirmed_folder();
}
