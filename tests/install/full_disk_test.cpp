// Installations onto a disk that fills up: a small file system of its own
// (tmpfs) as the destination's volume.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "extraction.h"
#include "folder_snapshot.h"
#include "install_failure.h"
#include "package_test.h"
#include "platform.h"
#include "small_file_system.h"
#include "staged_install.h"
#include "zip_fixtures.h"
#include "temp_folder.h"
#include "zip_writer.h"

namespace fs = std::filesystem;

namespace {

const std::string PRODUCT = "Quenvold Bass Edition";
// Never set, so each installation here runs to its end or to its own failure.
const std::atomic<bool> NOT_STOPPED{false};

// Another program takes the space while the installation runs: the check
// before it sees enough.
uint64_t plenty_of_space(const std::string&) {
    return uint64_t{1} << 40;
}

class FullDiskTest : public PackageTest {
protected:
    // Clearing the free-space override keeps one test's faked answer from reaching the next test.
    void TearDown() override { set_free_space_override(nullptr); }

    // Returns "" when the installation succeeds, so an unexpected success fails the comparison
    // with the expected reason.
    std::string reason_of(const std::vector<std::string>& zips, const std::string& destination) {
        try {
            install_product_packages(PRODUCT, zips, destination, NOT_STOPPED);
        } catch (const std::exception& error) {
            return failure_reason(error);
        }
        return "";
    }
};

}  // namespace

TEST_F(FullDiskTest, ADiskThatFillsUpFailsTheInstallAndChangesNothing) {
    SmallFileSystem disk(2 << 20);
    // A volume that cannot be made skips the test with the reason it gives.
    if (!disk.failure().empty()) GTEST_SKIP() << disk.failure();
    const std::string destination = disk.folder() + "VST3/";
    write_zip(package_zip("1.0", "product"), {{"Norvalinth/Quenvold/Quenvold.vst3", "plug-in 1.0"},
                                              {"Norvalinth/Quenvold/Presets/Factory.preset", "factory 1.0"}});
    write_zip(package_zip("1.0", "models"), {{"Norvalinth/Models/shared.nam", patterned_data(300 << 10, 1)}});
    // Version 1.0 fits the 2 MiB volume: about 300 KiB of models and a few small files.
    install_product_packages(PRODUCT, {package_zip("1.0", "product"), package_zip("1.0", "models")}, destination,
                             NOT_STOPPED);
    write_file(destination + "Norvalinth/Quenvold/Presets/Mine.preset", "the user's own");
    const FolderSnapshot before = snapshot_folder(destination);
    // Taken after 1.0 is installed, to show that the failed update gives back everything it took.
    const uint64_t free_before = volume_space(destination).available;

    write_zip(package_zip("2.0", "product"),
              {{"Norvalinth/Quenvold/Quenvold.vst3", "plug-in 2.0"},
               {"Norvalinth/Quenvold/Resources/Large.bin", patterned_data(3 << 20, 2), ZipMethod::Stored}});
    write_zip(package_zip("2.0", "models"), {{"Norvalinth/Models/shared.nam", patterned_data(300 << 10, 3)}});
    // The check before extraction now sees 1 TiB and lets the update start, so the volume runs out
    // during extraction.
    set_free_space_override(plenty_of_space);
    EXPECT_EQ(reason_of({package_zip("2.0", "product"), package_zip("2.0", "models")}, destination),
              NO_SPACE_REASON);
    // The tree, the user's preset included, and the free space are both as they were before the
    // update.
    EXPECT_EQ(snapshot_folder(destination), before);
    EXPECT_EQ(volume_space(destination).available, free_before);
}

// The files' sizes fit the free space, their blocks do not: the check
// counts blocks, and refuses before anything is written.
TEST_F(FullDiskTest, SmallFilesAreCountedAsTheBlocksTheyTake) {
    SmallFileSystem disk(4 << 20);
    if (!disk.failure().empty()) GTEST_SKIP() << disk.failure();
    const std::string destination = disk.folder() + "VST3/";
    std::vector<ZipEntry> entries;
    // 2000 one-byte files hold about 2 KB, but at 4096-byte blocks they take about 8 MB, twice the
    // volume.
    for (int i = 0; i < 2000; ++i) entries.push_back({"Norvalinth/Quenvold/Presets/" + std::to_string(i), "x"});
    write_zip(package_zip("1.0", "product"), entries);
    const std::string reason = reason_of({package_zip("1.0", "product")}, destination);
    EXPECT_NE(reason.find(" of free space needed, "), std::string::npos) << reason;
    // Refused before extraction: nothing exists below the destination.
    EXPECT_TRUE(snapshot_folder(destination).empty());
}

// Data past the size that the directory declares fails as soon as it passes
// that size: the disk never fills with it.
TEST_F(FullDiskTest, AnEntryLargerThanDeclaredFailsBeforeItFillsTheDisk) {
    SmallFileSystem disk(1 << 20);
    if (!disk.failure().empty()) GTEST_SKIP() << disk.failure();
    const std::string zip = root.folder() + "package.zip";
    // 8 MiB of zeros deflate to a small entry that fits the 1 MiB volume; only the inflated data
    // would not.
    write_zip(zip, {{"Norvalinth/Quenvold/zeros.bin", std::string(8 << 20, '\0'), ZipMethod::Deflate}});
    // With 1000 bytes declared, the extraction is expected to stop just past 1000 bytes, long
    // before the volume fills.
    patch_entry_header(zip, "Norvalinth/Quenvold/zeros.bin", HeaderField::Size, 1000);
    const uint64_t free_before = volume_space(disk.folder()).available;
    try {
        extract_package(zip, disk.folder(), NOT_STOPPED);
        ADD_FAILURE() << "extracted";
    } catch (const InstallFailure& failure) {
        EXPECT_EQ(std::string(failure.what()), "the package package.zip is damaged");
    }
    EXPECT_TRUE(snapshot_folder(disk.folder()).empty());
    // No partial output is left in the tree or holding space on the volume.
    EXPECT_EQ(volume_space(disk.folder()).available, free_before);
}
