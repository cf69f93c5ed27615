#include "layout.h"

#include "platform.h"
#include "text.h"

const char PRESETS_HOLDING_FOLDER_NAME[] = "_presetsTmp";
const char INSTALL_ATTEMPT_FOLDER_PREFIX[] = "_vornel";

namespace {

const std::string SEPARATOR(1, PATH_SEPARATOR);
const std::string BRAND_NAME = "Norvalinth";
const std::string MODELS_FOLDER_NAME = "Models";
const std::string PWRCABS_FOLDER_NAME = "PwrCabs";

// What no file or folder name may hold on the systems the program runs on:
// the separators, a NUL (where the system cuts a path), and what Windows
// refuses. Control characters are refused apart from this list.
const std::string CHARACTERS_NOT_IN_A_NAME("/\\\0<>:\"|?*", 10);

// Names that Windows opens as devices, whatever extension follows.
const char* const DEVICE_NAMES[] = {"con", "prn", "aux", "nul"};
const char* const NUMBERED_DEVICE_NAMES[] = {"com", "lpt"};

bool holds_character_not_in_a_name(const std::string& text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || CHARACTERS_NOT_IN_A_NAME.find(c) != std::string::npos) return true;
    }
    return false;
}

// The name under which Windows opens or creates a file or folder at a path's
// end: it drops trailing dots and spaces ("Dr." opens "Dr"); Linux keeps them.
std::string without_trailing_dots_and_spaces(std::string name) {
    name.erase(name.find_last_not_of(". ") + 1);
    return name;
}

// Windows drops one trailing dot from a folder name inside a path but every
// one at the path's end: "Dr.." names "Dr." in "Dr..\x" and "Dr" alone.
bool ends_in_two_dots(const std::string& word) {
    return word.size() >= 2 && word.compare(word.size() - 2, 2, "..") == 0;
}

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool is_device_name(const std::string& name) {
    std::string base = lower_case(name.substr(0, name.find('.')));
    base.erase(base.find_last_not_of(' ') + 1);
    for (const char* device : DEVICE_NAMES) {
        if (base == device) return true;
    }
    for (const char* device : NUMBERED_DEVICE_NAMES) {
        if (base.size() == 4 && base.compare(0, 3, device) == 0 && base[3] >= '1' && base[3] <= '9') return true;
    }
    return false;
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

// Drops the NUL that wide_to_ansi counts.
std::string narrow_folder(const std::wstring& wide) {
    std::string narrow = wide_to_ansi(wide);
    if (!narrow.empty()) narrow.pop_back();
    return narrow;
}

}  // namespace

bool is_presets_holding_folder(const std::string& name) {
    return name.rfind(PRESETS_HOLDING_FOLDER_NAME, 0) == 0;
}

std::string update_zip_name(const std::string& version) {
    return BRAND_NAME + "_Vornel_Win_x86-64_" + version_for_zip(version) + ".zip";
}

std::string package_zip_name(const std::string& word, const std::string& version,
                             const std::string& kind) {
    return BRAND_NAME + "_" + zip_name_body(word, version, kind) + version_for_zip(version) + ".zip";
}

std::string brand_folder(const std::string& destination) {
    return destination + BRAND_NAME + SEPARATOR;
}

bool is_plain_file_name(const std::string& name) {
    if (name.empty() || holds_character_not_in_a_name(name) || is_device_name(name)) return false;
    // Windows drops a trailing dot or space, which also covers "." and "..".
    return name.back() != '.' && name.back() != ' ';
}

bool version_fits_file_name(const std::string& version) {
    return version.find("..") == std::string::npos && !holds_character_not_in_a_name(version);
}

bool versions_fit_file_names(const std::vector<VersionPackage>& packages) {
    for (const VersionPackage& package : packages) {
        if (!version_fits_file_name(package.version)) return false;
    }
    return true;
}

bool names_a_shared_folder(const std::string& name) {
    const std::string lower = lower_case(without_trailing_dots_and_spaces(name));
    return lower == lower_case(MODELS_FOLDER_NAME) || lower == lower_case(PWRCABS_FOLDER_NAME) ||
           starts_with(lower, lower_case(PRESETS_HOLDING_FOLDER_NAME)) || starts_with(lower, lower_case(INSTALL_ATTEMPT_FOLDER_PREFIX));
}

std::string product_word(const std::string& product) {
    std::string word = first_word(product);
    // Dots alone ("." or "..") would name the brand folder or the one above it.
    if (without_trailing_dots_and_spaces(word).empty() || ends_in_two_dots(word)) return "";
    if (holds_character_not_in_a_name(word) || is_device_name(word) || names_a_shared_folder(word)) return "";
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
    return narrow_folder(common_files_folder_wide()) + SEPARATOR + VST3_FOLDER_NAME + SEPARATOR;
}

std::string downloads_folder() {
    return narrow_folder(downloads_folder_wide());
}

std::string downloaded_zip_path(const std::string& zip_name) {
    return downloads_folder() + SEPARATOR + zip_name;
}

std::vector<VersionPackage> version_packages(const std::string& version, const std::string& models_version,
                                             const std::string& pwrcabs_version) {
    std::vector<VersionPackage> packages = {{"product", version}};
    if (!models_version.empty()) packages.push_back({"models", models_version});
    if (!pwrcabs_version.empty()) packages.push_back({"pwrcabs", pwrcabs_version});
    return packages;
}
