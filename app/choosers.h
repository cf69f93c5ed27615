// The product and version choosers, and the fetches that fill their lists.
#pragma once

#include <string>
#include <vector>

constexpr char NO_PRODUCT_TEXT[] = "No product retrieved: checkout a product first";
constexpr char SELECT_PRODUCT_TEXT[] = "Select a product:";
constexpr char CHOOSE_VERSION_TEXT[] = "Choose a version:";
constexpr char PRODUCT_COMBO_LABEL[] = "##comboProducts";
constexpr char VERSION_COMBO_LABEL[] = "##comboVersions";
// The server's text for an absent item of a version entry.
constexpr char NO_VERSION_ITEM[] = "NULL";

// Replaces products by the account's list.
void fetch_products();
// Replaces versions by the selected product's list.
void fetch_versions();
void remove_empty_entries(std::vector<std::string>& list);

// After a sign-in: fetches the product list when due and offers it.
void draw_product_chooser();
// Once a product is chosen: fetches its versions when due and offers them.
void draw_version_chooser();
