// Archive layouts that common zip tools write, read through the zip kit and
// installed through the package extraction, whole and damaged.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>

#include "extraction.h"
#include "install_failure.h"
#include "staged_install.h"
#include "folder_snapshot.h"
#include "layout.h"
#include "package_test.h"
#include "temp_folder.h"
#include "zip_archive.h"
#include "zip_fixtures.h"
#include "zip_writer.h"

namespace fs = std::filesystem;

namespace {

// Product name passed to every install below.
const std::string PRODUCT = "Quenvold Bass Edition";
// Stays false, so no install is asked to stop.
const std::atomic<bool> NOT_STOPPED{false};
// Each method's numeric value also serves as a data seed and in file names.
const ZipMethod METHODS[] = {ZipMethod::Stored, ZipMethod::Deflate, ZipMethod::Bzip2, ZipMethod::Lzma};

// Starts like a Windows program, as a self-extractor's stub does.
std::string stub_bytes() { return "MZ" + patterned_data(3000, 11); }

ZipLayout streamed() {
    ZipLayout layout;
    layout.data_descriptors = true;
    return layout;
}

ZipLayout zip64() {
    ZipLayout layout;
    layout.zip64 = true;
    return layout;
}

// The flag picks which of the two offset bases, named in the shape labels, the writer records.
ZipLayout self_extractor(bool offsets_from_file_start) {
    ZipLayout layout;
    layout.prefix = stub_bytes();
    layout.offsets_from_file_start = offsets_from_file_start;
    return layout;
}

ZipLayout commented() {
    ZipLayout layout;
    layout.comment = "Norvalinth package, made for the tests";
    return layout;
}

ZipLayout everything() {
    ZipLayout layout;
    layout.data_descriptors = true;
    layout.zip64 = true;
    layout.prefix = stub_bytes();
    layout.comment = "all at once";
    return layout;
}

struct Shape {
    const char* label;
    ZipLayout layout;
};

// Seven shapes; the lambda adds data descriptors to the zip64 layout.
const Shape SHAPES[] = {
    {"data descriptors", streamed()},
    {"zip64", zip64()},
    {"zip64 and data descriptors",
     [] {
         ZipLayout layout = zip64();
         layout.data_descriptors = true;
         return layout;
     }()},
    {"prefix, offsets from the file's start", self_extractor(true)},
    {"prefix, offsets from the archive's start", self_extractor(false)},
    {"comment", commented()},
    {"all of them", everything()},
};

// A folder entry, a file of each method and an empty file.
std::vector<ZipEntry> package_entries(const std::string& folder) {
    // The folder entry is stored with empty data.
    std::vector<ZipEntry> entries = {{folder + "/", "", ZipMethod::Stored}};
    for (ZipMethod method : METHODS) {
        const unsigned seed = static_cast<unsigned>(method);
        // Sizes of 6000 plus the seed give each method's file its own length and content.
        entries.push_back({folder + "/method" + std::to_string(seed) + ".bin", patterned_data(6000 + seed, seed), method});
    }
    entries.push_back({folder + "/empty.txt", "", ZipMethod::Deflate});
    return entries;
}

FolderSnapshot installed(const std::vector<ZipEntry>& entries) {
    // The top Norvalinth folder is added by hand, because the entries name only folders below it;
    // "<folder>" marks a folder in a snapshot.
    FolderSnapshot snapshot{{"Norvalinth", "<folder>"}};
    for (const ZipEntry& entry : entries) {
        // A trailing slash marks a folder entry and is dropped from the snapshot name.
        const std::string name = entry.name.back() == '/' ? entry.name.substr(0, entry.name.size() - 1) : entry.name;
        snapshot[name] = entry.name.back() == '/' ? "<folder>" : entry.data;
    }
    return snapshot;
}

class ZipShapesTest : public PackageTest {
protected:
    void empty_target() {
        // Each shape starts from an empty target.
        fs::remove_all(target);
        fs::create_directories(target);
    }
};

}  // namespace

TEST_F(ZipShapesTest, TheKitReadsEveryShape) {
    const std::vector<ZipEntry> entries = package_entries("Norvalinth/Quenvold");
    for (const Shape& shape : SHAPES) {
        SCOPED_TRACE(shape.label);
        // The same path is rewritten for each shape.
        const std::string zip = root.folder() + "shape.zip";
        write_zip(zip, entries, shape.layout);
        ZipArchive archive(zip);
        ASSERT_EQ(archive.count(), entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            ZipArchiveEntry entry = archive.entry(i);
            EXPECT_EQ(entry.name, entries[i].name);
            EXPECT_EQ(entry.size, entries[i].data.size()) << entry.name;
            EXPECT_EQ(read_stream(archive, entry), entries[i].data) << entry.name;
        }
    }
}

TEST_F(ZipShapesTest, EveryShapeIsExtractedAndInstalled) {
    const std::vector<ZipEntry> product = package_entries("Norvalinth/Quenvold");
    const std::vector<ZipEntry> models = package_entries("Norvalinth/Models");
    FolderSnapshot both = installed(product);
    // Both snapshots hold the Norvalinth folder, which the merge keeps once.
    both.merge(installed(models));
    for (const Shape& shape : SHAPES) {
        SCOPED_TRACE(shape.label);
        empty_target();
        const std::string zip = root.folder() + "shape.zip";
        write_zip(zip, product, shape.layout);
        // With true, the test expects the zip to be gone after extraction.
        ASSERT_TRUE(extract_zip(zip, target, true));
        EXPECT_EQ(snapshot_folder(target), installed(product));
        EXPECT_FALSE(fs::exists(zip));

        empty_target();
        write_zip(package_zip("2.0", "product"), product, shape.layout);
        write_zip(package_zip("3.1", "models"), models, shape.layout);
        // Checked before the install, while both packages still exist.
        EXPECT_TRUE(verify_zip(package_zip("2.0", "product")));
        EXPECT_TRUE(verify_zip(package_zip("3.1", "models")));
        install_product_packages(PRODUCT, {package_zip("2.0", "product"), package_zip("3.1", "models")}, target,
                                 NOT_STOPPED);
        EXPECT_EQ(snapshot_folder(target), both);
        EXPECT_FALSE(fs::exists(package_zip("2.0", "product")));
        EXPECT_FALSE(fs::exists(package_zip("3.1", "models")));
    }
}

// Each damage in each shape and method: the kit refuses the damaged entry
// and still reads the next one; the check and the install fail and keep the zip.
TEST_F(ZipShapesTest, ADamagedEntryFailsInEveryShape) {
    struct Damage {
        const char* label;
        void (*apply)(const std::string& zip, const std::string& name);
    };
    // The byte flip at offset 200 lands inside the data; the size lie of 5000 is below the real
    // 6000 bytes.
    const Damage damages[] = {
        {"flipped data byte", [](const std::string& zip, const std::string& name) { flip_data_byte(zip, name, 200); }},
        {"CRC lie", [](const std::string& zip, const std::string& name) {
             patch_entry_header(zip, name, HeaderField::Crc, 0x12345678);
         }},
        {"size lie", [](const std::string& zip, const std::string& name) {
             patch_entry_header(zip, name, HeaderField::Size, 5000);
         }},
    };
    const std::string victim = "Norvalinth/Quenvold/victim.bin";
    for (const Shape& shape : SHAPES) {
        for (ZipMethod method : METHODS) {
            for (const Damage& damage : damages) {
                // 7 shapes × 4 methods × 3 damages make 84 runs.
                SCOPED_TRACE(std::string(shape.label) + ", method " + std::to_string(static_cast<int>(method)) + ", " +
                             damage.label);
                empty_target();
                const std::string zip = package_zip("2.0", "product");
                write_zip(zip, {{victim, patterned_data(6000, 3), method}, {"Norvalinth/Quenvold/after.txt", "fine", method}},
                          shape.layout);
                damage.apply(zip, victim);
                {
                    // The archive is destroyed at the block's end, so its file is not held open
                    // during verify_zip and the install.
                    ZipArchive archive(zip);
                    ASSERT_EQ(archive.count(), 2u);
                    EXPECT_THROW(read_stream(archive, archive.entry(0)), std::runtime_error);
                    EXPECT_EQ(read_stream(archive, archive.entry(1)), "fine");
                }
                EXPECT_FALSE(verify_zip(zip));
                EXPECT_THROW(install_product_packages(PRODUCT, {zip}, target, NOT_STOPPED), InstallFailure);
                // A failed install keeps the zip.
                EXPECT_TRUE(fs::exists(zip));
            }
        }
    }
}

// The entry count of such an archive is only in its zip64 end record. Most
// of its entries are folder entries of one part, which make no folder, so
// that the test stays fast.
TEST_F(ZipShapesTest, MoreThan65535Entries) {
    // 65536 folder entries plus two files make 65538 entries, more than the 16-bit count field's
    // 65535.
    constexpr size_t FOLDERS = 65536;
    std::vector<ZipEntry> entries = {{"Norvalinth/Quenvold/first.txt", "first"}};
    for (size_t i = 0; i < FOLDERS; ++i) entries.push_back({std::to_string(i) + "/", "", ZipMethod::Stored});
    entries.push_back({"Norvalinth/Quenvold/last.txt", "last"});
    const std::string zip = package_zip("2.0", "product");
    write_zip(zip, entries, zip64());
    {
        ZipArchive archive(zip);
        ASSERT_EQ(archive.count(), entries.size());
        // Index 65537, the last entry, found only through the count in the zip64 end record.
        ZipArchiveEntry last = archive.entry(entries.size() - 1);
        EXPECT_EQ(last.name, "Norvalinth/Quenvold/last.txt");
        EXPECT_EQ(read_stream(archive, last), "last");
    }
    install_product_packages(PRODUCT, {zip}, target, NOT_STOPPED);
    EXPECT_EQ(read_file(target + "Norvalinth/Quenvold/first.txt"), "first");
    EXPECT_EQ(read_file(target + "Norvalinth/Quenvold/last.txt"), "last");
    EXPECT_FALSE(fs::exists(zip));
    // Without the zip64 layout the writer refuses this many entries.
    EXPECT_THROW(write_zip(root.folder() + "plain.zip", entries), std::runtime_error);
}
