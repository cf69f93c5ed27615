/*
 * Tests for ZipArchive, each in a fresh temporary folder. Each test writes a fixture archive with
 * write_zip and opens it with ZipArchive. It then checks count, entries, entry(i), open_stream and
 * release against what was written. Reads go through read_stream, which drains an entry's stream
 * into a string. Damage tests expect a runtime_error on the damaged entry while the entry after it
 * still reads, and a Linux-only descriptor count shows that release closes the file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform.h"
#include "temp_folder.h"
#include "zip_archive.h"
#include "zip_directory.h"
#include "zip_fixtures.h"
#include "zip_writer.h"

namespace {

#ifdef __linux__
// The descriptors of this process that are open on the file at path.
size_t descriptors_open_on(const std::string& path) {
    // canonical resolves links so the comparison matches the resolved paths that /proc/self/fd
    // links point to; it throws if the file is missing.
    const std::filesystem::path file = std::filesystem::canonical(path);
    size_t count = 0;
    for (const auto& descriptor : std::filesystem::directory_iterator("/proc/self/fd")) {
        // A descriptor may close between listing and reading its link, the iterator's own among
        // them; the error_code overload then gives an empty path, which never equals file, so it
        // counts nothing instead of throwing.
        std::error_code gone;
        // The bool converts to 0 or 1, adding one per descriptor open on the file.
        count += std::filesystem::read_symlink(descriptor.path(), gone) == file;
    }
    return count;
}
#endif

class ZipArchiveTest : public testing::Test {
protected:
    TempFolder folder;
    // This initializer uses folder, so folder must stay declared before it: members are built in
    // declaration order.
    std::string zip = (folder.path() / "a.zip").string();
};

}  // namespace

TEST_F(ZipArchiveTest, ReadsNamesSizesAndDataOfEveryMethod) {
    // Each 70000-byte entry has its own seed, so no two entries share data, and it takes 18 reads
    // of read_stream's 4096-byte buffer.
    const std::vector<ZipEntry> entries = {
        {"Norvalinth/", "", ZipMethod::Stored},
        {"Norvalinth/stored.bin", patterned_data(70000, 1), ZipMethod::Stored},
        {"Norvalinth/deflate.bin", patterned_data(70000, 2), ZipMethod::Deflate},
        {"Norvalinth/bzip2.bin", patterned_data(70000, 3), ZipMethod::Bzip2},
        {"Norvalinth/lzma.bin", patterned_data(70000, 4), ZipMethod::Lzma},
        {"empty.txt", "", ZipMethod::Deflate},
    };
    write_zip(zip, entries);
    ZipArchive archive(zip);
    ASSERT_EQ(archive.count(), entries.size());
    const std::vector<ZipArchiveEntry> listed = archive.entries();
    ASSERT_EQ(listed.size(), entries.size());
    // A second reader that trusts the first one's count reads the same.
    ZipArchive second(zip, archive.count());
    // The count-taking reader lists nothing, yet entry(i) on it reads every entry below, so the
    // listing and indexed access are checked apart.
    EXPECT_TRUE(second.entries().empty());
    for (size_t i = 0; i < entries.size(); ++i) {
        ZipArchiveEntry entry = archive.entry(i);
        EXPECT_EQ(entry.name, entries[i].name);
        EXPECT_EQ(entry.size, entries[i].data.size()) << entry.name;
        // index in a listed entry is its position in the archive.
        EXPECT_EQ(listed[i].index, i);
        EXPECT_EQ(listed[i].name, entry.name);
        EXPECT_EQ(listed[i].size, entry.size);
        EXPECT_EQ(read_stream(archive, entry), entries[i].data) << entry.name;
        // Reading through the second reader shows it reaches the same data without its own count
        // of entries.
        EXPECT_EQ(read_stream(second, second.entry(i)), entries[i].data) << entry.name;
    }
}

// Names come in UTF-8 whatever the archive flags: a flagged name as it is
// stored, an unflagged one as its narrow text reads (on Linux both are the
// stored bytes). The directory tells which names are flagged.
TEST_F(ZipArchiveTest, NamesComeInUtf8AndTheDirectoryTellsWhichAreFlagged) {
    // Non-ASCII characters from several scripts and a folder part, stored with the UTF-8 flag set.
    const std::string flagged = u8"\u0141\u00f3d\u017a \u03a9 \u65e5\u672c/\u20ac.preset";
    // The lone byte 0xE9 is not valid UTF-8 by itself, so the expected name goes through
    // narrow_to_utf8 instead of being compared raw.
    const std::string unflagged = "Caf\xe9.preset";
    ZipEntry flagged_entry{flagged, "flagged"};
    flagged_entry.utf8_name_flag = true;
    write_zip(zip, {flagged_entry, {unflagged, "unflagged"}});
    ZipArchive archive(zip);
    const std::vector<ZipArchiveEntry> listed = archive.entries();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].name, flagged);
    EXPECT_EQ(listed[1].name, narrow_to_utf8(unflagged));
    EXPECT_EQ(archive.entry(1).name, listed[1].name);
    // read_zip_directory gives the names as stored plus each entry's flag, unlike ZipArchive,
    // which converts them.
    const ZipDirectory directory = read_zip_directory(zip);
    ASSERT_EQ(directory.entries.size(), 2u);
    EXPECT_EQ(directory.entries[0].name, flagged);
    EXPECT_TRUE(directory.entries[0].utf8_name);
    EXPECT_EQ(directory.entries[1].name, unflagged);
    EXPECT_FALSE(directory.entries[1].utf8_name);
}

TEST_F(ZipArchiveTest, TakesEntriesAgainAfterGoingBack) {
    write_zip(zip, {{"a", "first"}, {"b", "second"}, {"c", "third"}});
    ZipArchive archive(zip);
    // Taking entry 2 before entry 0 checks that entries can be taken out of order.
    ZipArchiveEntry third = archive.entry(2);
    EXPECT_EQ(read_stream(archive, third), "third");
    ZipArchiveEntry first = archive.entry(0);
    EXPECT_EQ(first.name, "a");
    EXPECT_EQ(read_stream(archive, first), "first");
    // An index equal to the count is out of range.
    EXPECT_THROW(archive.entry(3), std::out_of_range);
}

TEST_F(ZipArchiveTest, AStreamEndsWithItsEntry) {
    write_zip(zip, {{"a", "first"}, {"b", "second"}});
    ZipArchive archive(zip);
    ZipEntryStream stream = archive.open_stream(archive.entry(0));
    // Taking another entry while a stream is open ends that stream, so reading it throws
    // logic_error instead of returning data.
    archive.entry(1);
    char buffer[16];
    EXPECT_THROW(stream.read(buffer, sizeof buffer), std::logic_error);
}

TEST_F(ZipArchiveTest, SomethingOtherThanAnArchiveHasNoEntries) {
    struct Case {
        const char* label;
        void (*make)(const std::string& path);
    };
    // Each case makes its file at a path named by its label; the missing case writes nothing
    // there.
    const Case cases[] = {
        {"missing", [](const std::string&) {}},
        {"empty file", [](const std::string& path) { write_file(path, ""); }},
        {"text", [](const std::string& path) { write_file(path, "certainly not a zip archive"); }},
        {"archive without entries", [](const std::string& path) { write_zip(path, {}); }},
        {"cut archive",
         [](const std::string& path) {
             write_zip(path, {{"a", patterned_data(5000, 1)}, {"b", patterned_data(5000, 2)}});
             // Halving drops the end-of-central-directory record, which a zip keeps at its end, so
             // the reader finds no entries.
             cut_file_in_half(path);
         }},
    };
    for (const Case& c : cases) {
        std::string path = (folder.path() / c.label).string();
        c.make(path);
        // Construction does not throw for any of these cases, not even a missing file; the archive
        // just has zero entries.
        ZipArchive archive(path);
        EXPECT_EQ(archive.count(), 0u) << c.label;
        EXPECT_THROW(archive.entry(0), std::out_of_range) << c.label;
    }
}

TEST_F(ZipArchiveTest, AFolderPathCannotBeOpened) {
    // A folder path throws at construction, unlike a missing file, which gives zero entries.
    EXPECT_THROW(ZipArchive archive(folder.path().string()), std::runtime_error);
}

TEST_F(ZipArchiveTest, RefusesLinksAndEncryptedEntries) {
    // 0120777 carries the Unix symbolic-link type bits and 0100644 those of a regular file; the
    // fifth field, true, sets up the encrypted entry.
    write_zip(zip, {{"link", "target", ZipMethod::Stored, 0120777},
                    {"secret", "data", ZipMethod::Stored, 0, true},
                    {"plain", "data", ZipMethod::Stored, 0100644}});
    ZipArchive archive(zip);
    ASSERT_EQ(archive.count(), 3u);
    // entries() fails as a whole because of the link, and entry(0) refuses the link. The encrypted
    // entry can be taken, and only opening its stream is refused.
    EXPECT_THROW(archive.entries(), std::runtime_error);
    EXPECT_THROW(archive.entry(0), std::runtime_error);
    ZipArchiveEntry secret = archive.entry(1);
    EXPECT_THROW(archive.open_stream(secret), std::runtime_error);
    EXPECT_EQ(read_stream(archive, archive.entry(2)), "data");
}

TEST_F(ZipArchiveTest, ReadingFailsAtTheEndOfADamagedEntry) {
    struct Case {
        const char* label;
        HeaderField field;
        uint32_t value;
    };
    // A wrong CRC, a size of 100000 for 20000 bytes of data, and a method number the reader must
    // refuse.
    const Case cases[] = {
        {"CRC", HeaderField::Crc, 0x12345678},
        {"size", HeaderField::Size, 100000},
        {"method", HeaderField::Method, 97},
    };
    for (ZipMethod method : {ZipMethod::Stored, ZipMethod::Deflate, ZipMethod::Bzip2, ZipMethod::Lzma}) {
        for (const Case& c : cases) {
            // The method patch runs only on Stored entries, so the loops make 3 + 3 × 2 = 9
            // archives.
            if (c.field == HeaderField::Method && method != ZipMethod::Stored) continue;
            // The archive is rewritten on each pass, so every patch starts from an intact one.
            write_zip(zip, {{"victim", patterned_data(20000, 7), method}, {"after", "fine", method}});
            patch_entry_header(zip, "victim", c.field, c.value);
            ZipArchive archive(zip);
            EXPECT_THROW(read_stream(archive, archive.entry(0)), std::runtime_error)
                << c.label << " method " << static_cast<int>(method);
            // The entry after the victim still reads, so the damage stays within its own entry.
            EXPECT_EQ(read_stream(archive, archive.entry(1)), "fine");
        }
    }
}

TEST_F(ZipArchiveTest, ReleaseClosesTheArchive) {
    write_zip(zip, {{"a", "first"}});
    ZipArchive archive(zip);
    EXPECT_EQ(read_stream(archive, archive.entry(0)), "first");
#ifdef __linux__
    // Seen while the archive is open: the count below can see the file.
    ASSERT_GT(descriptors_open_on(zip), 0u);
#endif
    archive.release();
#ifdef __linux__
    // After release no descriptor of the process points at the file.
    EXPECT_EQ(descriptors_open_on(zip), 0u);
#endif
    // A released archive refuses any further entry with logic_error.
    EXPECT_THROW(archive.entry(0), std::logic_error);
    // What the deletion after an extraction relies on: Windows keeps an open file.
    EXPECT_TRUE(std::filesystem::remove(zip));
}
