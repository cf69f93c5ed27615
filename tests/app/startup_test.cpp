/*
 * Checks the start-up helpers one by one, without a window: the font size and layout scales for a
 * content scale, the program's own folder, the GLFW error line, the two fonts and the conversion
 * of the banner picture. Each font test gets an ImGui context of its own and builds the font atlas
 * as a back end would, so glyphs are looked up in built fonts. Banner pictures are written with
 * cv::imwrite, read back unchanged and only then handed to banner_pixels.
 */
#include <algorithm>
#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>
#include <imgui.h>
#include <opencv2/imgcodecs.hpp>

#include "app_state.h"
#include "banner.h"
#include "fonts.h"
#include "startup.h"
#include "temp_folder.h"

namespace {

const std::string BUILD_FONT = VORNEL_RUN_DIR "/font.TTF";

TEST(StartUpScales, FontSizeAndLayoutScalesFollowTheContentScale) {
    struct Case {
        float content_scale;
        float font_size;
        float layout_scale;
    };
    // The cases fit a straight line for the font size, 16 at scale 1.0 plus 7.2 for each half step
    // (23.2, then 30.4), while the horizontal layout scale is the square root of the content
    // scale: sqrt(1.5) = 1.2247449 and sqrt(2) = 1.4142135.
    const Case CASES[] = {{1.0f, 16.0f, 1.0f}, {1.5f, 23.2f, 1.2247449f}, {2.0f, 30.4f, 1.4142135f}};
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.content_scale);
        EXPECT_FLOAT_EQ(font_size_for_scale(c.content_scale), c.font_size);
        set_layout_scales(c.content_scale, 1.0f);
        EXPECT_FLOAT_EQ(ui_scale_x, c.layout_scale);
        // The second argument of 1.0 gives a vertical scale of exactly 1.0.
        EXPECT_FLOAT_EQ(ui_scale_y, 1.0f);
    }
}

TEST(StartUpFolders, ExecutableFolderIsTheProgramsFolderWithSeparator) {
    // Where the build put this test program, with links resolved as the system does.
    const std::string expected = std::filesystem::canonical(STARTUP_TESTS_FOLDER).string() + "/";
    EXPECT_EQ(executable_folder(), expected);
}

TEST(StartUpErrors, GlfwErrorsGoToStandardError) {
    testing::internal::CaptureStderr();
    // The line reads "Glfw Error", the code, a colon and the description, ending in a newline.
    on_glfw_error(65544, "X11: The DISPLAY environment variable is missing");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Glfw Error 65544: X11: The DISPLAY environment variable is missing\n");
}

// A context of its own per test, with the fonts built as the back end would.
class FontTest : public testing::Test {
protected:
    void SetUp() override { context_ = ImGui::CreateContext(); }
    void TearDown() override { ImGui::DestroyContext(context_); }

    void load_and_build(const std::string& font_file, float size) {
        load_fonts(font_file, size);
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        // Asking for the texture data builds the atlas; the pixels themselves are not used.
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }

    ImGuiContext* context_ = nullptr;
};

// The main font must be the atlas's first font, which the library draws with by default. Both
// fonts have the size asked for; the password font keeps '+' and '*' as they are and maps each
// other character tried, one beyond ASCII among them, to '*'.
void expect_usable_fonts(float size) {
    ImFont* main_font = main_values.main_font;
    ImFont* password_font = main_values.password_font;
    ASSERT_NE(main_font, nullptr);
    ASSERT_NE(password_font, nullptr);
    EXPECT_EQ(ImGui::GetIO().Fonts->Fonts[0], main_font);
    EXPECT_FLOAT_EQ(main_font->FontSize, size);
    EXPECT_FLOAT_EQ(password_font->FontSize, size);
    EXPECT_EQ(main_font->FindGlyph('a')->Codepoint, 'a');
    EXPECT_EQ(password_font->FindGlyph('+')->Codepoint, '+');
    EXPECT_EQ(password_font->FindGlyph('*')->Codepoint, '*');
    for (ImWchar c : {ImWchar('a'), ImWchar('Z'), ImWchar('7'), ImWchar(' '), ImWchar('?'), ImWchar(0xE9)}) {
        EXPECT_EQ(password_font->FindGlyph(c)->Codepoint, '*') << "character " << c;
    }
}

TEST_F(FontTest, BothFontsComeFromTheFontFile) {
    testing::internal::CaptureStderr();
    load_and_build(BUILD_FONT, 16.0f);
    // A usable file loads without a word on standard error.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    expect_usable_fonts(16.0f);
    EXPECT_NE(std::string(main_values.main_font->GetDebugName()).find("font.TTF"), std::string::npos);
}

// Four unusable files: one missing, one that is not a font, one empty and one a folder. Each case
// starts a fresh context, so no font of an earlier case is left in the atlas; each must give one
// error line naming the file and still leave both fonts usable at the size asked for.
TEST_F(FontTest, UnusableFontFileFallsBackToTheBuiltInFont) {
    TempFolder folder;
    write_file(folder.path() / "text.TTF", "not a font at all");
    write_file(folder.path() / "empty.TTF", "");
    std::filesystem::create_directory(folder.path() / "folder.TTF");
    const std::string CASES[] = {folder.folder() + "missing.TTF", folder.folder() + "text.TTF",
                                 folder.folder() + "empty.TTF", folder.folder() + "folder.TTF"};
    for (const std::string& file : CASES) {
        SCOPED_TRACE(file);
        ImGui::DestroyContext(context_);
        context_ = ImGui::CreateContext();
        testing::internal::CaptureStderr();
        load_and_build(file, 30.4f);
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_NE(errors.find(file), std::string::npos) << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        expect_usable_fonts(30.4f);
    }
}

// Pixels as cv::imwrite stores them and banner_pixels gives them back.
struct BannerCase {
    const char* name;
    cv::Mat stored;
    cv::Vec3b first_pixel;
    cv::Vec3b last_pixel;
};

// The whole picture is filled with rest, then only the top-left pixel is set to first.
cv::Mat filled(int rows, int cols, int type, const cv::Scalar& first, const cv::Scalar& rest) {
    cv::Mat picture(rows, cols, type, rest);
    picture(cv::Rect(0, 0, 1, 1)).setTo(first);
    return picture;
}

TEST(Banner, EveryStoredKindBecomesEightBitBlueGreenRed) {
    // Three columns of three bytes make 9-byte rows; alpha is dropped; grey goes to all three
    // channels; 16-bit values come down by 257, so 257 * 100 gives 100 and 65535 gives 255.
    const BannerCase CASES[] = {
        {"colour, rows not a multiple of four bytes", filled(3, 5, CV_8UC3, {10, 20, 30}, {200, 100, 50}),
         {10, 20, 30}, {200, 100, 50}},
        {"colour with alpha", filled(4, 7, CV_8UC4, {10, 20, 30, 0}, {40, 50, 60, 128}), {10, 20, 30}, {40, 50, 60}},
        {"grey", filled(2, 3, CV_8UC1, {90}, {180}), {90, 90, 90}, {180, 180, 180}},
        {"16-bit colour", filled(2, 3, CV_16UC3, {0, 257 * 100, 65535}, {257 * 7, 0, 257 * 9}), {0, 100, 255},
         {7, 0, 9}},
    };
    TempFolder folder;
    for (const BannerCase& c : CASES) {
        SCOPED_TRACE(c.name);
        const std::string file = folder.folder() + "sky.png";
        // Every case writes to the same file name, over the picture of the case before.
        ASSERT_TRUE(cv::imwrite(file, c.stored));
        const cv::Mat pixels = banner_pixels(cv::imread(file, cv::IMREAD_UNCHANGED));
        EXPECT_EQ(pixels.type(), CV_8UC3);
        EXPECT_TRUE(pixels.isContinuous());
        EXPECT_EQ(pixels.rows, c.stored.rows);
        EXPECT_EQ(pixels.cols, c.stored.cols);
        EXPECT_EQ(pixels.at<cv::Vec3b>(0, 0), c.first_pixel);
        EXPECT_EQ(pixels.at<cv::Vec3b>(pixels.rows - 1, pixels.cols - 1), c.last_pixel);
    }
}

TEST(Banner, MissingPictureStaysEmpty) {
    TempFolder folder;
    // imread of a missing file gives an empty matrix, and banner_pixels hands back an empty one.
    EXPECT_TRUE(banner_pixels(cv::imread(folder.folder() + "sky.png", cv::IMREAD_UNCHANGED)).empty());
}

TEST(Banner, TheBuildsBannerIsStoredAsThePictureItIs) {
    const cv::Mat stored = cv::imread(VORNEL_RUN_DIR "/sky.png", cv::IMREAD_UNCHANGED);
    ASSERT_EQ(stored.type(), CV_8UC3);
    EXPECT_EQ(stored.cols, 674);
    EXPECT_EQ(stored.rows, 290);
    const cv::Mat pixels = banner_pixels(stored);
    // The banner is already 8-bit with three channels, so the largest difference of any channel of
    // any pixel must be 0.
    EXPECT_EQ(cv::norm(pixels, stored, cv::NORM_INF), 0.0);
}

}  // namespace
