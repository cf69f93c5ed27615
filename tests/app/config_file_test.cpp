// Vornel.cfg: its format, the read at start-up, and the one write per run
// through real frames against the local server.
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "app_state.h"
#include "config_file.h"
#include "destination_row.h"
#include "dev_server.h"
#include "screen_fixture.h"
#include "sign_in.h"
#include "startup.h"

namespace fs = std::filesystem;

namespace {

// The substitution and the mask as the file format defines them, written
// apart from the program's code.
std::string encoded(const std::string& text, const char* key) {
    // Each ASCII letter is replaced by the key entry at its place in the alphabet, so 'c' takes
    // key[2]. An upper-case letter uses the same entry moved by 'A' - 'a', so a lower-case key
    // entry comes out upper-case. Digits, punctuation and the bytes of multi-byte UTF-8 fall
    // outside both ranges and pass unchanged, so the length never changes.
    std::string out = text;
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = key[c - 'a'];
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(key[c - 'A'] - 'a' + 'A');
        }
    }
    return out;
}

// XOR with the same mask twice gives the text back. Calls without a mask use this build's
// CONFIG_BYTE_MASK; files of an earlier build pass 0xFF.
std::string masked(std::string text, unsigned char mask = CONFIG_BYTE_MASK) {
    for (char& c : text) c = static_cast<char>(static_cast<unsigned char>(c) ^ mask);
    return text;
}

// Only the e-mail and the password are substituted; the folder is just masked. The line feeds
// between them stay raw and no line feed ends the file, so a file holds the three texts' lengths
// plus two bytes.
std::string file_bytes(const std::string& email, const std::string& password, const std::string& folder) {
    return masked(encoded(email, EMAIL_KEY_ALPHABET)) + "\n" + masked(encoded(password, PASSWORD_KEY_ALPHABET)) +
           "\n" + masked(folder);
}

// One byte as this build stores it, used where a test expects a raw byte to come back unmasked.
std::string masked_byte(char c) {
    return std::string(1, static_cast<char>(static_cast<unsigned char>(c) ^ CONFIG_BYTE_MASK));
}

// A file with CR LF line ends as a build with the earlier mask, 0xFF, wrote
// its lines: the CR of lines 1 and 2 unmasks to 0xF2, a stray lead byte.
std::string crlf_file_of_earlier_build(const std::string& email, const std::string& password,
                                       const std::string& folder) {
    // The CR LF pairs go in raw and only the texts are masked, so the read sees each CR as one
    // more text byte.
    return masked(encoded(email, EMAIL_KEY_ALPHABET), 0xFF) + "\r\n" +
           masked(encoded(password, PASSWORD_KEY_ALPHABET), 0xFF) + "\r\n" + masked(folder, 0xFF);
}

// A character of two bytes cut after its first one by the e-mail field's 99.
std::string email_cut_inside_a_character() {
    // 98 + 2 = 100 bytes, so a cut at 99 keeps the lead byte 0xC3 and loses the byte that
    // completes it.
    return std::string(98, 'e') + "\xC3\xA9";
}

// Made once, by hand, from these texts: data/Vornel.cfg with the default
// alphabets and mask, data/Vornel_earlier_build.cfg with the same alphabets
// and the mask of earlier builds, 0xFF.
const char GOLDEN_EMAIL[] = "The.Quick-Brown_Fox@jumps-over.lazy-dog.example";
const char GOLDEN_PASSWORD[] = "Pack My Box With Five Dozen Liquor Jugs! 42 \xC3\xA9";
const char GOLDEN_FOLDER[] = "/Audio Plug-Ins/Caf\xC3\xA9/VST3/";
// Folder of the hand-made files, given by the TEST_DATA_DIR macro.
const std::string TEST_DATA = TEST_DATA_DIR;

TEST(LetterSubstitution, ReplacesLettersKeepingTheirCaseAndNothingElse) {
    // Rotating the alphabet by one gives each letter the one after it, so "Hello" must become
    // "Ifmmp", as the check below expects.
    const std::string plain = PLAIN_ALPHABET;
    const std::string shifted = plain.substr(1) + plain.front();
    std::string out = "old";
    // out starts as "old" so the check shows it is replaced, not appended to. The comma, digit,
    // '!', space, '+', '_' and the two-byte UTF-8 sequence must all come out as they went in.
    ASSERT_TRUE(substitute_letters("Hello, World-9! \xC3\xA9+_", plain, shifted, out));
    EXPECT_EQ(out, "Ifmmp, Xpsme-9! \xC3\xA9+_");

    out = "old";
    // A key one letter short of the plain alphabet is refused, and out is cleared rather than left
    // as it was.
    EXPECT_FALSE(substitute_letters("abc", plain, shifted.substr(1), out));
    EXPECT_EQ(out, "");
}

TEST(LetterSubstitution, MixedCaseAddressKeepsItsShapeAndDecodesBack) {
    const std::string address = "Ann.Lee-42@Mail.example";
    std::string stored;
    // The program's encoder must agree byte for byte with the test's own encoded() above.
    ASSERT_TRUE(encode_config_field(address, EMAIL_KEY_ALPHABET, stored));
    EXPECT_EQ(stored, encoded(address, EMAIL_KEY_ALPHABET));
    ASSERT_EQ(stored.size(), address.size());
    // Position by position: a letter keeps its case, anything else stays the same byte.
    for (size_t i = 0; i < address.size(); ++i) {
        const char c = address[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool upper = c >= 'A' && c <= 'Z';
        const bool stored_upper = stored[i] >= 'A' && stored[i] <= 'Z';
        if (letter) {
            EXPECT_EQ(stored_upper, upper) << i;
        } else {
            EXPECT_EQ(stored[i], c) << i;
        }
    }
    std::string back;
    ASSERT_TRUE(decode_config_field(stored, EMAIL_KEY_ALPHABET, back));
    EXPECT_EQ(back, address);
    // Decoding with the password key also succeeds but yields other text, so the two keys are not
    // interchangeable.
    ASSERT_TRUE(decode_config_field(stored, PASSWORD_KEY_ALPHABET, back));
    EXPECT_NE(back, address);
}

// A program folder of its own, the state as start-up leaves it before the read.
class ConfigReadTest : public testing::Test {
protected:
    // Pointing the executable folder at a fresh temporary folder is what makes read_config_file
    // find the files these tests write there.
    void SetUp() override {
        main_values.executable_folder = program_folder_.folder();
        reset_screen_state();
    }
    // Cleared so that no later test is left with a path into this fixture's folder.
    void TearDown() override { main_values.executable_folder.clear(); }

    TempFolder program_folder_;
};

TEST_F(ConfigReadTest, StoredTextsAsTheReadGivesThemBack) {
    // The CR before each line feed is read as the line's last byte, unmasked.
    const std::string crlf_email = "Ann.Lee@Mail.example" + masked_byte('\r');
    const std::string crlf_password = "Pass+Word" + masked_byte('\r');
    // Exactly at the limit the folder is kept; one byte more is refused as a whole line in
    // TooLongFolderLineIsRefused.
    const std::string long_folder(MAX_STORED_FOLDER_LENGTH, 'f');
    struct Case {
        const char* name;
        std::string content;
        std::string email;
        std::string password;
        std::string folder;
    };
    // Lines past their field's size are cut: a 150-byte e-mail keeps 99 bytes and a 300-byte
    // password keeps 254. After a NUL, raw or unmasked, the rest of that line is skipped, so "34"
    // is lost and "5" is read as the password. Bytes that form no UTF-8 character are dropped from
    // the e-mail and the password but kept in the folder. With the earlier mask, each CR unmasks
    // to a byte that forms no character and is dropped the same way.
    const Case CASES[] = {
        {"three lines", file_bytes("Ann.Lee@Mail.example", "Pass+Word", "/Audio/VST3/"), "Ann.Lee@Mail.example",
         "Pass+Word", "/Audio/VST3/"},
        {"empty file", "", "", "", ""},
        {"one line", masked(encoded("ann@mail.example", EMAIL_KEY_ALPHABET)), "ann@mail.example", "", ""},
        {"CR LF line ends",
         masked(encoded("Ann.Lee@Mail.example", EMAIL_KEY_ALPHABET)) + "\r\n" +
             masked(encoded("Pass+Word", PASSWORD_KEY_ALPHABET)) + "\r\n" + masked("/Audio/"),
         crlf_email, crlf_password, "/Audio/"},
        {"lines after the third", file_bytes("a@b.c", "pw", "/A/") + "\n" + masked("/Other/"), "a@b.c", "pw", "/A/"},
        {"raw NUL ends a line", masked(encoded("ann@b.c", EMAIL_KEY_ALPHABET)) + '\0' + masked("x") + "\n\n",
         "ann@b.c", "", ""},
        {"byte that unmasks to NUL ends a line",
         masked("12") + std::string(1, static_cast<char>(CONFIG_BYTE_MASK)) + masked("34") + "\n" + masked("5") +
             "\n" + masked("/F/"),
         "12", "5", "/F/"},
        {"longest folder taken", file_bytes("a@b.c", "pw", long_folder), "a@b.c", "pw", long_folder},
        {"lines longer than their field are cut",
         file_bytes(std::string(150, 'e'), std::string(300, 'P'), "/F/"), std::string(99, 'e'),
         std::string(254, 'P'), "/F/"},
        // The fields take UTF-8 only; the folder is taken as stored.
        {"line cut inside a character", file_bytes(email_cut_inside_a_character(), "pw", "/F/"),
         std::string(98, 'e'), "pw", "/F/"},
        {"bytes that form no character",
         file_bytes("a\x80n\xED\xA0\x80n@b.c\xC3", "p\xF5w\xC0\xAF\xF0\x9F", "/F\xC3/"), "ann@b.c", "pw",
         "/F\xC3/"},
        {"characters of two to four bytes",
         file_bytes("\xC3\xA9t\xC3\xA9@b.c", "\xE2\x82\xAC\xF0\x9F\x8E\xB8", "/F/"), "\xC3\xA9t\xC3\xA9@b.c",
         "\xE2\x82\xAC\xF0\x9F\x8E\xB8", "/F/"},
        {"CR LF of an earlier build", crlf_file_of_earlier_build("Ann.Lee@Mail.example", "Pass+Word", "/Audio/"),
         "Ann.Lee@Mail.example", "Pass+Word", "/Audio/"},
        {"earlier build, no folder line",
         masked(encoded("ann@b.c", EMAIL_KEY_ALPHABET), 0xFF) + "\n" + masked(encoded("pw", PASSWORD_KEY_ALPHABET), 0xFF),
         "ann@b.c", "pw", ""},
    };
    // Each case starts from reset state so no text carries over. The saved_* copies must equal
    // what the fields show straight after the read.
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        reset_screen_state();
        write_file(program_folder_.path() / CONFIG_FILE_NAME, c.content);
        read_config_file();
        EXPECT_EQ(std::string(email_input), c.email);
        EXPECT_EQ(std::string(password_input), c.password);
        EXPECT_EQ(destination_folder, c.folder);
        EXPECT_EQ(saved_email, c.email);
        EXPECT_EQ(saved_password, c.password);
        EXPECT_EQ(saved_destination, c.folder);
    }
}

TEST_F(ConfigReadTest, NoFileLeavesTheDefaults) {
    // Whatever reset_screen_state set as the folder must survive a read that finds no file.
    const std::string default_folder = destination_folder;
    read_config_file();
    EXPECT_EQ(std::string(email_input), "");
    EXPECT_EQ(std::string(password_input), "");
    EXPECT_EQ(destination_folder, default_folder);
    EXPECT_EQ(saved_destination, "");
}

TEST_F(ConfigReadTest, FolderInPlaceOfTheFileLeavesTheDefaults) {
    const std::string default_folder = destination_folder;
    // A folder where the file should be cannot be read as one, and must count as no file at all.
    fs::create_directory(program_folder_.path() / CONFIG_FILE_NAME);
    read_config_file();
    EXPECT_EQ(std::string(email_input), "");
    EXPECT_EQ(std::string(password_input), "");
    EXPECT_EQ(destination_folder, default_folder);
    EXPECT_EQ(saved_destination, "");
}

TEST_F(ConfigReadTest, DefaultSettingsReadAndWriteTheGoldenFile) {
    const fs::path golden = TEST_DATA + "/Vornel.cfg";
    // The golden file is read, then written from the same texts, and both directions must match it
    // exactly.
    fs::copy_file(golden, program_folder_.path() / CONFIG_FILE_NAME);
    read_config_file();
    EXPECT_EQ(std::string(email_input), GOLDEN_EMAIL);
    EXPECT_EQ(std::string(password_input), GOLDEN_PASSWORD);
    EXPECT_EQ(destination_folder, GOLDEN_FOLDER);

    reset_screen_state();
    // Removed so that the comparison below sees bytes the write made and not the copied golden
    // file.
    fs::remove(program_folder_.path() / CONFIG_FILE_NAME);
    set_field(email_input, EMAIL_INPUT_SIZE, GOLDEN_EMAIL);
    set_field(password_input, PASSWORD_INPUT_SIZE, GOLDEN_PASSWORD);
    destination_folder = GOLDEN_FOLDER;
    // The write is only made for a signed-in user, as FailedSignInNeverWrites shows; the flag is
    // lowered again right after so it does not carry into later steps.
    user_verified = true;
    write_config_file();
    user_verified = false;
    EXPECT_EQ(read_file(program_folder_.path() / CONFIG_FILE_NAME), read_file(golden));
}

// Read with the mask they were written with; rewritten with the build's
// once a text changes.
// Read, and readable by its owner alone from then on, though its texts
// may never change and so never be written again.
TEST_F(ConfigReadTest, FileOfAnEarlierBuildIsStillRead) {
    const fs::path file = program_folder_.path() / CONFIG_FILE_NAME;
    fs::copy_file(TEST_DATA + "/Vornel_earlier_build.cfg", file);
    // Group and others are given read access first, so the narrowing the read does can be seen.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
    const std::string bytes = read_file(file);
    read_config_file();
    EXPECT_EQ(std::string(email_input), GOLDEN_EMAIL);
    EXPECT_EQ(std::string(password_input), GOLDEN_PASSWORD);
    EXPECT_EQ(destination_folder, GOLDEN_FOLDER);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // The read narrows the permissions but leaves the bytes as they were, still under the earlier
    // mask.
    EXPECT_EQ(read_file(file), bytes);

    // Only the folder changes; the e-mail and password read from the earlier file are written
    // again, now masked as file_bytes masks them.
    destination_folder = "/Other/";
    user_verified = true;
    write_config_file();
    user_verified = false;
    EXPECT_EQ(read_file(program_folder_.path() / CONFIG_FILE_NAME),
              file_bytes(GOLDEN_EMAIL, GOLDEN_PASSWORD, "/Other/"));
}

// Each file holds what tells the two masks apart in one line only, after a
// line that does not: made by hand with the default alphabets.
TEST_F(ConfigReadTest, MaskIsChosenByWhatTheWholeFileReadsAs) {
    const struct {
        const char* file;
        std::string email;
    } CASES[] = {
        // This build's mask, no folder, an address whose first byte reads
        // as ASCII under the earlier mask.
        {"Vornel_accented_email_no_folder.cfg", "\xC3\xA9lise.Morel@norvalinth.example"},
        // The earlier mask, with a password only.
        {"Vornel_earlier_build_password_only.cfg", ""},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.file);
        reset_screen_state();
        // copy_file refuses to overwrite an existing file by default, so the previous case's file
        // goes first.
        fs::remove(program_folder_.path() / CONFIG_FILE_NAME);
        fs::copy_file(TEST_DATA + "/" + c.file, program_folder_.path() / CONFIG_FILE_NAME);
        read_config_file();
        EXPECT_EQ(std::string(email_input), c.email);
        EXPECT_EQ(std::string(password_input), "Secret+Word1");
        // Both files lack a folder line, and the read leaves the folder empty.
        EXPECT_EQ(destination_folder, "");
    }
}

TEST_F(ConfigReadTest, TooLongFolderLineIsRefused) {
    // The folder line is one byte over the limit; unlike the e-mail and password, which are cut,
    // it is refused whole while the other two lines are still taken.
    const std::string default_folder = destination_folder;
    write_file(program_folder_.path() / CONFIG_FILE_NAME,
               file_bytes("a@b.c", "pw", std::string(MAX_STORED_FOLDER_LENGTH + 1, 'f')));
    read_config_file();
    EXPECT_EQ(std::string(email_input), "a@b.c");
    EXPECT_EQ(std::string(password_input), "pw");
    EXPECT_EQ(destination_folder, default_folder);
    EXPECT_EQ(saved_destination, "");
}

// While it lives, no file of the process grows past limit bytes: a write
// beyond fails part-way, as on a full disk, and also for root.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit) {
        // The current limits are kept so the destructor can put them back.
        getrlimit(RLIMIT_FSIZE, &saved_);
        // The write then fails with EFBIG instead of ending the process.
        saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        // Only the soft limit is changed and the hard limit stays, so lowering it and raising it
        // back to the saved value both stay within the hard limit.
        limited.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        // Limit first, then handler, so a write past the limit cannot end the process while the
        // handler is being restored.
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, saved_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*saved_handler_)(int) = nullptr;
};

// Order is whatever the directory listing gives; callers compare against a single name, so order
// never matters.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

TEST_F(ConfigReadTest, FailedWriteKeepsTheOldFileWholeAndLeavesNothingBeside) {
    const fs::path config = program_folder_.path() / CONFIG_FILE_NAME;
    const std::string earlier = file_bytes("someone@else.example", "other", "/Elsewhere/");
    // This is the file the write would produce, used to call the replace step directly as well.
    const std::string content = file_bytes(DEMO_EMAIL, DEMO_PASSWORD, "/Audio/VST3/");
    const struct {
        const char* name;
        // Leaves in place what the write must keep.
        std::function<void()> old_file;
        std::function<bool()> kept;
        // 8 bytes is less than the new content, so a write stops part-way; RLIM_INFINITY sets no
        // limit for the case where the folder blocks the write instead.
        rlim_t size_limit;
    } CASES[] = {
        {"write cut off part-way", [&] { write_file(config, earlier); },
         [&] { return read_file(config) == earlier; }, 8},
        {"folder in the file's place", [&] { fs::create_directory(config); },
         [&] { return fs::is_directory(config); }, RLIM_INFINITY},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        // remove_all clears either a file or a folder left by the previous case.
        fs::remove_all(config);
        c.old_file();
        reset_screen_state();
        set_field(email_input, EMAIL_INPUT_SIZE, DEMO_EMAIL);
        set_field(password_input, PASSWORD_INPUT_SIZE, DEMO_PASSWORD);
        destination_folder = "/Audio/VST3/";
        user_verified = true;
        // Starts true so the EXPECT_FALSE below is about what replace_config_file returned.
        bool replaced = true;
        {
            // The limit is lifted at the end of this block, before the checks read any file.
            FileSizeLimit limit(c.size_limit);
            write_config_file();
            replaced = replace_config_file(content);
        }
        user_verified = false;
        // config_written is set even though no bytes reached the file.
        EXPECT_TRUE(config_written);
        EXPECT_FALSE(replaced);
        EXPECT_TRUE(c.kept());
        // Only the config name may be left, so a failed write leaves no partial file beside it.
        EXPECT_EQ(names_in(program_folder_.path()), std::vector<std::string>{CONFIG_FILE_NAME});
    }
    // With the blocker gone and no limit, the same replace succeeds and leaves only the one file.
    fs::remove_all(config);
    EXPECT_TRUE(replace_config_file(content));
    EXPECT_EQ(read_file(config), content);
    EXPECT_EQ(names_in(program_folder_.path()), std::vector<std::string>{CONFIG_FILE_NAME});
}

// disk_ holds folders the destination can point to and the browser can list.
class ConfigWriteTest : public ScreenTest {
protected:
    std::string written() const { return read_file(config_path()); }

    // A file as an earlier run left it, read as start-up reads it.
    void start_with_file(const std::string& content) {
        write_file(config_path(), content);
        read_config_file();
    }

    // Confirms a new folder inside the destination folder in the browser.
    void choose_subfolder_in_browser(const std::string& name) {
        // destination_folder ends in '/', so the name is appended directly. The frames between
        // clicks let the browser open and list the new folder before its entry is clicked.
        fs::create_directories(destination_folder + name);
        screen_->click(destination_folder);
        screen_->run_frames();
        screen_->click("[D] " + name);
        screen_->click("Select");
    }

    TempFolder disk_;
};

TEST_F(ConfigWriteTest, FirstSuccessfulSignInWritesTheExactBytes) {
    const std::string folder = destination_folder;
    sign_in_demo();
    ASSERT_TRUE(user_verified);
    EXPECT_TRUE(config_written);
    const std::string bytes = written();
    EXPECT_EQ(bytes, file_bytes(DEMO_EMAIL, DEMO_PASSWORD, folder));
    // Substitution keeps lengths, so the file is the three texts plus exactly the two line feeds,
    // with nothing added.
    EXPECT_EQ(bytes.size(), std::string(DEMO_EMAIL).size() + std::string(DEMO_PASSWORD).size() + folder.size() + 2);
    EXPECT_EQ(bytes.find('\r'), std::string::npos);
    // The last byte is the folder's final '/' masked, so no line feed ends the file.
    EXPECT_EQ(bytes.back(), masked_byte('/')[0]);
    EXPECT_EQ(fs::status(config_path()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // A single entry in the program folder: the write leaves nothing else beside the file.
    EXPECT_EQ(std::distance(fs::directory_iterator(program_folder_.path()), fs::directory_iterator()), 1);
}

TEST_F(ConfigWriteTest, WrittenFileReadsBackTheSameTexts) {
    destination_folder = disk_.folder() + "Audio Plug-Ins/VST3/";
    const std::string folder = destination_folder;
    sign_in_demo();
    ASSERT_TRUE(config_written);

    // Reset so the values checked below can only come from reading the file just written.
    reset_screen_state();
    read_config_file();
    EXPECT_EQ(std::string(email_input), DEMO_EMAIL);
    EXPECT_EQ(std::string(password_input), DEMO_PASSWORD);
    EXPECT_EQ(destination_folder, folder);
}

TEST_F(ConfigWriteTest, SameTextsWriteNothingUntilAnotherFolderIsTaken) {
    const std::string folder = disk_.folder() + "Audio/";
    // A line after the third shows whether the file was written again.
    const std::string earlier = file_bytes(DEMO_EMAIL, DEMO_PASSWORD, folder) + "\n" + masked("left alone");
    start_with_file(earlier);
    sign_in_demo();
    ASSERT_TRUE(user_verified);
    // Extra frames give a write the chance to happen; texts equal to the saved ones must write
    // nothing.
    screen_->run_frames(2);
    EXPECT_FALSE(config_written);
    EXPECT_EQ(written(), earlier);

    // A different folder differs from the saved one, so the file is written and the fourth line
    // disappears.
    choose_subfolder_in_browser("VST");
    EXPECT_TRUE(config_written);
    EXPECT_EQ(written(), file_bytes(DEMO_EMAIL, DEMO_PASSWORD, disk_.folder() + "Audio/VST/"));

    // Written once per run: neither another folder nor a new sign-in writes again.
    screen_->run_frames();
    choose_subfolder_in_browser("Inner");
    screen_->run_frames();
    // Asserted so that the unchanged file below is due to the one write per run, not to a pick
    // that never took effect.
    ASSERT_EQ(destination_folder, disk_.folder() + "Audio/VST/Inner/");
    sign_in_demo();
    EXPECT_EQ(written(), file_bytes(DEMO_EMAIL, DEMO_PASSWORD, disk_.folder() + "Audio/VST/"));
}

TEST_F(ConfigWriteTest, OneEditedCharacterWhileSignedInIsWrittenInThatFrame) {
    const std::string folder = destination_folder;
    const std::string earlier = file_bytes(DEMO_EMAIL, DEMO_PASSWORD, folder);
    start_with_file(earlier);
    sign_in_demo();
    ASSERT_TRUE(user_verified);
    EXPECT_EQ(written(), earlier);

    // The one typed character must reach the file before type_into returns.
    screen_->type_into(EMAIL_FIELD_LABEL, "x");
    EXPECT_EQ(written(), file_bytes(std::string(DEMO_EMAIL) + "x", DEMO_PASSWORD, folder));
    screen_->type_into(EMAIL_FIELD_LABEL, "y");
    // "##password" is the password field's hidden ImGui label. The second e-mail edit and this one
    // come after the run's single write, so the file must still end in "x".
    screen_->type_into("##password", "z");
    EXPECT_EQ(written(), file_bytes(std::string(DEMO_EMAIL) + "x", DEMO_PASSWORD, folder));
}

TEST_F(ConfigWriteTest, FailedSignInNeverWrites) {
    // A refused sign-in leaves user_verified false, so even an edit afterwards writes no file.
    sign_in(DEMO_EMAIL, "wrong");
    screen_->type_into(EMAIL_FIELD_LABEL, "x");
    EXPECT_FALSE(user_verified);
    EXPECT_FALSE(config_written);
    EXPECT_FALSE(fs::exists(config_path()));

    const std::string earlier = file_bytes("someone@else.example", "other", "/Elsewhere/");
    // An existing file from another account must stay byte for byte after a failed sign-in.
    start_with_file(earlier);
    sign_in(DEMO_EMAIL, "wrong");
    EXPECT_FALSE(config_written);
    EXPECT_EQ(written(), earlier);
}

TEST_F(ConfigWriteTest, UnwritableFolderIsGivenUpSilentlyForTheRun) {
    // As root no permission bit stops a write; a path through a file does.
    const fs::path blocker = program_folder_.path() / "not-a-folder";
    write_file(blocker, "a file\n");
    // The program folder now runs through a regular file, so creating the config file inside it
    // fails.
    main_values.executable_folder = blocker.string() + "/";
    // The failure must print nothing; the sign-in still succeeds and config_written marks the
    // attempt as used.
    testing::internal::CaptureStderr();
    sign_in_demo();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(user_verified);
    EXPECT_TRUE(config_written);
    EXPECT_TRUE(screen_->shows_text(USER_VERIFIED_TEXT));

    // No second attempt, even once the folder could take the file.
    fs::remove(blocker);
    fs::create_directory(blocker);
    screen_->type_into(EMAIL_FIELD_LABEL, "x");
    // Typing after the folder exists does not write, because config_written already marks the
    // run's attempt.
    EXPECT_FALSE(fs::exists(blocker / CONFIG_FILE_NAME));
}

TEST_F(ConfigWriteTest, TextWithAByteTheFormatCannotCarryIsNotWritten) {
    // XOR with the mask turns the first byte into NUL and the second into a line feed, and the
    // read treats both as line ends. The folder is not substituted, so either byte would reach the
    // file unchanged.
    const char UNSTORABLE[] = {static_cast<char>(CONFIG_BYTE_MASK), static_cast<char>(CONFIG_BYTE_MASK ^ '\n')};
    for (char byte : UNSTORABLE) {
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(byte)));
        reset_screen_state();
        const std::string earlier = file_bytes("someone@else.example", "other", "/Elsewhere/");
        start_with_file(earlier);
        destination_folder = disk_.folder() + "Bad" + byte + "Name/";
        sign_in_demo();
        // The attempt counts as made, yet the earlier file must stay as it was.
        EXPECT_TRUE(config_written);
        EXPECT_EQ(written(), earlier);
    }
}

// The GUI library aborts the program when it edits a field that holds
// anything but UTF-8.
TEST_F(ConfigWriteTest, FieldsFilledFromADamagedFileCanBeEdited) {
    struct Case {
        const char* name;
        std::string content;
        const char* field;
    };
    const Case CASES[] = {
        {"CR LF of an earlier build, e-mail", crlf_file_of_earlier_build("ann@b.c", "pw", "/F/"), EMAIL_FIELD_LABEL},
        {"CR LF of an earlier build, password", crlf_file_of_earlier_build("ann@b.c", "pw", "/F/"), "##password"},
        {"e-mail cut inside a character", file_bytes(email_cut_inside_a_character(), "pw", "/F/"), EMAIL_FIELD_LABEL},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        // A new context: no field is active yet.
        screen_.reset();
        screen_ = std::make_unique<ScreenHarness>(1.0f);
        reset_screen_state();
        start_with_file(c.content);
        screen_->run_frames();
        // Ctrl+A selects all and "x" replaces it, so an edit that went through leaves exactly "x".
        // The read must have left valid UTF-8 for this to work: the stray CR byte and the cut lead
        // byte are dropped.
        screen_->click(c.field);
        screen_->press_ctrl_and(ImGuiKey_A);
        screen_->type("x");
        screen_->run_frames();
        const ScreenItem* field = screen_->find(ItemKind::InputText, c.field);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->text, "x");
    }
}

TEST_F(ConfigWriteTest, NothingIsWrittenBeforeASignIn) {
    // Typing alone, before any sign-in, must not create the file.
    screen_->type_into(EMAIL_FIELD_LABEL, "someone@else.example");
    screen_->run_frames(2);
    EXPECT_FALSE(config_written);
    EXPECT_FALSE(fs::exists(config_path()));
}

}  // namespace
