/*
 * Checks how zip names, plugin folder paths and product words are built, and which file names and
 * versions are accepted, mostly through tables of inputs and expected outputs. Expected paths are
 * written with '|', and with_separators turns each one into the platform separator, so one table
 * serves either system. Product words are checked through both product_word and product_folder,
 * because a refused word must also yield no folder. The last two tests point HOME at a TempFolder
 * so that home-based folders come from a known place.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "downloads.h"
#include "file_names.h"
#include "install_plan.h"
#include "layout.h"
#include "platform.h"
#include "temp_folder.h"

namespace {

// One table row: the three inputs of package_zip_name and the exact name it must return.
struct ZipCase {
    std::string word;
    std::string version;
    std::string kind;
    std::string expected;
};

// Takes the path by value and rewrites it in place; with '/' as the separator, "|Plugins|" becomes
// "/Plugins/".
std::string with_separators(std::string path) {
    for (char& c : path) {
        if (c == '|') c = PATH_SEPARATOR;
    }
    return path;
}

}  // namespace

TEST(PackageZipName, FollowsKindVersionAndOldNaming) {
    // The rows fix which word and version pairs of kind "product" keep the older name with a
    // "_Vst3_" segment. Letter case counts, so the lower-case word loses that segment and kind
    // "Product" falls to the plain form that ends in "_<version>.zip". Dots become underscores,
    // other characters pass through, and an empty version ends the name in "_.zip".
    const ZipCase cases[] = {
        {"Quenvold", "1.2.0", "product", "Norvalinth_Quenvold_Vst3_Win_x86-64_1_2_0.zip"},
        {"Quenvold", "2.0.1", "product", "Norvalinth_Quenvold_Win_x86-64_2_0_1.zip"},
        {"Quenvold", "10.0", "product", "Norvalinth_Quenvold_Vst3_Win_x86-64_10_0.zip"},
        {"Taldorvine", "1.0", "product", "Norvalinth_Taldorvine_Vst3_Win_x86-64_1_0.zip"},
        {"Oskavelund", "1.9", "product", "Norvalinth_Oskavelund_Vst3_Win_x86-64_1_9.zip"},
        {"XQuenvoldX", "1.1", "product", "Norvalinth_XQuenvoldX_Vst3_Win_x86-64_1_1.zip"},
        {"quenvold", "1.1", "product", "Norvalinth_quenvold_Win_x86-64_1_1.zip"},
        {"Brisk", "1.1", "product", "Norvalinth_Brisk_Win_x86-64_1_1.zip"},
        {"Quenvold", "", "product", "Norvalinth_Quenvold_Win_x86-64_.zip"},
        {"Quenvold", "3.1", "models", "Norvalinth_Models_3_1.zip"},
        {"Quenvold", "1.0", "pwrcabs", "Norvalinth_Quenvold_PwrCabs_1_0.zip"},
        {"Quenvold", "1.0", "Product", "Norvalinth_1_0.zip"},
        {"Quenvold", "1.0", "other", "Norvalinth_1_0.zip"},
        {"Brisk", "1.0-beta 2", "product", "Norvalinth_Brisk_Win_x86-64_1_0-beta 2.zip"},
    };
    for (const ZipCase& c : cases) {
        EXPECT_EQ(package_zip_name(c.word, c.version, c.kind), c.expected)
            << c.word << " " << c.version << " " << c.kind;
    }
}

TEST(UpdateZipName, ReplacesOnlyFullStops) {
    // Only full stops change: "1.4.2" gives "1_4_2", and "15" has none to change.
    EXPECT_EQ(update_zip_name("1.4.2"), "Norvalinth_Vornel_Win_x86-64_1_4_2.zip");
    EXPECT_EQ(update_zip_name("15"), "Norvalinth_Vornel_Win_x86-64_15.zip");
    EXPECT_EQ(update_zip_name("1.0"), "Norvalinth_Vornel_Win_x86-64_1_0.zip");
}

TEST(LayoutFolders, JoinWithTheSeparatorAndEndWithIt) {
    // The base ends in a separator and so does every result, so a file name can be appended
    // directly.
    const std::string d = with_separators("|Plugins|");
    EXPECT_EQ(brand_folder(d), with_separators("|Plugins|Norvalinth|"));
    // Only the first word names the folder, after leading spaces are skipped.
    EXPECT_EQ(product_folder(d, "Quenvold Bass Edition"), with_separators("|Plugins|Norvalinth|Quenvold|"));
    EXPECT_EQ(product_folder(d, "  Quenvold"), with_separators("|Plugins|Norvalinth|Quenvold|"));
    // Windows opens it as "Dr" at every use; Linux keeps the dot.
    EXPECT_EQ(product_folder(d, "Dr. Fuzz"), with_separators("|Plugins|Norvalinth|Dr.|"));
    EXPECT_EQ(models_folder(d), with_separators("|Plugins|Norvalinth|Models|"));
    EXPECT_EQ(pwrcabs_folder(d), with_separators("|Plugins|Norvalinth|PwrCabs|"));
    // No separator is inserted after the base, so "|Plugins" runs straight into the brand name,
    // and an empty base gives a relative folder.
    EXPECT_EQ(brand_folder(with_separators("|Plugins")), with_separators("|PluginsNorvalinth|"));
    EXPECT_EQ(brand_folder(""), with_separators("Norvalinth|"));
}

TEST(LayoutFolders, ProductWithoutAUsableWordHasNoFolder) {
    using namespace std::string_literals;
    // A NUL would cut the path where the system reads it: "\0 Bass" would
    // name the brand folder, "Q\0x" the folder of another product.
    for (const std::string& name : {""s, " "s, "   "s, ". Bass"s, ".. Bass"s, "... Bass"s, "../x Bass"s, "a/b"s,
                                    "a\\b Amp"s, "\0 Bass"s, "Q\0x Bass"s}) {
        // Words that are empty, made only of dots, or hold a separator or a NUL all come back as
        // "". product_folder then returns "" too, not the brand folder.
        EXPECT_EQ(product_word(name), "") << '"' << name << '"';
        EXPECT_EQ(product_folder("/p/", name), "") << '"' << name << '"';
    }
    // Leading dots are kept once the word holds more than dots.
    EXPECT_EQ(product_word("..Quenvold Bass"), "..Quenvold");
}

TEST(LayoutFolders, ProductWordNeverNamesASharedFolderOrAWindowsDevice) {
    using namespace std::string_literals;
    // Shared names are refused in any letter case, "_presetsTmp" and "_vornel" also as prefixes.
    // Device names alone or before a dot, '~' short names, forbidden characters, control bytes and
    // two trailing dots are refused too.
    const std::string refused[] = {
        // Folders of the brand folder that the layout uses, in any letter case.
        "Models Pack", "models", "MODELS X", "PwrCabs X", "pwrcabs", "_presetsTmp", "_PRESETSTMP.1 Amp",
        "_presetsTmpExtra", "_vornel", "_VornelStaging Kit",
        // ...also as Windows opens them, without their trailing dots.
        "Models. Pack", "PwrCabs. X",
        // What Windows cannot hold as a folder name.
        "CON Amp", "con", "Prn.x", "AUX", "nul.zip", "COM1", "com9.wav", "LPT1 Drive", "lpt9.", "Con. Amp", "Aux Bus",
        "Taldorvine: Amp", "Quen<vold", "Quen>vold", "Quen:vold", "Quen\"vold", "Quen|vold", "Quen?vold", "Quen*vold",
        "Quen\x01vold", "Quen\tvold", "Quen\x1fvold", "CONIN$ Amp", "conout$", "COM0", "LPT0.x",
        // The superscript device numbers, in the Windows code page and in UTF-8.
        "COM\xb9", "lpt\xb3 Drive", "COM\xc2\xb2 Amp",
        // Short names, which Windows opens as the folders they stand for.
        "_PRESE~1 X", "TALDOR~1 Amp", "TALD~AZV Evil", "MODELS~1",
        // Windows drops one of two trailing dots inside a path, both at its end.
        "Dr.. Fuzz", "Quenvold... X"};
    for (const std::string& name : refused) {
        EXPECT_EQ(product_word(name), "") << '"' << name << '"';
        EXPECT_EQ(product_folder("/p/", name), "") << '"' << name << '"';
    }
    // Near misses stay usable: a shared name inside a longer word, device names with another
    // number or more letters, and a superscript followed by more text.
    const std::pair<std::string, std::string> kept[] = {
        {"Quenvold Bass Edition", "Quenvold"}, {"Models2 Pack", "Models2"},   {"MyModels", "MyModels"},
        {"PwrCabsX", "PwrCabsX"},             {"presetsTmp", "presetsTmp"}, {"CONSOLE", "CONSOLE"},
        {"COM10", "COM10"},                   {"LPT", "LPT"},               {"CONIN", "CONIN"},
        {"COM\xc2\xb9x", "COM\xc2\xb9x"},               {"A##B Fuzz", "A##B"},
        {"100%", "100%"},                     {"Quen.vold", "Quen.vold"},   {"\xc3\x89" "clat", "\xc3\x89" "clat"},
        {"vornel", "vornel"},                 {"x_vornel", "x_vornel"},
        // A trailing dot stays in the word.
        {"Dr. Fuzz", "Dr."},                  {"Mr. Crunch Drive", "Mr."},  {"Quenvold.", "Quenvold."}};
    for (const auto& [name, word] : kept) EXPECT_EQ(product_word(name), word) << '"' << name << '"';
}

TEST(LayoutFolders, SharedFolderNamesAreTheBrandFoldersOwn) {
    // "Models" and "PwrCabs" match whole once trailing dots and spaces are dropped, while
    // "_presetsTmp" and "_vornel" match as prefixes. All of them match in any letter case, and ""
    // matches nothing.
    const std::pair<std::string, bool> names[] = {
        {"Models", true},        {"models", true},        {"Models.", true},      {"PwrCabs", true},
        {"PWRCABS .", true},     {"_presetsTmp", true},   {"_presetsTmp.3", true}, {"_vornel", true},
        {"_VORNEL_stage", true}, {"Quenvold", false},     {"Models2", false},     {"MyModels", false},
        {"vornel", false},       {"x_vornel", false},     {"presetsTmp", false},  {"", false},
    };
    for (const auto& [name, shared] : names) EXPECT_EQ(names_a_shared_folder(name), shared) << '"' << name << '"';
}

TEST(FileNames, PlainNamesAndVersionsThatFitThem) {
    using namespace std::string_literals;
    // A plain name is non-empty, is not "." or "..", holds no separator, NUL or ':', is no device
    // name even in the form "con .zip", and ends in no space. The s literals keep the embedded
    // NUL.
    const std::pair<std::string, bool> names[] = {
        {"Norvalinth_Quenvold_Win_x86-64_2_0_1.zip", true},
        {"Norvalinth_Brisk_Win_x86-64_1_0-beta 2.zip", true},
        {"", false}, {".", false}, {"..", false}, {"a/b.zip", false}, {"a\\b.zip", false},
        {"a\0b.zip"s, false}, {"a:b.zip", false}, {"CON.zip", false}, {"con .zip", false}, {"x.zip ", false},
    };
    for (const auto& [name, plain] : names) EXPECT_EQ(is_plain_file_name(name), plain) << '"' << name << '"';

    // An empty version fits; separators, "..", NUL, forbidden characters and control bytes do not.
    const std::pair<std::string, bool> versions[] = {
        {"2.0.1", true}, {"1.0-beta 2", true}, {"", true},   {"1/2", false},     {"..\\x", false},
        {"1..2", false}, {"1\0x"s, false},      {"1:2", false}, {"1?", false},     {"1\n", false},
    };
    for (const auto& [version, fits] : versions) {
        EXPECT_EQ(version_fits_file_name(version), fits) << '"' << version << '"';
    }
    // One bad version among those passed to plan_install fails the whole plan, but an empty one
    // does not.
    EXPECT_TRUE(versions_fit_file_names(plan_install("Quenvold", "2.0.1", "3.1", "1.0")));
    EXPECT_FALSE(versions_fit_file_names(plan_install("Quenvold", "2.0.1", "3/1", "")));
    EXPECT_FALSE(versions_fit_file_names(plan_install("Quenvold", "2.0.1", "", "1..0")));
}

TEST(DefaultVst3Folder, IsTheHomeVst3Folder) {
    TempFolder home;
    ScopedEnv env("HOME", home.path().string());
    EXPECT_EQ(default_vst3_folder(), home.path().string() + "/.vst3/");
    // Asking for the folder creates nothing.
    EXPECT_FALSE(std::filesystem::exists(home.path() / ".vst3"));
}

TEST(DownloadsFolder, HasNoTrailingSeparatorOrNul) {
    TempFolder home;
    ScopedEnv env("HOME", home.path().string());
    // No user-dirs file is written under this config folder, so the fallback under HOME is taken,
    // with no trailing separator.
    ScopedEnv config("XDG_CONFIG_HOME", (home.path() / "cfg").string());
    std::string folder = downloads_folder();
    EXPECT_EQ(folder, home.path().string() + "/Downloads");
    // A NUL inside the string would end the path early wherever it is passed as a C string.
    EXPECT_EQ(folder.find('\0'), std::string::npos);
}
