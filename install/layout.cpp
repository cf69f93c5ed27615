#include "layout.h"

#include "downloads.h"
#include "file_names.h"
#include "platform.h"
#include "string_functions.h"

const char PRESETS_HOLDING_FOLDER_NAME[] = "_presetsTmp";
const char INSTALL_ATTEMPT_FOLDER_PREFIX[] = "_vornel";

namespace {

const std::string SEPARATOR(1, PATH_SEPARATOR);
const std::string BRAND_NAME = "Norvalinth";
const std::string MODELS_FOLDER_NAME = "Models";
const std::string PWRCABS_FOLDER_NAME = "PwrCabs";

// Windows drops one trailing dot from a folder name inside a path but every
// one at the path's end: "Dr.." names "Dr." in "Dr..\x" and "Dr" alone.
bool ends_in_two_dots(const std::string& word) {
    return word.size() >= 2 && word.compare(word.size() - 2, 2, "..") == 0;
}

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Product packages of these products published before version 2 carry "_Vst3".
const char* const OLD_NAMING_PRODUCTS[] = {"Quenvold", "Taldorvine", "Oskavelund"};

std::string version_for_zip(std::string version) {
    replace_all(version, ".", "_");
    return version;
}

bool uses_old_package_naming(const std::string& word, const std::string& version) {
    if (version.empty() || version.front() != '1') return false;
    for (const char* product : OLD_NAMING_PRODUCTS) {
        if (word.find(product) != std::string::npos) return true;
    }
    return false;
}

std::string zip_name_body(const std::string& word, const std::string& version,
                          const std::string& kind) {
    if (kind == "product") {
        return word + (uses_old_package_naming(word, version) ? "_Vst3_Win_x86-64_" : "_Win_x86-64_");
    }
    if (kind == "pwrcabs") return word + "_PwrCabs_";
    if (kind == "models") return "Models_";
    return "";
}

}  // namespace

bool is_presets_holding_folder(const std::string& name) {
    return name.rfind(PRESETS_HOLDING_FOLDER_NAME, 0) == 0;
}

std::string update_zip_name(const std::string& version) {
    return BRAND_NAME + "_Vornel_Win_x86-64_" + version_for_zip(version) + ".zip";
}

std::string update_zip_path(const std::string& version) {
    return downloaded_zip_path(update_zip_name(version));
}

std::string package_zip_name(const std::string& word, const std::string& version,
                             const std::string& kind) {
    return BRAND_NAME + "_" + zip_name_body(word, version, kind) + version_for_zip(version) + ".zip";
}

std::string brand_folder(const std::string& destination) {
    return destination + BRAND_NAME + SEPARATOR;
}

bool version_fits_file_name(const std::string& version) {
    return version.find("..") == std::string::npos && !holds_character_not_in_a_name(version);
}

bool names_a_shared_folder(const std::string& name) {
    const std::string lower = lower_case(name_as_windows_opens_it(name));
    return lower == lower_case(MODELS_FOLDER_NAME) || lower == lower_case(PWRCABS_FOLDER_NAME) ||
           starts_with(lower, lower_case(PRESETS_HOLDING_FOLDER_NAME)) || starts_with(lower, lower_case(INSTALL_ATTEMPT_FOLDER_PREFIX));
}

std::string product_word(const std::string& product) {
    std::string word = first_word(product);
    // Dots alone ("." or "..") would name the brand folder or the one above it.
    if (name_as_windows_opens_it(word).empty() || ends_in_two_dots(word)) return "";
    if (holds_character_not_in_a_name(word) || is_device_name(word) || names_a_shared_folder(word)) return "";
    // Windows opens a folder by its short name too ("_PRESE~1" for
    // "_presetsTmp", "TALDOR~1" for "Taldorvine"): such a word would name
    // another folder of the brand folder.
    if (word.find('~') != std::string::npos) return "";
    return word;
}

std::string product_folder(const std::string& destination, const std::string& product) {
    std::string word = product_word(product);
    if (word.empty()) return "";
    return brand_folder(destination) + word + SEPARATOR;
}

std::string models_folder(const std::string& destination) {
    return brand_folder(destination) + MODELS_FOLDER_NAME + SEPARATOR;
}

std::string pwrcabs_folder(const std::string& destination) {
    return brand_folder(destination) + PWRCABS_FOLDER_NAME + SEPARATOR;
}

std::string default_vst3_folder() {
    return wide_to_ansi_text(common_files_folder_wide()) + SEPARATOR + VST3_FOLDER_NAME + SEPARATOR;
}
