/*
 * Turns a DevCatalog into the map of URL paths to zip packages that the dev server hands out, and
 * builds the demo catalog. catalog_files walks each product's versions three at a time. Through
 * add_version_files it registers a product, Models and PwrCabs package for each slot that is not
 * "NULL", plus one update package at the update path. Each package is a shared future from later:
 * the entry list is captured by value and zipped only on the first get(), so building the map does
 * no zipping. The entry makers fill files with repeated text and spread the four zip methods
 * across entries.
 */
#include <fstream>
#include <sstream>

#include "dev_server_parts.h"
#include "layout.h"
#include "program_release.h"
#include "string_functions.h"
#include "zip_writer.h"

const char DEMO_EMAIL[] = "demo@norvalinth.example";
const char DEMO_PASSWORD[] = "Vornel+Demo1";

namespace {

// Marks a triple slot that has no package. It is compared as text against the catalog's version
// strings, so catalogs must write it literally.
const char NO_PACKAGE[] = "NULL";
const char PRODUCTS_PATH[] = "/wp-content/uploads/products/";
const char UPDATE_PATH[] = "/wp-content/uploads/vornel/";

// Every package mixes the four methods, one entry after the other.
const ZipMethod METHODS[] = {ZipMethod::Stored, ZipMethod::Deflate, ZipMethod::Bzip2, ZipMethod::Lzma};

// Concatenates line the given number of times; zero or a negative count gives an empty string.
std::string repeated(const std::string& line, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += line;
    return text;
}

std::vector<ZipEntry> mixed_methods(std::vector<ZipEntry> entries) {
    // The method goes by position: entries 0, 4 and 8 are stored, 1, 5 and 9 deflated, 2 and 6
    // bzip2, 3 and 7 LZMA. Any package of four or more entries therefore uses all four methods.
    for (size_t i = 0; i < entries.size(); ++i) entries[i].method = METHODS[i % 4];
    return entries;
}

std::vector<ZipEntry> product_entries(const std::string& word, const std::string& version) {
    const std::string folder = "Norvalinth/" + word + "/";
    const std::string bundle = folder + word + ".vst3/Contents/";
    // Four fixed entries: the folder itself (empty content, name ending in '/'), the plug-in
    // binary of 256 repeated lines, a small JSON module info and a preset.
    std::vector<ZipEntry> entries = {
        {folder, ""},
        {bundle + "x86_64-win/" + word + ".vst3", repeated(word + " " + version + " plug-in\n", 256)},
        {bundle + "Resources/moduleinfo.json", "{ \"Name\": \"" + word + "\", \"Version\": \"" + version + "\" }\n"},
        {folder + "Presets/Factory.preset", word + " " + version + " factory preset\n"},
    };
    // Six skin files, the word with and without "_2D" times three extensions, bring the count to
    // ten entries; for word W one of them is "W_2D.qzh".
    for (const char* set : {"", "_2D"}) {
        for (const char* extension : {".qzb", ".qzc", ".qzh"}) {
            std::string name = word + set + extension;
            entries.push_back({folder + name, repeated(name + " " + version + " skin\n", 32)});
        }
    }
    return mixed_methods(entries);
}

std::vector<ZipEntry> models_entries(const std::string& version) {
    std::vector<ZipEntry> entries;
    // Exactly four model files, so the methods run once through in order.
    for (const char* model : {"Clean", "Crunch", "Lead", "Fuzz"}) {
        entries.push_back({std::string("Norvalinth/Models/") + model + ".model",
                           repeated(std::string(model) + " model " + version + "\n", 64)});
    }
    return mixed_methods(entries);
}

std::vector<ZipEntry> pwrcabs_entries(const std::string& word, const std::string& version) {
    std::vector<ZipEntry> entries;
    for (const char* cabinet : {"1x12_Open", "2x10_Open", "4x12_Closed", "8x10_Stack"}) {
        std::string name = word + "_" + cabinet + ".wav";
        entries.push_back({"Norvalinth/PwrCabs/" + name, repeated(name + " " + version + "\n", 64)});
    }
    return mixed_methods(entries);
}

std::string file_or_placeholder(const std::filesystem::path& folder, const std::string& name) {
    std::ifstream file(folder / name, std::ios::binary);
    // An unset folder or a file that cannot be opened yields a short text naming the file, so the
    // update package always has all four entries.
    if (folder.empty() || !file) return "placeholder " + name + "\n";
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// The program file and the three start-up files at the package's root. The
// program is stored: it is the largest file, and the server starts faster.
std::vector<ZipEntry> update_entries(const std::filesystem::path& folder, const std::string& program) {
    // The program gets the mode 0100755, a regular file with rwxr-xr-x permissions, and is the
    // only entry given a mode here.
    std::vector<ZipEntry> entries = {{program, file_or_placeholder(folder, program), ZipMethod::Stored, 0100755}};
    for (const char* name : {BANNER_FILE, ICON_FILE_NAME, FONT_FILE}) {
        entries.push_back({name, file_or_placeholder(folder, name)});
    }
    // Set by index after the loop because the list always holds exactly four entries, so indices 1
    // to 3 are the three start-up files.
    entries[1].method = ZipMethod::Deflate;
    entries[2].method = ZipMethod::Bzip2;
    entries[3].method = ZipMethod::Lzma;
    return entries;
}

template <typename MakeEntries>
std::shared_future<std::string> later(MakeEntries make_entries) {
    // Deferred launch: make_entries and zip_bytes run on the thread that first calls get(), and
    // later calls return the same bytes. The lambda is copied in, so the captured words and
    // versions outlive the caller.
    return std::async(std::launch::deferred, [make_entries] { return zip_bytes(make_entries()); }).share();
}

// triple points at three consecutive strings in a product's versions: the plug-in, Models and
// PwrCabs versions. Each one that is not "NULL" adds a zip. For example, the demo triple {"2.0.1",
// "3.1", "NULL"} adds a product and a Models package but no PwrCabs one.
void add_version_files(const std::string& word, const std::string* triple, FileMap& files) {
    const std::string products = PRODUCTS_PATH;
    const std::string version = triple[0];
    const std::string models = triple[1];
    const std::string pwrcabs = triple[2];
    if (version != NO_PACKAGE) {
        files[products + lower_case(word) + "/" + package_zip_name(word, version, "product")] =
            later([word, version] { return product_entries(word, version); });
    }
    if (models != NO_PACKAGE) {
        files[products + "models/" + package_zip_name(word, models, "models")] =
            later([models] { return models_entries(models); });
    }
    if (pwrcabs != NO_PACKAGE) {
        files[products + "pwrcabs/" + package_zip_name(word, pwrcabs, "pwrcabs")] =
            later([word, pwrcabs] { return pwrcabs_entries(word, pwrcabs); });
    }
}

}  // namespace

DevCatalog demo_catalog() {
    DevCatalog catalog;
    // Two triples per product. The "NULL" slots leave some versions without a Models or PwrCabs
    // package when add_version_files reads them.
    catalog.products = {
        {"Quenvold Bass Edition", {"2.0.1", "3.1", "NULL", "1.2.0", "3.0", "1.0"}},
        {"Taldorvine Amp Suite", {"2.1.0", "NULL", "NULL", "1.5.2", "NULL", "1.1"}},
        {"Oskavelund Drive", {"1.0.3", "3.0", "2.0", "NULL", "NULL", "NULL"}},
    };
    catalog.accounts = {
        {DEMO_EMAIL, DEMO_PASSWORD, {"Quenvold Bass Edition", "Taldorvine Amp Suite", "Oskavelund Drive"}}};
    // catalog_files names the update package after this version.
    catalog.latest_version = APP_VERSION;
    return catalog;
}

FileMap catalog_files(const DevCatalog& catalog) {
    FileMap files;
    for (const DevProduct& product : catalog.products) {
        const std::string word = first_word(product.name);
        // The test i + 2 < size keeps each triple whole: six versions give i = 0 and 3, and a
        // seventh, unpaired one would be skipped. A later triple that yields the same path
        // overwrites the earlier entry in the map.
        for (size_t i = 0; i + 2 < product.versions.size(); i += 3) {
            add_version_files(word, &product.versions[i], files);
        }
    }
    const std::filesystem::path folder = catalog.update_files_folder;
    const std::string program = catalog.update_program_name;
    // folder and program are copied out, so the deferred build does not need the catalog object to
    // outlive this call.
    files[UPDATE_PATH + update_zip_name(catalog.latest_version)] =
        later([folder, program] { return update_entries(folder, program); });
    return files;
}
