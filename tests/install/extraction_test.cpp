#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "extraction.h"
#include "install_failure.h"
#include "platform.h"
#include "folder_snapshot.h"
#include "layout.h"
#include "package_test.h"
#include "temp_folder.h"
#include "working_folder.h"
#include "zip_fixtures.h"
#include "zip_writer.h"

namespace fs = std::filesystem;

namespace {

const std::atomic<bool> NOT_STOPPED{false};

class ExtractionTest : public PackageTest {
protected:
    FolderSnapshot outside_target() { return without_subtree(snapshot_folder(root.path()), "VST3"); }
    FolderSnapshot in_target() { return snapshot_folder(target); }
};

}  // namespace

TEST_F(ExtractionTest, ExtractsEveryMethodAndDeletesTheZip) {
    for (ZipMethod method : {ZipMethod::Stored, ZipMethod::Deflate, ZipMethod::Bzip2, ZipMethod::Lzma}) {
        // Larger than the copy buffer, so an entry takes several reads.
        std::string plugin = patterned_data(2500000, static_cast<unsigned>(method));
        std::string zip = root.folder() + "package.zip";
        write_zip(zip, {{"Norvalinth/Quenvold/plugin.vst3", plugin, method},
                        {"Norvalinth/Quenvold/small.txt", "small", method}});
        ASSERT_TRUE(extract_zip(zip, target, true)) << static_cast<int>(method);
        EXPECT_EQ(read_file(target + "Norvalinth/Quenvold/plugin.vst3"), plugin);
        EXPECT_EQ(read_file(target + "Norvalinth/Quenvold/small.txt"), "small");
        EXPECT_FALSE(fs::exists(zip));
    }
}

TEST_F(ExtractionTest, FolderEntriesMakeTheFoldersOfTheirParts) {
    std::string zip = root.folder() + "package.zip";
    write_zip(zip, {{"Norvalinth/", ""}, {"Norvalinth/Quenvold/", ""}, {"Norvalinth/Quenvold/plugin.vst3", "vst3"}});
    ASSERT_TRUE(extract_zip(zip, target, true));
    EXPECT_EQ(in_target(), (FolderSnapshot{{"Norvalinth", "<folder>"},
                                           {"Norvalinth/Quenvold", "<folder>"},
                                           {"Norvalinth/Quenvold/plugin.vst3", "vst3"}}));
    EXPECT_FALSE(fs::exists(zip));
}

TEST_F(ExtractionTest, FilesWithoutFolderEntriesAndOddEntries) {
    std::string zip = root.folder() + "package.zip";
    write_zip(zip, {{"Norvalinth/Quenvold/sub/b.txt", "b", ZipMethod::Stored},
                    {"readme.txt", "read me"},
                    {"Norvalinth/Empty/", ""},
                    {"Lonely/", ""},
                    {"Norvalinth/Quenvold/zero.bin", ""},
                    {"", "no name"},
                    {"Norvalinth//Quenvold/double.txt", "double"}});
    ASSERT_TRUE(extract_zip(zip, target, true));
    // A folder entry of one part makes no folder; an empty name is skipped.
    EXPECT_EQ(in_target(), (FolderSnapshot{{"Norvalinth", "<folder>"},
                                           {"Norvalinth/Empty", "<folder>"},
                                           {"Norvalinth/Quenvold", "<folder>"},
                                           {"Norvalinth/Quenvold/double.txt", "double"},
                                           {"Norvalinth/Quenvold/sub", "<folder>"},
                                           {"Norvalinth/Quenvold/sub/b.txt", "b"},
                                           {"Norvalinth/Quenvold/zero.bin", ""},
                                           {"readme.txt", "read me"}}));
}

// An unflagged name's bytes are narrow text, taken as they are; a name
// flagged as UTF-8 is its file's Unicode name (the same bytes on Linux),
// whatever locale the environment set (tests run in "C").
TEST_F(ExtractionTest, NamesBeyondAsciiAreTakenByteForByte) {
    const std::string flagged = "Norvalinth/Quenvold/Presets/Cr\xc3\xa8me br\xc3\xbbl\xc3\xa9" "e.preset";
    const std::string unflagged = "Norvalinth/Quenvold/Presets/Caf\xe9.preset";
    std::string zip = root.folder() + "package.zip";
    ZipEntry utf8_entry{flagged, "flagged"};
    utf8_entry.utf8_name_flag = true;
    write_zip(zip, {utf8_entry, {unflagged, "unflagged"}});
    ASSERT_TRUE(verify_zip(zip));
    ASSERT_TRUE(extract_zip(zip, target, true));
    EXPECT_EQ(read_file(narrow_to_path(target) / fs::u8path(flagged)), "flagged");
    EXPECT_EQ(read_file(narrow_to_path(target + unflagged)), "unflagged");
}

// Also the names that the narrow code page cannot hold (Windows-1252 has
// the euro sign and the en dash, not the rest): no package fails for a name
// that the file system can hold, in a file's name or a folder's.
TEST_F(ExtractionTest, NamesFlaggedAsUtf8AreWrittenUnderTheirUnicodeNames) {
    const std::vector<std::string> names = {u8"Norvalinth/Quenvold/Presets/Bass \u20ac.preset",
                                            u8"Norvalinth/Quenvold/Presets/Low \u2013 High.preset",
                                            u8"Norvalinth/\u0141\u00f3d\u017a \u03a9 \u65e5\u672c/\u03a9.preset"};
    std::vector<ZipEntry> entries;
    for (const std::string& name : names) {
        entries.push_back({name, name});
        entries.back().utf8_name_flag = true;
    }
    const std::string zip = root.folder() + "package.zip";
    write_zip(zip, entries);
    ASSERT_TRUE(extract_zip(zip, target, true));
    FolderSnapshot expected = {{"Norvalinth", "<folder>"},
                               {"Norvalinth/Quenvold", "<folder>"},
                               {"Norvalinth/Quenvold/Presets", "<folder>"},
                               {u8"Norvalinth/\u0141\u00f3d\u017a \u03a9 \u65e5\u672c", "<folder>"}};
    for (const std::string& name : names) expected[name] = name;
    EXPECT_EQ(in_target(), expected);
}

// A file system that takes names in another letter case for one file
// (Windows) gets one file of them: the last entry's, whole, written by one
// reader however the readers share the entries out. Elsewhere each name is
// a file of its own.
TEST_F(ExtractionTest, NamesThatTheFileSystemTakesForOneAreOneFile) {
    write_file(root.path() / "probe", "");
    const bool one_file = fs::exists(root.path() / "PROBE");
    const std::string bass = patterned_data(12 << 20, 1);
    const std::string loud_bass = patterned_data(8 << 20, 2);
    const std::string zip = root.folder() + "package.zip";
    write_zip(zip, {{"Presets/Bass.preset", bass},
                    {"Presets/BASS.preset", loud_bass},
                    {"readme.txt", "read me"},
                    {"README.TXT", "READ ME"}});
    FolderSnapshot expected = {{"Presets", "<folder>"}, {"Presets/BASS.preset", loud_bass}, {"README.TXT", "READ ME"}};
    if (!one_file) expected.insert({{"Presets/Bass.preset", bass}, {"readme.txt", "read me"}});
    for (int run = 1; run <= 5; ++run) {
        fs::remove_all(target);
        fs::create_directories(target);
        extract_package(zip, target, NOT_STOPPED);
        const FolderSnapshot written = in_target();
        std::string names;
        for (const auto& file : written) names += " " + file.first + " (" + std::to_string(file.second.size()) + ")";
        // Compared whole, not printed: the files are megabytes.
        EXPECT_TRUE(written == expected) << "run " << run << ":" << names;
    }
}

TEST_F(ExtractionTest, OverwritesFilesAndKeepsWhatElseIsThere) {
    write_file(target + "Norvalinth/Quenvold/plugin.vst3", "an older and longer plug-in");
    write_file(target + "Norvalinth/Quenvold/Presets/mine.preset", "mine");
    std::string zip = root.folder() + "package.zip";
    write_zip(zip, {{"Norvalinth/Quenvold/", ""}, {"Norvalinth/Quenvold/plugin.vst3", "new"}});
    ASSERT_TRUE(extract_zip(zip, target, true));
    EXPECT_EQ(read_file(target + "Norvalinth/Quenvold/plugin.vst3"), "new");
    EXPECT_EQ(read_file(target + "Norvalinth/Quenvold/Presets/mine.preset"), "mine");
}

// Every fault: false, the zip stays, and nothing changes on disk: what an
// extraction made before it failed is taken away again.
TEST_F(ExtractionTest, FaultsFailAndKeepTheZip) {
    struct Case {
        std::string label;
        std::function<void(const std::string& zip)> make;
    };
    auto bad_entry_after_a_good_one = [](ZipEntry bad) {
        return [bad](const std::string& zip) {
            write_zip(zip, {{"Norvalinth/Quenvold/first.txt", "first"}, bad});
        };
    };
    auto patched = [](ZipMethod method, HeaderField field, uint32_t value) {
        return [=](const std::string& zip) {
            write_zip(zip, {{"Norvalinth/Quenvold/first.txt", "first"},
                            {"Norvalinth/Quenvold/victim.bin", patterned_data(30000, 5), method}});
            patch_entry_header(zip, "Norvalinth/Quenvold/victim.bin", field, value);
        };
    };
    const std::vector<Case> cases = {
        {"missing zip", [](const std::string&) {}},
        {"empty file", [](const std::string& zip) { write_file(zip, ""); }},
        {"not a zip", [](const std::string& zip) { write_file(zip, "<html>Not Found</html>"); }},
        {"no entries", [](const std::string& zip) { write_zip(zip, {}); }},
        {"cut archive",
         [](const std::string& zip) {
             write_zip(zip, {{"Norvalinth/Quenvold/a.bin", patterned_data(40000, 1)},
                             {"Norvalinth/Quenvold/b.bin", patterned_data(40000, 2)}});
             cut_file_in_half(zip);
         }},
        {"corrupt CRC, deflate", patched(ZipMethod::Deflate, HeaderField::Crc, 0x12345678)},
        {"corrupt CRC, stored", patched(ZipMethod::Stored, HeaderField::Crc, 0x12345678)},
        {"corrupt CRC, LZMA", patched(ZipMethod::Lzma, HeaderField::Crc, 0x12345678)},
        {"short stream", patched(ZipMethod::Deflate, HeaderField::Size, 40000)},
        {"long stream", patched(ZipMethod::Bzip2, HeaderField::Size, 100)},
        {"unreadable method", patched(ZipMethod::Stored, HeaderField::Method, 97)},
        {"encrypted entry", bad_entry_after_a_good_one({"Norvalinth/Quenvold/secret", "x", ZipMethod::Stored, 0, true})},
        {"link entry",
         bad_entry_after_a_good_one({"Norvalinth/Quenvold/link", "../../../escape.txt", ZipMethod::Stored, 0120777})},
        {"parent part", bad_entry_after_a_good_one({"../escape.txt", "x"})},
        {"inner parent parts", bad_entry_after_a_good_one({"Norvalinth/../../escape.txt", "x"})},
        {"backslash parent part", bad_entry_after_a_good_one({"..\\escape.txt", "x"})},
        {"inner backslash parents", bad_entry_after_a_good_one({"Norvalinth\\..\\..\\escape.txt", "x"})},
        {"parent folder entry", bad_entry_after_a_good_one({"Norvalinth/../../", ""})},
        {"leading slash", bad_entry_after_a_good_one({"/escape.txt", "x"})},
        {"leading backslash", bad_entry_after_a_good_one({"\\escape.txt", "x"})},
        {"drive", bad_entry_after_a_good_one({"C:escape.txt", "x"})},
        {"drive and root", bad_entry_after_a_good_one({"C:/escape.txt", "x"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(target);
        fs::create_directories(target);
        std::string zip = package_zip("2.0", "product");
        fs::remove(zip);
        c.make(zip);
        FolderSnapshot before = outside_target();

        EXPECT_FALSE(verify_zip(zip));
        EXPECT_TRUE(in_target().empty());
        EXPECT_FALSE(extract_zip(zip, target, true));

        EXPECT_EQ(outside_target(), before);
        EXPECT_TRUE(in_target().empty());
    }
}

TEST_F(ExtractionTest, AnOutputFileThatCannotBeCreatedFails) {
    struct Case {
        const char* label;
        std::string target;
    };
    write_file(target + "Norvalinth", "a file where a folder belongs");
    const Case cases[] = {
        {"a file in the way of a folder", target},
        {"no target folder", root.folder() + "missing/"},
    };
    for (const Case& c : cases) {
        std::string zip = root.folder() + "package.zip";
        write_zip(zip, {{"Norvalinth/Quenvold/plugin.vst3", "vst3"}});
        EXPECT_FALSE(extract_zip(zip, c.target, true)) << c.label;
        EXPECT_TRUE(fs::exists(zip)) << c.label;
    }
    EXPECT_FALSE(fs::exists(root.folder() + "missing"));
}

TEST_F(ExtractionTest, VerifyingReadsWithoutWriting) {
    std::string zip = package_zip("2.0", "product");
    write_zip(zip, {{"Norvalinth/Quenvold/", ""}, {"Norvalinth/Quenvold/plugin.vst3", patterned_data(3000000, 9)}});
    FolderSnapshot before = snapshot_folder(root.path());
    EXPECT_TRUE(verify_zip(zip));
    EXPECT_EQ(snapshot_folder(root.path()), before);
}

TEST_F(ExtractionTest, TheUpdateWithAnEmptyTargetGoesToTheWorkingFolder) {
    fs::path work = root.path() / "work";
    fs::create_directories(work);
    write_zip(downloaded(update_zip_name("1.4.2")), {{"Vornel.exe", "new program"}, {"assets/sky.png", "sky"}});
    ScopedWorkingFolder working_folder(work);
    EXPECT_TRUE(install_update_package("1.4.2", ""));
    EXPECT_EQ(read_file(work / "Vornel.exe"), "new program");
    EXPECT_EQ(read_file(work / "assets" / "sky.png"), "sky");
    EXPECT_FALSE(fs::exists(downloaded(update_zip_name("1.4.2"))));
}

// A failure part-way takes away the files and folders that the extraction
// made and the file it was writing; whatever was there before and is not
// named by the broken entry stays as it was.
TEST_F(ExtractionTest, AFailurePartWayLeavesNothingOfItsOwn) {
    const struct {
        const char* label;
        HeaderField field;
        uint32_t value;
    } cases[] = {
        {"corrupt CRC", HeaderField::Crc, 0x12345678},
        {"data past the declared size", HeaderField::Size, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(target);
        write_file(target + "Norvalinth/Quenvold/mine.txt", "mine");
        write_file(target + "Norvalinth/Quenvold/victim.bin", "the installed victim");
        std::vector<ZipEntry> entries = {{"Norvalinth/Quenvold/New/", ""}};
        for (unsigned i = 0; i < 40; ++i) {
            entries.push_back({"Norvalinth/Quenvold/New/Deep/file_" + std::to_string(i) + ".txt", "new"});
        }
        // Larger than the copy buffer: its bytes reach the file before the
        // check at its end fails.
        entries.push_back({"Norvalinth/Quenvold/victim.bin", patterned_data(3000000, 7), ZipMethod::Stored});
        std::string zip = root.folder() + "package.zip";
        write_zip(zip, entries);
        patch_entry_header(zip, "Norvalinth/Quenvold/victim.bin", c.field, c.value);

        EXPECT_FALSE(extract_zip(zip, target, true));
        EXPECT_EQ(in_target(), (FolderSnapshot{{"Norvalinth", "<folder>"},
                                               {"Norvalinth/Quenvold", "<folder>"},
                                               {"Norvalinth/Quenvold/mine.txt", "mine"}}));
        EXPECT_TRUE(fs::exists(zip));
    }
}

// The entry's stream gives its first bytes before its file is created.
TEST_F(ExtractionTest, AnEntryThatCannotBeReadLeavesTheFileOfItsNameAlone) {
    const std::string name = "Norvalinth/Quenvold/plugin.vst3";
    const struct {
        const char* label;
        std::function<void(const std::string& zip)> make;
    } cases[] = {
        {"unreadable method",
         [&](const std::string& zip) {
             write_zip(zip, {{name, "new plug-in", ZipMethod::Stored}});
             patch_entry_header(zip, name, HeaderField::Method, 97);
         }},
        {"encrypted", [&](const std::string& zip) { write_zip(zip, {{name, "new", ZipMethod::Stored, 0, true}}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        write_file(target + name, "the installed plug-in");
        std::string zip = root.folder() + "package.zip";
        c.make(zip);
        EXPECT_FALSE(extract_zip(zip, target, true));
        EXPECT_EQ(read_file(target + name), "the installed plug-in");
    }
}

// Many entries of every method on several readers: the same files as one
// pass in the archive's order would write, the last of equal names winning.
TEST_F(ExtractionTest, ManyEntriesComeOutAsTheArchiveOrdersThem) {
    const ZipMethod methods[] = {ZipMethod::Stored, ZipMethod::Deflate, ZipMethod::Bzip2, ZipMethod::Lzma};
    std::vector<ZipEntry> entries = {{"Norvalinth/Quenvold/same.txt", "first"}};
    FolderSnapshot expected = {{"Norvalinth", "<folder>"}, {"Norvalinth/Quenvold", "<folder>"}};
    for (unsigned i = 0; i < 200; ++i) {
        const std::string name = "Norvalinth/Quenvold/Bank_" + std::to_string(i % 7) + "/p" + std::to_string(i);
        const std::string data = patterned_data(100 + 997 * i, i);
        entries.push_back({name, data, methods[i % 4]});
        expected[name] = data;
        expected["Norvalinth/Quenvold/Bank_" + std::to_string(i % 7)] = "<folder>";
        if (i == 100) entries.push_back({"Norvalinth//Quenvold/same.txt", "second"});
    }
    // Another name of the same file, large enough to be written still while
    // another reader writes the last entry: it is read, never written.
    entries.push_back({"Norvalinth/./Quenvold/same.txt", patterned_data(8 << 20, 5), ZipMethod::Stored});
    entries.push_back({"Norvalinth/Quenvold/same.txt", "last", ZipMethod::Lzma});
    expected["Norvalinth/Quenvold/same.txt"] = "last";
    std::string zip = root.folder() + "package.zip";
    write_zip(zip, entries);
    ASSERT_TRUE(verify_zip(zip));
    ASSERT_TRUE(extract_zip(zip, target, true));
    EXPECT_EQ(in_target(), expected);
}

// What a package takes on the disk comes from the directory alone: each
// file and folder at least one block, sizes of 4 GiB and more included.
TEST_F(ExtractionTest, SpaceNeededComesFromTheDirectory) {
    constexpr uint64_t BLOCK = 4096;
    std::string zip = package_zip("2.0", "product");
    write_zip(zip, {{"Norvalinth/", ""},
                    {"Norvalinth/Quenvold/a.bin", "12345"},
                    {"Norvalinth/Quenvold/b.bin", std::string(BLOCK + 1, 'b')},
                    {"Norvalinth/Quenvold/empty.txt", ""}});
    // Two folders; one block, two blocks and one block of files.
    EXPECT_EQ(space_needed(package_directory(zip), BLOCK), 6 * BLOCK);
    patch_entry_header(zip, "Norvalinth/Quenvold/b.bin", HeaderField::Size, 0x80000000u);
    EXPECT_EQ(space_needed(package_directory(zip), BLOCK), 4 * BLOCK + 0x80000000u);

    ZipLayout zip64;
    zip64.zip64 = true;
    write_zip(zip, {{"Norvalinth/Quenvold/huge.bin", "small"}}, zip64);
    patch_entry_header(zip, "Norvalinth/Quenvold/huge.bin", HeaderField::Size, 5ull << 30);
    EXPECT_EQ(space_needed(package_directory(zip), BLOCK), 2 * BLOCK + (5ull << 30));

    // Sizes whose sum passes 64 bits count as all the space there can be.
    write_zip(zip, {{"Norvalinth/Quenvold/a.bin", "a"}, {"Norvalinth/Quenvold/b.bin", "b"},
                    {"Norvalinth/Quenvold/c.bin", std::string(2 * BLOCK, 'c')}}, zip64);
    patch_entry_header(zip, "Norvalinth/Quenvold/a.bin", HeaderField::Size, (1ull << 63) - BLOCK);
    patch_entry_header(zip, "Norvalinth/Quenvold/b.bin", HeaderField::Size, (1ull << 63) - BLOCK);
    EXPECT_EQ(space_needed(package_directory(zip), BLOCK), UINT64_MAX);
    patch_entry_header(zip, "Norvalinth/Quenvold/a.bin", HeaderField::Size, UINT64_MAX);
    EXPECT_EQ(space_needed(package_directory(zip), BLOCK), UINT64_MAX);

    write_file(zip, "not a zip");
    EXPECT_THROW(space_needed(package_directory(zip), BLOCK), InstallFailure);
}

// A file entry that names no file of its own, or the folder of another
// entry, can never be written: refused before anything is, and named.
TEST_F(ExtractionTest, EntriesThatCannotBeFilesAreRefusedByName) {
    const struct {
        std::vector<ZipEntry> entries;
        std::string refused;
    } cases[] = {
        {{{"Norvalinth/a", "a file"}, {"Norvalinth/a/b", "in a folder a"}}, "Norvalinth/a"},
        {{{"Norvalinth/a/b", "in a folder a"}, {"Norvalinth/./a", "a file"}}, "Norvalinth/./a"},
        {{{"Norvalinth/a/", ""}, {"Norvalinth/a", "a file"}}, "Norvalinth/a"},
        {{{"Norvalinth/x/.", "no name of its own"}}, "Norvalinth/x/."},
        {{{".", "no name of its own"}}, "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refused);
        const std::string zip = root.folder() + "package.zip";
        write_zip(zip, c.entries);
        fs::remove_all(target);
        fs::create_directories(target);
        try {
            extract_package(zip, target, NOT_STOPPED);
            ADD_FAILURE() << "extracted";
        } catch (const InstallFailure& failure) {
            EXPECT_EQ(std::string(failure.what()), "the name is not allowed on this system: " + c.refused);
        }
        EXPECT_TRUE(in_target().empty());
    }
}

// Every reader's failure fails the whole extraction, not only the first
// reader's: the damaged entry here is read while the first reader is busy
// with a large one.
TEST_F(ExtractionTest, AFailureOnAnyReaderFailsTheExtraction) {
    if (usable_cores() < 2) GTEST_SKIP() << "one core runs one reader, so no other reader can fail";
    const std::string zip = root.folder() + "package.zip";
    write_zip(zip, {{"Norvalinth/Quenvold/large.bin", patterned_data(8 << 20, 3), ZipMethod::Deflate},
                    {"Norvalinth/Quenvold/damaged.bin", patterned_data(4000, 4), ZipMethod::Deflate}});
    flip_data_byte(zip, "Norvalinth/Quenvold/damaged.bin", 1000);
    EXPECT_FALSE(extract_zip(zip, target, true));
    EXPECT_TRUE(in_target().empty());
    EXPECT_TRUE(fs::exists(zip));
}

// An LZMA stream asks for its dictionary whatever the entry's size: one
// that no reader may hold is refused before anything is decoded.
TEST_F(ExtractionTest, ADecoderLargerThanTheReadersMemoryIsRefused) {
    const std::string zip = root.folder() + "package.zip";
    write_zip(zip, {{"Norvalinth/Quenvold/a.bin", patterned_data(4000, 1), ZipMethod::Lzma, 0, false, false, 1u << 30}});
    try {
        extract_package(zip, target, NOT_STOPPED);
        ADD_FAILURE() << "extracted";
    } catch (const InstallFailure& failure) {
        EXPECT_EQ(std::string(failure.what()), "the package needs more memory to be read than the program may use");
    }
    EXPECT_TRUE(in_target().empty());

    // A large dictionary that fits is read as any other.
    write_zip(zip, {{"Norvalinth/Quenvold/a.bin", patterned_data(4000, 1), ZipMethod::Lzma, 0, false, false, 64u << 20}});
    extract_package(zip, target, NOT_STOPPED);
    EXPECT_EQ(read_file(target + "Norvalinth/Quenvold/a.bin"), patterned_data(4000, 1));
}
