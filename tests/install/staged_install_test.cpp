// A version's packages installed as one step: staged, then moved into
// place, or everything left as it was. Real zips in the Downloads folder,
// a real destination folder.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "folder_snapshot.h"
#include "install_failure.h"
#include "install_journal.h"
#include "layout.h"
#include "package_test.h"
#include "platform.h"
#include "staged_install.h"
#include "temp_folder.h"
#include "zip_fixtures.h"
#include "zip_writer.h"

namespace fs = std::filesystem;

namespace {

const std::string PRODUCT = "Quenvold Bass Edition";
const std::string ATTEMPT = "Norvalinth/_vornelInstall1/";

std::vector<ZipEntry> product_entries(const std::string& version) {
    return {{"Norvalinth/Quenvold/", ""},
            {"Norvalinth/Quenvold/Quenvold.vst3/Contents/x86_64-win/Quenvold.vst3", "plug-in " + version},
            {"Norvalinth/Quenvold/Quenvold.qzb", "3D skin " + version},
            {"Norvalinth/Quenvold/Quenvold_2D.qzb", "2D skin " + version},
            {"Norvalinth/Quenvold/Presets/Factory.preset", "factory " + version},
            {"Norvalinth/Quenvold/Presets/Bank/Warm.preset", "warm " + version}};
}

std::vector<ZipEntry> models_entries(const std::string& version) {
    return {{"Norvalinth/Models/shared_a.nam", "model a " + version},
            {"Norvalinth/Models/shared_b.nam", "model b " + version}};
}

std::vector<ZipEntry> pwrcabs_entries(const std::string& version) {
    return {{"Norvalinth/PwrCabs/Quenvold_4x12.wav", "cabinet " + version}};
}

ZipEntry flagged_entry(const std::string& utf8_name, const std::string& data) {
    ZipEntry entry{utf8_name, data};
    entry.utf8_name_flag = true;
    return entry;
}

void fail_with_busy_rename(InstallMilestone) {
    throw fs::filesystem_error("rename", std::make_error_code(std::errc::device_or_resource_busy));
}

// A failure injected at the count-th time the milestone is reached.
struct InjectedFailure {
    InstallMilestone milestone;
    int count;
};
InjectedFailure injected{InstallMilestone::PackageStaged, 0};
int reached = 0;

void fail_at_injected_milestone(InstallMilestone milestone) {
    if (milestone == injected.milestone && ++reached == injected.count) fail_with_busy_rename(milestone);
}

class StagedInstallTest : public PackageTest {
protected:
    std::atomic<bool> stop{false};

    void TearDown() override {
        install_milestone_hook = nullptr;
        set_free_space_override(nullptr);
    }

    // The three zips of a version in the Downloads folder.
    std::vector<std::string> write_version(const std::string& version) {
        write_zip(package_zip(version, "product"), product_entries(version));
        write_zip(package_zip(version, "models"), models_entries(version));
        write_zip(package_zip(version, "pwrcabs"), pwrcabs_entries(version));
        return zips_of(version);
    }

    std::vector<std::string> zips_of(const std::string& version) {
        return {package_zip(version, "product"), package_zip(version, "models"), package_zip(version, "pwrcabs")};
    }

    void install(const std::vector<std::string>& zips) { install_product_packages(PRODUCT, zips, target, stop); }

    // Version 1.0 installed, the user's presets beside the factory ones (one
    // of which the user changed), a stale file of no version, another
    // product and another product's model.
    void install_first_version() {
        install(write_version("1.0"));
        write_file(target + "Norvalinth/Quenvold/Presets/Mine.preset", "the user's own");
        write_file(target + "Norvalinth/Quenvold/Presets/Factory.preset", "the user's edit");
        write_file(target + "Norvalinth/Quenvold/Presets/Bank/Mine2.preset", "the user's bank");
        write_file(target + "Norvalinth/Quenvold/stale.bin", "of no version");
        write_file(target + "Norvalinth/Taldorvine/Taldorvine.vst3", "another product");
        write_file(target + "Norvalinth/Models/other.nam", "another product's model");
    }

    FolderSnapshot installed() const { return snapshot_folder(target); }

    bool attempt_folder_left() const {
        for (const auto& entry : fs::directory_iterator(target + "Norvalinth")) {
            if (entry.path().filename().string().rfind(INSTALL_ATTEMPT_FOLDER_PREFIX, 0) == 0) return true;
        }
        return false;
    }

    // What a program stopped in the middle of an installation leaves: the
    // attempt's folder, with one move recorded (and made).
    void leave_attempt_with_one_move(const fs::path& from, const fs::path& to, bool complete) {
        fs::create_directories(target + ATTEMPT + "aside/Norvalinth");
        InstallJournal journal(target + ATTEMPT + "journal", target);
        journal.move(from, to);
        if (complete) journal.complete();
    }

    // The reason that the installation of the zips fails with.
    std::string failure_of(const std::vector<std::string>& zips) {
        try {
            install(zips);
        } catch (const std::exception& error) {
            return failure_reason(error);
        }
        return "";
    }
};

}  // namespace

// The new version's files only, the user's presets kept with the package's
// own presets over them, the shared files replaced and the other products'
// left alone; nothing of the installation stays behind.
TEST_F(StagedInstallTest, AnUpdateReplacesTheVersionAndKeepsThePresets) {
    install_first_version();
    install(write_version("2.0"));

    FolderSnapshot expected = {
        {"Norvalinth", "<folder>"},
        {"Norvalinth/Quenvold", "<folder>"},
        {"Norvalinth/Quenvold/Quenvold.vst3", "<folder>"},
        {"Norvalinth/Quenvold/Quenvold.vst3/Contents", "<folder>"},
        {"Norvalinth/Quenvold/Quenvold.vst3/Contents/x86_64-win", "<folder>"},
        {"Norvalinth/Quenvold/Quenvold.vst3/Contents/x86_64-win/Quenvold.vst3", "plug-in 2.0"},
        {"Norvalinth/Quenvold/Quenvold.qzb", "3D skin 2.0"},
        {"Norvalinth/Quenvold/Quenvold_2D.qzb", "2D skin 2.0"},
        {"Norvalinth/Quenvold/Presets", "<folder>"},
        {"Norvalinth/Quenvold/Presets/Factory.preset", "factory 2.0"},
        {"Norvalinth/Quenvold/Presets/Mine.preset", "the user's own"},
        {"Norvalinth/Quenvold/Presets/Bank", "<folder>"},
        {"Norvalinth/Quenvold/Presets/Bank/Warm.preset", "warm 2.0"},
        {"Norvalinth/Quenvold/Presets/Bank/Mine2.preset", "the user's bank"},
        {"Norvalinth/Taldorvine", "<folder>"},
        {"Norvalinth/Taldorvine/Taldorvine.vst3", "another product"},
        {"Norvalinth/Models", "<folder>"},
        {"Norvalinth/Models/shared_a.nam", "model a 2.0"},
        {"Norvalinth/Models/shared_b.nam", "model b 2.0"},
        {"Norvalinth/Models/other.nam", "another product's model"},
        {"Norvalinth/PwrCabs", "<folder>"},
        {"Norvalinth/PwrCabs/Quenvold_4x12.wav", "cabinet 2.0"},
    };
    EXPECT_EQ(installed(), expected);
    for (const std::string& zip : zips_of("2.0")) EXPECT_FALSE(fs::exists(zip)) << zip;
}

// A package without presets of its own: the user's come over whole.
TEST_F(StagedInstallTest, ThePresetsComeOverWholeWhenThePackageHasNone) {
    install_first_version();
    const FolderSnapshot presets = snapshot_folder(target + "Norvalinth/Quenvold/Presets");
    write_zip(package_zip("3.0", "product"), {{"Norvalinth/Quenvold/Quenvold.qzb", "3D skin 3.0"}});
    install({package_zip("3.0", "product")});
    EXPECT_EQ(snapshot_folder(target + "Norvalinth/Quenvold/Presets"), presets);
    EXPECT_EQ(read_file(target + "Norvalinth/Quenvold/Quenvold.qzb"), "3D skin 3.0");
    EXPECT_FALSE(fs::exists(target + "Norvalinth/Quenvold/stale.bin"));
}

// A product package without a folder of the product's own: the product
// folder is emptied all the same, and keeps the user's presets.
TEST_F(StagedInstallTest, APackageWithoutAProductFolderKeepsThePresetsInOne) {
    install_first_version();
    const FolderSnapshot presets = snapshot_folder(target + "Norvalinth/Quenvold/Presets");
    write_zip(package_zip("3.0", "product"), {{"Norvalinth/Models/new.nam", "a new model"}});
    install({package_zip("3.0", "product")});
    FolderSnapshot expected = {{"Presets", "<folder>"}};
    for (const auto& [path, content] : presets) expected["Presets/" + path] = content;
    EXPECT_EQ(snapshot_folder(target + "Norvalinth/Quenvold"), expected);
    EXPECT_EQ(read_file(target + "Norvalinth/Models/new.nam"), "a new model");
}

// Whatever fails after the downloads, at whatever step: every file of the
// installed version, the presets and the shared files stay byte for byte,
// nothing of the attempt stays, and the zips stay for another try.
TEST_F(StagedInstallTest, AFailureAtAnyStepLeavesTheInstalledVersionAsItWas) {
    const std::string long_name = "Norvalinth/Quenvold/" + std::string(300, 'n') + ".preset";
    // Where the longest path is short (Windows), the whole path passes it
    // before the name alone is refused.
    const std::string long_name_reason =
        LONGEST_PATH_LENGTH < 1000 ? "the path of " + long_name + " is longer than 259 characters"
                                   : "the name is not allowed on this system: " + long_name;
    const struct {
        const char* name;
        std::function<void()> arrange;
        std::string reason;
    } cases[] = {
        {"a damaged Models package",
         [this] {
             patch_entry_header(package_zip("2.0", "models"), "Norvalinth/Models/shared_b.nam", HeaderField::Crc,
                                0x12345678);
         },
         "the package Norvalinth_Models_2_0.zip is damaged"},
        {"a name too long for the file system",
         [this, &long_name] {
             std::vector<ZipEntry> entries = product_entries("2.0");
             entries.push_back({long_name, "long"});
             write_zip(package_zip("2.0", "product"), entries);
         },
         long_name_reason},
        {"a file and a folder of one name",
         [this] {
             std::vector<ZipEntry> entries = models_entries("2.0");
             entries.push_back({"Norvalinth/Models/shared_a.nam/inner", "in a folder of a file's name"});
             write_zip(package_zip("2.0", "models"), entries);
         },
         "the name is not allowed on this system: Norvalinth/Models/shared_a.nam"},
        {"a file where the shared Models folder is",
         [this] {
             write_zip(package_zip("2.0", "models"), {{"Norvalinth/Models", "a file of the folder's name"}});
         },
         "the package Norvalinth_Models_2_0.zip places files outside its folders: Norvalinth/Models"},
        {"an entry into the installation's own folder",
         [this] {
             std::vector<ZipEntry> entries = product_entries("2.0");
             entries.push_back({"Norvalinth/_VornelInstall1/journal", "C\n"});
             write_zip(package_zip("2.0", "product"), entries);
         },
         "the package " + package_zip_name("Quenvold", "2.0", "product") +
             " places files outside its folders: Norvalinth/_VornelInstall1/journal"},
        {"an entry into another product's folder",
         [this] {
             std::vector<ZipEntry> entries = product_entries("2.0");
             entries.push_back({"Norvalinth/Taldorvine/Taldorvine.vst3", "replaced"});
             write_zip(package_zip("2.0", "product"), entries);
         },
         "the package " + package_zip_name("Quenvold", "2.0", "product") +
             " places files outside its folders: Norvalinth/Taldorvine/Taldorvine.vst3"},
        {"a file beside the brand folder",
         [this] {
             std::vector<ZipEntry> entries = pwrcabs_entries("2.0");
             entries.push_back({"OtherMaker.vst3/Contents/plugin.dll", "replaced"});
             write_zip(package_zip("2.0", "pwrcabs"), entries);
         },
         "the package " + package_zip_name("Quenvold", "2.0", "pwrcabs") +
             " places files outside its folders: OtherMaker.vst3/Contents/plugin.dll"},
        {"too little free space",
         [] {
             set_free_space_override([](const std::string&) -> uint64_t { return 4096; });
         },
         ""},
        {"a failure once the old version is aside",
         [] { injected = {InstallMilestone::OldVersionSetAside, 1}; },
         "filesystem error: rename: Device or resource busy"},
        {"a failure half-way through the moves into place",
         [] { injected = {InstallMilestone::FileMovedIntoPlace, 3}; },
         "filesystem error: rename: Device or resource busy"},
        {"a failure once the presets are over",
         [] { injected = {InstallMilestone::PresetsBroughtOver, 1}; },
         "filesystem error: rename: Device or resource busy"},
        {"the program closing", [this] { stop = true; }, "the installation was stopped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(target);
        fs::create_directories(target);
        install_first_version();
        const FolderSnapshot before = installed();
        write_version("2.0");
        c.arrange();
        reached = 0;
        install_milestone_hook = fail_at_injected_milestone;

        const std::string reason = failure_of(zips_of("2.0"));
        if (c.reason.empty()) {
            EXPECT_NE(reason.find(" of free space needed, 4.0 KiB free"), std::string::npos) << reason;
        } else {
            EXPECT_EQ(reason, c.reason);
        }
        EXPECT_EQ(installed(), before);
        EXPECT_FALSE(attempt_folder_left());
        for (const std::string& zip : zips_of("2.0")) EXPECT_TRUE(fs::exists(zip)) << zip;

        injected = {InstallMilestone::PackageStaged, 0};
        set_free_space_override(nullptr);
        stop = false;
    }
}

// Near the longest path: what the installation makes of its own in the
// brand folder (the staged files mirror the destination's layout) and where
// the installed version goes while it is replaced count, not only where
// the files are installed. The checks hold for the longest path of each
// system; nothing is downloaded, staged or moved past them.
TEST_F(StagedInstallTest, PathsLongerThanTheFileFunctionsTakeAreRefusedBeforeAnythingMoves) {
    const std::string too_long = " is longer than " + std::to_string(LONGEST_PATH_LENGTH) + " characters";
    // The installed product folder and its brand folder fit here; the staged
    // product folder, 34 characters deeper, does not.
    const std::string shallow = folder_of_length(target, LONGEST_PATH_LENGTH - 40);
    try {
        refuse_install_paths_too_long(shallow, PRODUCT);
        ADD_FAILURE() << "a destination without room for the staged files was taken";
    } catch (const InstallFailure& failure) {
        EXPECT_EQ(std::string(failure.what()), DESTINATION_TOO_LONG_REASON);
    }

    // Room for the version's own files, staged and installed.
    const std::string destination = folder_of_length(target, LONGEST_PATH_LENGTH - 120);
    EXPECT_NO_THROW(refuse_install_paths_too_long(destination, PRODUCT));
    install_product_packages(PRODUCT, write_version("1.0"), destination, stop);
    ASSERT_TRUE(fs::exists(destination + "Norvalinth/Quenvold/Quenvold.qzb"));
    const FolderSnapshot before = snapshot_folder(destination);

    // An entry whose installed path would fit, but not its staged one.
    const std::string deep_entry = "Norvalinth/Quenvold/Presets/" + std::string(60, 'p') + ".preset";
    std::vector<ZipEntry> entries = product_entries("2.0");
    entries.push_back({deep_entry, "deep"});
    write_version("2.0");
    write_zip(package_zip("2.0", "product"), entries);
    try {
        install_product_packages(PRODUCT, zips_of("2.0"), destination, stop);
        ADD_FAILURE() << "an entry too long to stage was installed";
    } catch (const InstallFailure& failure) {
        EXPECT_EQ(std::string(failure.what()), "the path of " + deep_entry + too_long);
    }
    EXPECT_EQ(snapshot_folder(destination), before);
    for (const std::string& zip : zips_of("2.0")) EXPECT_TRUE(fs::exists(zip)) << zip;

    // A preset of the user's that fits where it is, but not once the
    // installed version is set aside for an update.
    const std::string presets = product_folder(destination, PRODUCT) + "Presets" + PATH_SEPARATOR;
    const std::string preset = presets + std::string(LONGEST_PATH_LENGTH - 5 - presets.size() - 7, 'u') + ".preset";
    write_file(preset, "the user's own");
    try {
        refuse_install_paths_too_long(destination, PRODUCT);
        ADD_FAILURE() << "an update that would set aside a file too deep was allowed";
    } catch (const InstallFailure& failure) {
        EXPECT_EQ(std::string(failure.what()),
                  "the path of " + path_to_utf8(narrow_to_path(preset)) + " once set aside" + too_long);
    }
    EXPECT_EQ(read_file(preset), "the user's own");
}

// Names that narrow text cannot hold go through the switch as well: into
// the shared folders file by file, under the user's presets, set aside and
// back on an update, and put back from the record of a stopped program.
TEST_F(StagedInstallTest, NamesThatNarrowTextCannotHoldInstallAndUpdate) {
    const std::string preset = u8"Norvalinth/Quenvold/Presets/\u0141\u00f3d\u017a \u03a9 \u65e5\u672c.preset";
    const std::string model = u8"Norvalinth/Models/\u20ac \u2013 \u65e5\u672c.nam";
    const auto write_flagged_version = [&](const std::string& version) {
        write_version(version);
        std::vector<ZipEntry> product = product_entries(version);
        product.push_back(flagged_entry(preset, preset + " " + version));
        write_zip(package_zip(version, "product"), product);
        std::vector<ZipEntry> models = models_entries(version);
        models.push_back(flagged_entry(model, model + " " + version));
        write_zip(package_zip(version, "models"), models);
        return zips_of(version);
    };
    const fs::path folder = narrow_to_path(target);
    install_first_version();
    install(write_flagged_version("2.0"));
    EXPECT_EQ(read_file(folder / fs::u8path(preset)), preset + " 2.0");
    EXPECT_EQ(read_file(folder / fs::u8path(model)), model + " 2.0");
    EXPECT_EQ(read_file(target + "Norvalinth/Quenvold/Presets/Mine.preset"), "the user's own");

    install(write_flagged_version("3.0"));
    EXPECT_EQ(read_file(folder / fs::u8path(preset)), preset + " 3.0");
    EXPECT_EQ(read_file(folder / fs::u8path(model)), model + " 3.0");
    EXPECT_FALSE(attempt_folder_left());

    // The shared file was set aside when the program stopped.
    const FolderSnapshot before = installed();
    const std::string aside = ATTEMPT + u8"aside/Norvalinth/\u20ac \u2013 \u65e5\u672c.nam";
    leave_attempt_with_one_move(fs::u8path(model), fs::u8path(aside), false);
    ASSERT_FALSE(fs::exists(folder / fs::u8path(model)));
    recover_interrupted_install(target);
    EXPECT_EQ(installed(), before);
}

// The first install of a product that fails leaves no brand folder behind.
TEST_F(StagedInstallTest, AFailedFirstInstallLeavesNothing) {
    write_version("1.0");
    write_file(package_zip("1.0", "pwrcabs"), "not a zip");
    EXPECT_EQ(failure_of(zips_of("1.0")), "the package Norvalinth_Quenvold_PwrCabs_1_0.zip is damaged");
    EXPECT_TRUE(installed().empty());
}

TEST_F(StagedInstallTest, ANameWithoutAFolderOfItsOwnIsRefused) {
    write_version("1.0");
    for (const std::string product : {"Models Pack", "_vornelInstall1 Kit", ".. Fuzz"}) {
        EXPECT_THROW(install_product_packages(product, zips_of("1.0"), target, stop), InstallFailure) << product;
    }
    EXPECT_TRUE(installed().empty());
}

// The presets that an earlier version of the program left in its holding
// folder belong to a product nobody knows: an installation keeps them
// where they are, under their own name.
TEST_F(StagedInstallTest, TheHoldingFolderOfAnEarlierVersionIsLeftAlone) {
    install_first_version();
    write_file(target + "Norvalinth/_presetsTmp/Lost.preset", "presets of an interrupted clean-up");
    install(write_version("2.0"));
    EXPECT_EQ(read_file(target + "Norvalinth/_presetsTmp/Lost.preset"), "presets of an interrupted clean-up");
    EXPECT_FALSE(fs::exists(target + "Norvalinth/_presetsTmp.1"));
}

// What a stopped program's record says is put back: a move that was made
// goes back, one that was recorded but never made is left, and a record
// cut short while it was written counts for nothing.
TEST_F(StagedInstallTest, TheNextStartPutsBackWhatTheRecordSaysWasMoved) {
    install_first_version();
    const FolderSnapshot before = installed();
    const std::string attempt = ATTEMPT;
    write_file(target + attempt + "staged/Norvalinth/Quenvold/Quenvold.qzb", "staged, never moved");
    leave_attempt_with_one_move("Norvalinth/Quenvold", attempt + "aside/Norvalinth/Quenvold", false);
    // The next move was recorded, and the program stopped before it was
    // made; then a record cut short.
    auto counted = [](const std::string& text) { return std::to_string(text.size()) + ":" + text; };
    const std::string record = read_file(target + attempt + "journal") + "M" +
                               counted(attempt + "staged/Norvalinth/Quenvold") + counted("Norvalinth/Quenvold") +
                               "\n" + "M40:cut sh";
    write_file(target + attempt + "journal", record);
    ASSERT_FALSE(fs::exists(target + "Norvalinth/Quenvold"));

    recover_interrupted_install(target);
    EXPECT_EQ(installed(), before);
}

// Another copy of the program, started while this one installs, finds the
// installation's folder with its record held open: it leaves both alone,
// and puts them right only once the installing program is gone.
TEST_F(StagedInstallTest, AnInstallationThatAnotherRunningCopyHoldsIsLeftAlone) {
    install_first_version();
    const FolderSnapshot before = installed();
    {
        fs::create_directories(target + ATTEMPT + "aside/Norvalinth");
        InstallJournal journal(target + ATTEMPT + "journal", target);
        journal.move("Norvalinth/Quenvold", ATTEMPT + "aside/Norvalinth/Quenvold");
        const FolderSnapshot running = installed();
        recover_interrupted_install(target);
        EXPECT_EQ(installed(), running);
    }
    recover_interrupted_install(target);
    EXPECT_EQ(installed(), before);
    EXPECT_FALSE(attempt_folder_left());
}

// A record marked complete: the new version stands, and what moved aside
// goes.
TEST_F(StagedInstallTest, TheNextStartRemovesTheLeftoversOfACompleteInstallation) {
    install_first_version();
    leave_attempt_with_one_move("Norvalinth/Taldorvine", ATTEMPT + "aside/Norvalinth/Taldorvine", true);
    recover_interrupted_install(target);
    EXPECT_FALSE(fs::exists(target + "Norvalinth/Taldorvine"));
    EXPECT_FALSE(attempt_folder_left());
    EXPECT_TRUE(fs::exists(target + "Norvalinth/Quenvold/Presets/Mine.preset"));
}

// A record without completion whose moved files cannot all go back keeps
// them where they are and says so: they are never deleted.
TEST_F(StagedInstallTest, FilesThatCannotGoBackAreNeverDeleted) {
    install_first_version();
    const std::string attempt = ATTEMPT;
    leave_attempt_with_one_move("Norvalinth/Quenvold", attempt + "aside/Norvalinth/Quenvold", false);
    // Something else has taken the product folder's place since.
    write_file(target + "Norvalinth/Quenvold", "in the way");
    EXPECT_THROW(recover_interrupted_install(target), InstallFailure);
    EXPECT_EQ(read_file(target + attempt + "aside/Norvalinth/Quenvold/Presets/Mine.preset"), "the user's own");
    // Nor does an installation go on over them.
    write_version("2.0");
    EXPECT_NE(failure_of(zips_of("2.0")).find("still set aside"), std::string::npos);
    EXPECT_EQ(read_file(target + attempt + "aside/Norvalinth/Quenvold/Presets/Mine.preset"), "the user's own");
}
