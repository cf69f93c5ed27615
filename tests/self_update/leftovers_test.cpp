/*
 * Tests remove_update_leftovers in a ScopedWorkingFolder that holds a live installation: copies
 * named "tmp" plus a live file's name must go, and everything else must stay. Each case writes the
 * files, runs the clean-up and compares a FolderSnapshot with what should remain.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "folder_snapshot.h"
#include "program_release.h"
#include "self_update.h"
#include "working_folder.h"

namespace {

const std::string PROGRAM = PROGRAM_FILE_NAME;
const std::string MOVED_PROGRAM = "tmp" + PROGRAM;

// The files of a working installation; the clean-up never touches them.
const FolderSnapshot LIVE_FILES = {
    {PROGRAM, "new program"}, {"sky.png", "new sky"}, {"Norvalinth.png", "new icon"}, {"font.TTF", "new font"}};

void write_files(const std::filesystem::path& folder, const FolderSnapshot& files) {
    for (const auto& [name, content] : files) write_file(folder / name, content);
}

struct LeftoverCase {
    const char* name;
    std::vector<std::string> leftovers;
};

const LeftoverCase LEFTOVER_CASES[] = {
    {"none", {}},
    {"some", {MOVED_PROGRAM, "tmpfont.TTF"}},
    {"all", {MOVED_PROGRAM, "tmpsky.png", "tmpNorvalinth.png", "tmpfont.TTF"}},
};

TEST(UpdateLeftovers, RemovesExactlyTheMovedCopiesThatExist) {
    for (const LeftoverCase& leftover : LEFTOVER_CASES) {
        SCOPED_TRACE(leftover.name);
        ScopedWorkingFolder work;
        FolderSnapshot kept = LIVE_FILES;
        // This name has the "tmp" prefix but matches no live file, so it must survive.
        kept["tmpother.png"] = "not an update's";
        write_files(work.path(), kept);
        for (const std::string& name : leftover.leftovers) write_file(work.path() / name, "old " + name);

        remove_update_leftovers();

        EXPECT_EQ(snapshot_folder(work.path()), kept);
    }
}

TEST(UpdateLeftovers, AFolderInTheWayDoesNotStopStartUp) {
    ScopedWorkingFolder work;
    write_files(work.path(), LIVE_FILES);
    // A folder under the moved program's name, holding a file, sits where a leftover file would
    // be.
    write_file(work.path() / MOVED_PROGRAM / "inside", "kept");
    write_file(work.path() / "tmpsky.png", "old sky");
    write_file(work.path() / "tmpfont.TTF", "old font");

    remove_update_leftovers();

    FolderSnapshot expected = LIVE_FILES;
    // The folder stays, recorded as "<folder>" and its file by slash-joined path, while both moved
    // file copies are gone.
    expected[MOVED_PROGRAM] = "<folder>";
    expected[MOVED_PROGRAM + "/inside"] = "kept";
    EXPECT_EQ(snapshot_folder(work.path()), expected);
}

}  // namespace
