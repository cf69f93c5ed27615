/*
 * Tests the string helpers with tables of inputs and expected outputs, each checked in a loop that
 * streams the input to name a failing row. The cases fix the edge behavior callers depend on:
 * skipped empty items, non-overlapping replacement, ASCII-only lower-casing, byte-wise percent
 * encoding and whole-word matches in a path's last component.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform.h"
#include "string_functions.h"

using namespace std::string_literals;
using List = std::vector<std::string>;

struct SplitCase {
    std::string text;
    char delimiter;
    List expected;
};

TEST(SplitString, ItemsAreNonEmptyRunsBetweenDelimiters) {
    // Empty runs, whether at the ends or between delimiters, give no item. Nothing is trimmed, so
    // spaces, line ends and NUL bytes stay in the items.
    const SplitCase cases[] = {
        {"", ',', {}},
        {",,,", ',', {}},
        {",a,,b,", ',', {"a", "b"}},
        {"a", ',', {"a"}},
        {"a, b", ',', {"a", " b"}},
        {"1.2,1.3\n", ',', {"1.2", "1.3\n"}},
        {"a\0b,c"s, ',', {"a\0b"s, "c"}},
        {"x\r\n,y", ',', {"x\r\n", "y"}},
        {"/Norvalinth//Quenvold/", '/', {"Norvalinth", "Quenvold"}},
    };
    for (const SplitCase& c : cases) {
        List list;
        split_string(c.text, c.delimiter, list);
        EXPECT_EQ(list, c.expected) << "text: " << c.text;
    }
}

TEST(SplitString, DiscardsWhatTheListHeldBefore) {
    // The list is cleared first, so an empty text then leaves it empty.
    List list = {"old", "items"};
    split_string("new", ',', list);
    EXPECT_EQ(list, List{"new"});
    split_string("", ',', list);
    EXPECT_TRUE(list.empty());
}

TEST(TextField, MissingFieldIsEmpty) {
    // Indexes count only non-empty fields, so index 1 of "a,,b" is "b"; an index one past the last
    // field gives "".
    EXPECT_EQ(text_field("a,,b", ',', 1), "b");
    EXPECT_EQ(text_field("a,b", ',', 2), "");
    EXPECT_EQ(text_field(",,,", ',', 0), "");
}

TEST(FirstWord, IsFieldZeroAtTheSpace) {
    const std::pair<std::string, std::string> cases[] = {
        {"  Quenvold Bass", "Quenvold"},
        {"Quenvold", "Quenvold"},
        {"", ""},
        {"   ", ""},
        {"\tTab word", "\tTab"},
        {"Line\nend more", "Line\nend"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(first_word(text), expected) << text;
}

TEST(ReplaceAll, DoublesEveryBackslashExactlyOnce) {
    const std::pair<std::string, std::string> cases[] = {
        {"a\\b", "a\\\\b"},
        {"\\\\", "\\\\\\\\"},
        {"plain", "plain"},
        {"", ""},
        {"\\", "\\\\"},
    };
    for (auto [text, expected] : cases) {
        replace_all(text, "\\", "\\\\");
        EXPECT_EQ(text, expected);
    }
}

TEST(ReplaceAll, IsCaseSensitiveAndNonOverlapping) {
    std::string text = "aaa Aa";
    // Matches run left to right without overlap: "aaa" gives "b" plus the leftover "a", and "Aa"
    // differs in case, so it stays.
    replace_all(text, "aa", "b");
    EXPECT_EQ(text, "ba Aa");
    std::string dots = "1.4.2";
    replace_all(dots, ".", "_");
    EXPECT_EQ(dots, "1_4_2");
}

TEST(LowerCase, ChangesOnlyAsciiCapitals) {
    EXPECT_EQ(lower_case("Quenvold"), "quenvold");
    EXPECT_EQ(lower_case("AZ az 09 _-."), "az az 09 _-.");
    // Only the ASCII 'T' changes; the bytes of the two-byte letters pass through untouched.
    EXPECT_EQ(lower_case("\xc3\x89T\xc3\xa9"), "\xc3\x89t\xc3\xa9");
}

TEST(PercentEncode, KeepsOnlyUnreservedCharacters) {
    // Letters, digits and "-._~" are kept, and any other byte becomes '%' followed by two
    // upper-case hex digits. So '#' gives "%23", a space gives "%20", and each byte of a multibyte
    // character is encoded on its own.
    const std::pair<std::string, std::string> cases[] = {
        {"Norvalinth_Quenvold_Win_x86-64_2_0_1.zip", "Norvalinth_Quenvold_Win_x86-64_2_0_1.zip"},
        {"AZaz09-._~", "AZaz09-._~"},
        {"a##b", "a%23%23b"},
        {"100% x?", "100%25%20x%3F"},
        {"a/b\\c", "a%2Fb%5Cc"},
        {"\xc3\x89", "%C3%89"},
        {"", ""},
    };
    for (const auto& [text, encoded] : cases) EXPECT_EQ(percent_encode(text), encoded) << text;
}

TEST(IsNumericVersion, LooksAtTheFirstDotField) {
    const std::pair<std::string, bool> cases[] = {
        {"1.4.1", true}, {"12", true}, {".3", true}, {"1.beta", true},
        {"1a.2", false}, {"beta.1", false}, {" 1.2", false}, {"", false}, {"...", false},
    };
    for (const auto& [version, expected] : cases) EXPECT_EQ(is_numeric_version(version), expected) << version;
}

TEST(PathLeafHoldsWord, TakesTheWordWholeInTheLastComponentOnly) {
    const std::string sep(1, PATH_SEPARATOR);
    const std::string cabs = sep + "vst" + sep + "PwrCabs" + sep;
    struct Case {
        std::string path;
        std::string word;
        bool expected;
    };
    // Each row gives a path, a word, and whether that word stands whole in the path's last
    // component. cabs is a folder path that ends in a separator, so rows built on it test the file
    // name after it.
    const Case cases[] = {
        // Bounded by the start, the end, or a character that is no letter or digit.
        {cabs + "Quenvold_4x12.wav", "Quenvold", true},
        {cabs + "Cab-Quenvold.wav", "Quenvold", true},
        {cabs + "Quenvold.wav", "Quenvold", true},
        {cabs + "4x12_Quenvold", "Quenvold", true},
        {cabs + "Quenvold", "Quenvold", true},
        {cabs + "Dr._4x12.wav", "Dr.", true},
        // Part of a longer word: another product's files.
        {cabs + "QuenvoldX_4x12.wav", "Quenvold", false},
        {cabs + "XQuenvold_4x12.wav", "Quenvold", false},
        {cabs + "Quenvold2_4x12.wav", "Quenvold", false},
        // Letters beyond ASCII continue a word as well.
        {cabs + "Quenvold\xc3\xa9_4x12.wav", "Quenvold", false},
        {cabs + "\xc3\x89Quenvold.wav", "Quenvold", false},
        {cabs + "\xc3\x89" "clat_4x12.wav", "\xc3\x89" "clat", true},
        {cabs + "Taldorvine_4x12.wav", "a", false},
        {cabs + "Quenvold_4x12.wav", "a", false},
        {cabs + "Cab_a_4x12.wav", "a", true},
        // A later occurrence counts when an earlier one is part of a word.
        {cabs + "QuenvoldX_Quenvold.wav", "Quenvold", true},
        // Same letter case only.
        {cabs + "quenvold_4x12.wav", "Quenvold", false},
        // The leaf only; a trailing separator is skipped.
        {sep + "Quenvold" + sep + "other.wav", "Quenvold", false},
        {sep + "x" + sep + "Quenvold" + sep, "Quenvold", true},
        // An empty word stands in no name.
        {cabs + "Quenvold.wav", "", false},
        {"", "", false},
        {"", "a", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(path_leaf_holds_word(c.path, c.word), c.expected) << c.path << " / " << c.word;
    }
}

TEST(WideToAnsi, CountsTheTerminatingNul) {
    // The returned string carries the terminator as its last byte, so an empty input yields one
    // byte.
    EXPECT_EQ(wide_to_ansi(L""), "\0"s);
    EXPECT_EQ(wide_to_ansi(L"abc"), "abc\0"s);
#ifdef _WIN32
    // Windows-1252, the ANSI code page of the Wine prefix under test.
    EXPECT_EQ(wide_to_ansi(L"Caf\u00e9"), "Caf\xe9\0"s);
#else
    // Outside Windows the text comes out as UTF-8, where the one accented wide character takes two
    // bytes.
    EXPECT_EQ(wide_to_ansi(L"Caf\u00e9"), "Caf\xc3\xa9\0"s);
#endif
}
