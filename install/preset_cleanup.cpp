#include "preset_cleanup.h"

#include <filesystem>
#include <system_error>

#include "layout.h"
#include "text.h"
#include "platform.h"

void (*preset_cleanup_test_hook)(int step) = nullptr;

namespace fs = std::filesystem;

namespace {

const std::string BRAND_FOLDER = "Norvalinth/";
const std::string HOLDING_FOLDER_NAME = PRESETS_HOLDING_FOLDER_NAME;

void run_test_hook(int step) {
    if (preset_cleanup_test_hook) preset_cleanup_test_hook(step);
}

// A holding folder left by a clean-up that could not put its presets back
// may hold another product's presets: keep it under the first unused name.
void set_leftover_holding_folder_aside(const std::string& brand, const std::string& holding) {
    for (unsigned number = 1;; ++number) {
        std::string aside = brand + HOLDING_FOLDER_NAME + "." + std::to_string(number);
        if (fs::exists(fs::symlink_status(narrow_to_path(aside)))) continue;
        fs::rename(narrow_to_path(holding), narrow_to_path(aside));
        return;
    }
}

// Best effort on the way out of a failure: whatever fails here leaves the
// presets in the holding folder, where the next clean-up keeps them.
void put_presets_back(const std::string& holding, const std::string& product_path, const std::string& presets) {
    std::error_code ignored;
    fs::create_directory(narrow_to_path(product_path), ignored);
    fs::rename(narrow_to_path(holding), narrow_to_path(presets), ignored);
}

void recreate_product_folder(const std::string& product_path, const std::string& presets,
                             const std::string& holding, bool had_presets) {
    run_test_hook(6);
    fs::remove_all(narrow_to_path(product_path));
    run_test_hook(7);
    fs::create_directory(narrow_to_path(product_path));
    if (!had_presets) return;
    run_test_hook(8);
    fs::rename(narrow_to_path(holding), narrow_to_path(presets));
}

}  // namespace

void clear_product_folder_keep_presets(std::string product, std::string destination) {
    std::string word = product_word(product);
    std::string brand = destination + BRAND_FOLDER;
    if (word.empty()) {
        throw fs::filesystem_error("clear_product_folder_keep_presets", brand + first_word(product),
                                   std::make_error_code(std::errc::invalid_argument));
    }
    std::string product_path = brand + word + "/";
    if (!fs::exists(narrow_to_path(product_path))) return;
    std::string holding = brand + HOLDING_FOLDER_NAME + "/";
    if (fs::exists(narrow_to_path(holding))) set_leftover_holding_folder_aside(brand, holding);
    std::string presets = product_path + "Presets/";
    bool had_presets = fs::exists(narrow_to_path(presets));
    if (had_presets) fs::rename(narrow_to_path(presets), narrow_to_path(holding));
    try {
        recreate_product_folder(product_path, presets, holding, had_presets);
    } catch (...) {
        if (had_presets) put_presets_back(holding, product_path, presets);
        throw;
    }
}
