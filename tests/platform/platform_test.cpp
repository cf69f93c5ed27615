/*
 * Tests the POSIX platform layer: home-based folders and the user-dirs file, wide and narrow text,
 * time-zone setup, the running binary's path, child programs and private files. Environment
 * variables are pointed at TempFolder paths through ScopedEnv. The program tests poll with
 * wait_until because the children run on their own.
 */
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform.h"
#include "temp_folder.h"
#include "wait_until.h"

namespace fs = std::filesystem;

namespace {

// The first call, with a null buffer, answers the byte count. Passing wide.size() leaves the
// terminator out, so the text gets no trailing NUL.
std::string narrow(const std::wstring& wide) {
    int size = wide_to_narrow(wide.c_str(), static_cast<int>(wide.size()), nullptr, 0);
    std::string text(static_cast<size_t>(size), '\0');
    wide_to_narrow(wide.c_str(), static_cast<int>(wide.size()), text.data(), size);
    return text;
}

// Members are built in declaration order, so home must stay first: both ScopedEnv members read
// home.path().
class DownloadsFolderTest : public testing::Test {
protected:
    TempFolder home;
    ScopedEnv home_env{"HOME", home.path().string()};
    // Nothing creates this folder until write_user_dirs writes the file.
    ScopedEnv config_env{"XDG_CONFIG_HOME", (home.path() / "config").string()};

    void write_user_dirs(const std::string& content) {
        write_file(home.path() / "config" / "user-dirs.dirs", content);
    }
};

}  // namespace

TEST_F(DownloadsFolderTest, FallsBackToHomeDownloadsAndCreatesIt) {
    // Without a user-dirs file the result is HOME/Downloads, and the call creates that folder.
    EXPECT_EQ(narrow(downloads_folder_wide()), home.path().string() + "/Downloads");
    EXPECT_TRUE(fs::is_directory(home.path() / "Downloads"));
}

TEST_F(DownloadsFolderTest, TakesTheXdgLine) {
    struct Case {
        std::string line;
        std::string expected;
    };
    const std::string h = home.path().string();
    // Each row overwrites the same file. "$HOME" is expanded, other lines and leading spaces are
    // skipped, and a trailing slash is dropped; a relative or unquoted value falls back to
    // HOME/Downloads.
    const Case cases[] = {
        {"XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n", h + "/Fetched"},
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desk\"\n  XDG_DOWNLOAD_DIR=\"$HOME/Down loads/\"\n", h + "/Down loads"},
        {"XDG_DOWNLOAD_DIR=\"" + h + "/abs\"\n", h + "/abs"},
        {"XDG_DOWNLOAD_DIR=\"relative\"\n", h + "/Downloads"},
        {"XDG_DOWNLOAD_DIR=unquoted\n", h + "/Downloads"},
    };
    for (const Case& c : cases) {
        write_user_dirs(c.line);
        EXPECT_EQ(narrow(downloads_folder_wide()), c.expected) << c.line;
        EXPECT_TRUE(fs::is_directory(c.expected)) << c.expected;
    }
}

TEST_F(DownloadsFolderTest, ConfigHomeDefaultsToDotConfig) {
    unsetenv("XDG_CONFIG_HOME");
    write_file(home.path() / ".config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Dl\"\n");
    EXPECT_EQ(narrow(downloads_folder_wide()), home.path().string() + "/Dl");
}

TEST(CommonFilesFolder, IsHomeAndKeepsItsBytes) {
    TempFolder base;
    // Not valid UTF-8 on purpose: the path must survive the wide round trip.
    const std::string odd = (base.path() / "h\xe9me \xc3\xa9").string();
    fs::create_directories(odd);
    ScopedEnv env("HOME", odd);
    // These bytes are not valid UTF-8, and they must come back unchanged through the wide form.
    EXPECT_EQ(narrow(common_files_folder_wide()), odd);
}

TEST(CacheTimeZone, SetsTheSystemZoneOnlyWhereTzIsUnset) {
    ScopedEnv tz("TZ", "Europe/Berlin");
    cache_time_zone();
    EXPECT_STREQ(std::getenv("TZ"), "Europe/Berlin");
    unsetenv("TZ");
    cache_time_zone();
    // The call sets TZ only when it is unset, here to ":/etc/localtime".
    EXPECT_STREQ(std::getenv("TZ"), ":/etc/localtime");
}

TEST(WideToNarrow, AnswersTheSizeThenConverts) {
    const wchar_t text[] = L"a\u00e9\u20ac\U0001F3B8";
    // The count 5 includes L'\0', so the size is 1 + 2 + 3 + 4 UTF-8 bytes for the four
    // characters, plus 1 for the NUL: 11.
    int needed = wide_to_narrow(text, 5, nullptr, 0);
    EXPECT_EQ(needed, 1 + 2 + 3 + 4 + 1);
    std::string out(static_cast<size_t>(needed), 'x');
    // The 'x' fill shows that every byte was written, the final NUL included.
    EXPECT_EQ(wide_to_narrow(text, 5, out.data(), needed), needed);
    EXPECT_EQ(out, std::string("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb8", 10) + '\0');
    // A 3-byte buffer is too small, and the answer is 0, not a partial count.
    EXPECT_EQ(wide_to_narrow(text, 5, out.data(), 3), 0);
}

TEST(ExecutablePath, NamesThisTestBinary) {
    std::string path = executable_path();
    EXPECT_EQ(fs::path(path).filename(), "platform_tests");
    EXPECT_TRUE(fs::equivalent(path, "/proc/self/exe"));
}

TEST(StartProgram, MakesTheFileExecutableAndStartsIt) {
    TempFolder folder;
    const fs::path script = folder.path() / "started.sh";
    const fs::path marker = folder.path() / "marker";
    write_file(script, "#!/bin/sh\ntouch '" + marker.string() + "'\n");
    // The script starts without execute permission, which start_program must add for the owner.
    fs::permissions(script, fs::perms::owner_read | fs::perms::owner_write);
    StartedProgram program;
    ASSERT_TRUE(start_program(script.string(), program));
    EXPECT_NE(fs::status(script).permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_TRUE(wait_until([&] { return fs::exists(marker); }));
    // program_has_ended reaps the child and clears program.id to 0; a failed start also leaves id
    // at 0.
    EXPECT_TRUE(wait_until([&] { return program_has_ended(program); }));
    EXPECT_EQ(program.id, 0);

    StartedProgram missing;
    EXPECT_FALSE(start_program((folder.path() / "missing").string(), missing));
    EXPECT_EQ(missing.id, 0);
}

TEST(StartProgram, WatchesAndStopsTheProgram) {
    TempFolder folder;
    const fs::path ends = folder.path() / "ends.sh";
    const fs::path runs = folder.path() / "runs.sh";
    write_file(ends, "#!/bin/sh\nexit 1\n");
    // exec lets sleep replace the shell, so the stored id belongs to the sleeping process.
    write_file(runs, "#!/bin/sh\nexec sleep 60\n");
    StartedProgram ending;
    StartedProgram running;
    ASSERT_TRUE(start_program(ends.string(), ending));
    ASSERT_TRUE(start_program(runs.string(), running));
    EXPECT_TRUE(wait_until([&] { return program_has_ended(ending); }));
    EXPECT_FALSE(program_has_ended(running));
    const pid_t stopped = static_cast<pid_t>(running.id);
    // stop_program ends and reaps the child and clears the id, and a cleared record counts as
    // ended.
    stop_program(running);
    EXPECT_EQ(running.id, 0);
    EXPECT_TRUE(program_has_ended(running));
    // Its end has been taken: no such child is left.
    EXPECT_EQ(waitpid(stopped, nullptr, WNOHANG), -1);
}

TEST(PrivateFile, IsEmptyAndForItsOwnerAloneAlsoInPlaceOfAnotherFile) {
    TempFolder folder;
    const fs::path file = folder.path() / "Vornel.cfg.tmp";
    // The second pass runs over an existing file that group and others may read, showing that
    // neither its content nor its mode is kept.
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "in place of a file that everyone may read" : "a new file");
        if (existed) {
            write_file(file, "old content");
            fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                      fs::perms::others_read);
        }
        ASSERT_TRUE(create_private_file(file));
        EXPECT_EQ(fs::file_size(file), 0u);
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    }
    // A path through a file: no file can be made there, also as root.
    EXPECT_FALSE(create_private_file(file / "inner"));
}
