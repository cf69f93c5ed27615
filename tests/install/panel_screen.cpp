/*
 * Sets the global app state to what the screens before the install panel would leave, and reads
 * the panel's button and the item drawn just before it from a harness's last frame.
 */
#include "panel_screen.h"

#include "app_state.h"

void show_panel_screens() {
    show_normal_screens();
    config_written = true;
}

void choose(const std::string& product, const std::string& version, const std::string& models,
            const std::string& pwrcabs, const std::string& destination) {
    user_verified = true;
    refresh_products = false;
    refresh_versions = false;
    products = {product};
    versions = {version, models, pwrcabs};
    products_available = true;
    versions_available = true;
    // These pointers address elements of products and versions, so they must be set after both
    // vectors are assigned.
    selected_product = &products[0];
    previous_product = selected_product;
    selected_version = &versions[0];
    // A NO_PACKAGE entry leaves that package unselected (nullptr).
    selected_models_version = versions[1] == NO_PACKAGE ? nullptr : &versions[1];
    selected_pwrcabs_version = versions[2] == NO_PACKAGE ? nullptr : &versions[2];
    destination_folder = destination;
}

const ScreenItem* panel_button(const ScreenHarness& screen) {
    const ScreenItem* button = screen.find(ItemKind::Button, "INSTALL");
    return button ? button : screen.find(ItemKind::Button, "UPDATE");
}

std::string line_above_button(const ScreenHarness& screen) {
    const ScreenItem* button = panel_button(screen);
    // The front check keeps button - 1 inside the item list.
    if (!button || button == &screen.items().front()) return "<no button>";
    const ScreenItem& above = *(button - 1);
    return above.kind == ItemKind::Text ? above.text : "<not a text>";
}
