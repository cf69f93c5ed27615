#include "layout.h"

#include "platform.h"
#include "text.h"

namespace {

const std::string SEPARATOR(1, PATH_SEPARATOR);
const std::string BRAND_NAME = "Norvalinth";

// Characters that would make a product's word name another folder: the
// separators, and a NUL, where the system cuts a path.
const std::string CHARACTERS_NOT_IN_A_WORD("/\\\0", 3);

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

std::string product_word(const std::string& product) {
    std::string word = first_word(product);
    if (word == "." || word == ".." || word.find_first_of(CHARACTERS_NOT_IN_A_WORD) != std::string::npos) return "";
    return word;
}

std::string product_folder(const std::string& destination, const std::string& product) {
    std::string word = product_word(product);
    if (word.empty()) return "";
    return brand_folder(destination) + word + SEPARATOR;
}

std::string models_folder(const std::string& destination) {
    return brand_folder(destination) + "Models" + SEPARATOR;
}

std::string pwrcabs_folder(const std::string& destination) {
    return brand_folder(destination) + "PwrCabs" + SEPARATOR;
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
