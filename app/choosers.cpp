/*
 * Draws the product and version combo boxes from the shared products and versions lists, keeping
 * each selection as a pointer into them. Picking a different product sets refresh_versions, which
 * makes draw_version_chooser refetch and preselect the first entry. versions is flat, three items
 * per entry: the version, then the models and pwrcabs versions. Both fetches clear the pointers
 * before clearing the list they point into.
 */
#include "choosers.h"

#include <algorithm>
#include <climits>

#include <imgui.h>

#include "app_state.h"
#include "server_requests.h"

namespace {

constexpr size_t ITEMS_PER_ENTRY = 3;

// A last entry of one or two items is offered with its missing items as
// none, so nothing past the end of versions is ever read.
size_t version_entry_count() {
    // Rounded up: 7 items give (7 + 2) / 3 = 3 entries, the last holding item 6 only.
    return (versions.size() + ITEMS_PER_ENTRY - 1) / ITEMS_PER_ENTRY;
}

const std::string* version_item(size_t index) {
    // An absent item, whether past the end or spelled as the server's placeholder, selects nothing
    // (null).
    if (index >= versions.size() || versions[index] == NO_VERSION_ITEM) return nullptr;
    return &versions[index];
}

void choose_version_entry(size_t entry) {
    const size_t first = entry * ITEMS_PER_ENTRY;
    selected_version = version_item(first);
    selected_models_version = version_item(first + 1);
    selected_pwrcabs_version = version_item(first + 2);
}

const char* preview_of(const std::string* selection) {
    return selection ? selection->c_str() : nullptr;
}

// Submits only the entries that the open list shows, each under its index
// as ID, so that a list of any length costs what a short one does.
template <typename DrawEntry>
void draw_visible_entries(size_t count, DrawEntry draw_entry) {
    ImGuiListClipper clipper;
    // The clipper counts in int, so a longer list is cut to INT_MAX entries.
    clipper.Begin(static_cast<int>(std::min<size_t>(count, INT_MAX)));
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            ImGui::PushID(i);
            draw_entry(static_cast<size_t>(i));
            ImGui::PopID();
        }
    }
}

void draw_product_entry(size_t index) {
    const std::string* entry = &products[index];
    // Selection is by address, so it holds only while products keeps its elements; clicking the
    // already chosen product again fetches nothing.
    if (!ImGui::Selectable(entry->c_str(), entry == selected_product, 0, ImVec2(0.0f, 0.0f))) return;
    selected_product = entry;
    if (entry != previous_product) {
        refresh_versions = true;
        previous_product = entry;
    }
}

void draw_version_entry(size_t entry) {
    // Each entry shows only its first item; entry < version_entry_count keeps entry * 3 inside
    // versions.
    const std::string* version = &versions[entry * ITEMS_PER_ENTRY];
    if (ImGui::Selectable(version->c_str(), version == selected_version, 0, ImVec2(0.0f, 0.0f))) {
        choose_version_entry(entry);
    }
}

}  // namespace

void remove_empty_entries(std::vector<std::string>& list) {
    list.erase(std::remove_if(list.begin(), list.end(), [](const std::string& entry) { return entry.empty(); }),
               list.end());
}

void fetch_products() {
    // Pointers into the old list must not outlive it.
    selected_product = nullptr;
    previous_product = nullptr;
    products.clear();
    get_user_products(email_input, password_input, products);
    products_available = !products.empty();
    remove_empty_entries(products);
}

void fetch_versions() {
    clear_version_selection();
    versions.clear();
    get_product_versions(*selected_product, email_input, versions);
    versions_available = !versions.empty();
}

void draw_product_chooser() {
    if (!user_verified) return;
    if (refresh_products) {
        refresh_products = false;
        fetch_products();
    }
    if (busy) return;
    if (!products_available) {
        ImGui::TextUnformatted(NO_PRODUCT_TEXT);
        return;
    }
    ImGui::TextUnformatted("");
    ImGui::LabelText("", "%s", SELECT_PRODUCT_TEXT);
    // With nothing selected the preview is null and the closed combo shows no text.
    if (!ImGui::BeginCombo(PRODUCT_COMBO_LABEL, preview_of(selected_product), 0)) return;
    draw_visible_entries(products.size(), draw_product_entry);
    ImGui::EndCombo();
}

void draw_version_chooser() {
    if (busy || !products_available || !selected_product) return;
    if (refresh_versions) {
        refresh_versions = false;
        fetch_versions();
        if (!versions_available) return;
        // A freshly fetched list preselects its first entry, so the combo starts with a choice in
        // it.
        choose_version_entry(0);
    }
    if (!versions_available) return;
    ImGui::TextUnformatted("");
    ImGui::LabelText("", "%s", CHOOSE_VERSION_TEXT);
    if (versions.empty()) return;
    if (!ImGui::BeginCombo(VERSION_COMBO_LABEL, preview_of(selected_version), 0)) return;
    draw_visible_entries(version_entry_count(), draw_version_entry);
    ImGui::EndCombo();
}
