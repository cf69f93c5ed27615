// Names of the install layout below the destination folder and of the zip
// packages: the contract between the server, the Downloads folder and the
// installed files. Folder paths join with the platform separator and end
// with it; nothing is inserted between the given folder and the suffix.
#pragma once

#include <string>

// The zip of the program's own update for a version, and where its download lies.
std::string update_zip_name(const std::string& version);
std::string update_zip_path(const std::string& version);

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
