// Names of the install layout below the destination folder and of the zip
// packages: the contract between the server, the Downloads folder and the
// installed files. Folder paths join with the platform separator and end
// with it; nothing is inserted between the given folder and the suffix.
#pragma once

#include <string>
#include <vector>

// The zip of the program's own update for a version.
std::string update_zip_name(const std::string& version);

// The zip of a package: kind is "product", "models" or "pwrcabs".
std::string package_zip_name(const std::string& word, const std::string& version,
                             const std::string& kind);

std::string brand_folder(const std::string& destination);

// The holding folder of the presets that earlier versions of the program
// left in the brand folder when they were stopped while installing;
// folders that they set aside carry the same name plus a number. The
// product they belong to is not known: they are kept as they are.
extern const char PRESETS_HOLDING_FOLDER_NAME[];

// True for a holding folder of the presets as earlier versions named it.
bool is_presets_holding_folder(const std::string& name);

// Where an installation works in the brand folder: its name begins every
// folder of an attempt, and no product word may begin with it.
extern const char INSTALL_ATTEMPT_FOLDER_PREFIX[];

// True when name can be one file or folder name wherever the program runs:
// not empty; no separator, NUL or other control character, none of
// <>:"|?*; no trailing dot or space (so neither "." nor ".."); and not a
// Windows device name (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, in any
// letter case, with or without an extension).
bool is_plain_file_name(const std::string& name);

// True when the version can stand in a zip name: no "..", and no character
// that a file name cannot hold.
bool version_fits_file_name(const std::string& version);

// True when name, in any letter case and as Windows opens it (without
// trailing dots and spaces), is one of the brand folder's own folders rather
// than a product's: Models, PwrCabs, the clean-up's holding folders
// ("_presetsTmp" and the names it sets aside) and the program's internal
// folders (starting with "_vornel"). The one list of them: product words are
// refused by it and the uninstall counts product folders by it.
bool names_a_shared_folder(const std::string& name);

// The first word of a product name, which names the product's folder.
// Product names come from the server: an empty word or one of dots alone
// (nothing is left once Windows drops trailing dots), a word that ends in
// two dots or more, a word with a character that no file name may hold, a
// Windows device name, or a name of the brand folder's own
// (names_a_shared_folder) gives the empty text, and the product is never
// acted on. One trailing dot stays in the word: Windows drops it from the
// folder's name at every use, so "Dr." names one folder throughout.
std::string product_word(const std::string& product);

// The folder of the product's word; empty when product_word is, so that no
// caller can mistake the brand folder, or one above it, for a product folder.
std::string product_folder(const std::string& destination, const std::string& product);

std::string models_folder(const std::string& destination);
std::string pwrcabs_folder(const std::string& destination);

// The shared VST3 folder, ending with the separator; it need not exist.
std::string default_vst3_folder();

// The user's Downloads folder, without a trailing separator.
std::string downloads_folder();

// Where a download of that zip name lies: the Downloads folder + the name.
std::string downloaded_zip_path(const std::string& zip_name);

struct VersionPackage {
    std::string kind;  // "product", "models" or "pwrcabs"
    std::string version;
};

// The packages of a chosen version in the order in which they are fetched
// and installed: the product package, then the Models and the PwrCabs
// packages when their versions are not empty.
std::vector<VersionPackage> version_packages(const std::string& version, const std::string& models_version,
                                             const std::string& pwrcabs_version);

// True when every package's version fits a file name.
bool versions_fit_file_names(const std::vector<VersionPackage>& packages);
