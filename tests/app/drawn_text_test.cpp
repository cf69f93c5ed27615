// What the destination row, its folder browser, the status line and the
// skin row draw, read back from the GUI library's own log of the text it
// renders. Paths and messages of the system are narrow text (Windows-1252
// under Wine, UTF-8 on Linux) and must be drawn as the UTF-8 that the
// library reads, while the program keeps them as they are; texts from the
// server are UTF-8 already.
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include <gtest/gtest.h>
#include <imgui.h>

#include "app_state.h"
#include "destination_row.h"
#include "frame.h"
#include "platform.h"
#include "skin_swap.h"
#include "startup.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

std::string narrow(const std::wstring& wide) {
    const int size = wide_to_narrow(wide.c_str(), static_cast<int>(wide.size()), nullptr, 0);
    std::string text(static_cast<size_t>(size), '\0');
    wide_to_narrow(wide.c_str(), static_cast<int>(wide.size()), text.data(), size);
    return text;
}

// The system's messages as a Windows in another language gives them, in
// the narrow code page.
class NarrowMessages : public std::error_category {
public:
    const char* name() const noexcept override { return "narrow"; }
    std::string message(int) const override { return narrow(L"Acc\u00e8s refus\u00e9"); }
};

std::error_code refused_existence_test(const std::string&) {
    static const NarrowMessages category;
    return std::error_code(5, category);
}

class DrawnTextTest : public testing::Test {
protected:
    void SetUp() override {
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1600.0f, 1600.0f);
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        set_layout_scales(1.0f, 1.0f);
        user_verified = true;
        busy = false;
        setup_folder_browser();
    }

    void TearDown() override {
        before_skin_file_test = nullptr;
        user_verified = false;
        operation_status.clear();
        ImGui::DestroyContext(context_);
    }

    // The text of one frame that draws what body draws. The log goes to the
    // clipboard: the end of a popup window ends the log and hands it there.
    std::string drawn(const std::function<void()>& body) {
        logged_.clear();
        ImGuiIO& io = ImGui::GetIO();
        io.SetClipboardTextFn = [](void* logged, const char* text) { static_cast<std::string*>(logged)->append(text); };
        io.ClipboardUserData = &logged_;
        io.DeltaTime = FRAME_DELTA_TIME;
        ImGui::NewFrame();
        ImGui::Begin("drawn");
        ImGui::LogToClipboard();
        body();
        ImGui::LogFinish();
        ImGui::End();
        ImGui::Render();
        return logged_;
    }

    ImGuiContext* context_ = nullptr;
    std::string logged_;
};

TEST_F(DrawnTextTest, DestinationButtonShowsTheFolderReadablyAndKeepsItsBytes) {
    const std::string folder = narrow(L"C:\\Caf\u00e9 Plug-ins\\M\u00fcller \u00a7 G\u00f6teborg\\");
    destination_folder = folder;
    const std::string text = drawn(draw_destination_row);
    EXPECT_NE(text.find(u8"C:\\Café Plug-ins\\Müller § Göteborg\\"), std::string::npos) << text;
    EXPECT_EQ(destination_folder, folder);
}

TEST_F(DrawnTextTest, BrowserShowsEveryFolderNameReadably) {
    TempFolder disk;
    // The second name is beyond the ANSI code page: listed all the same.
    for (const char* name : {u8"Klänge", u8"Łódź Ω 日本"}) fs::create_directories(disk.path() / fs::u8path(name));
    destination_folder = disk.folder();
    folder_browser.open();
    folder_browser.set_current_folder(disk.path(), true);
    drawn(draw_destination_row);
    const std::string text = drawn(draw_destination_row);
    EXPECT_NE(text.find(path_to_utf8(disk.path())), std::string::npos) << text;
    EXPECT_NE(text.find(u8"[D] Klänge"), std::string::npos) << text;
    EXPECT_NE(text.find(u8"[D] Łódź Ω 日本"), std::string::npos) << text;
}

TEST_F(DrawnTextTest, StatusLineShowsTheSystemsMessageAndTheServersNameReadably) {
    // A product name from the server (UTF-8), the system's message in the
    // narrow code page and a path as the standard library writes it (UTF-8).
    operation_status = u8"Uninstall of Ünterwelt Amp failed: filesystem error: cannot remove all: " +
                       narrow(L"Acc\u00e8s refus\u00e9") + u8" [C:\\Klänge\\Norvalinth]";
    const std::string text = drawn(draw_status_line);
    EXPECT_NE(text.find(u8"Uninstall of Ünterwelt Amp failed: filesystem error: cannot remove all: Accès refusé "
                        u8"[C:\\Klänge\\Norvalinth]"),
              std::string::npos)
        << text;
}

TEST_F(DrawnTextTest, SkinRowShowsWhyTheSkinIsUnknownReadably) {
    before_skin_file_test = refused_existence_test;
    const std::string text = drawn(
        [] { swap_gui_skin(narrow(L"C:\\Kl\u00e4nge\\Norvalinth\\Quenvold\\"), "Quenvold Bass Edition"); });
    EXPECT_NE(text.find(std::string(SKIN_UNKNOWN_TEXT) + "filesystem error: exists: " + u8"Accès refusé"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(u8"C:\\Klänge\\Norvalinth\\Quenvold\\Quenvold_2D.qzb"), std::string::npos) << text;
}

TEST(MixedText, KeepsUtf8CharactersAndReadsTheRestAsNarrowText) {
    struct Case {
        std::string text;
        std::string drawn;
    };
    const Case CASES[] = {
        {"", ""},
        {"plain ASCII", "plain ASCII"},
        {u8"\u20ac \u65e5\u672c \U0001F3B8", u8"\u20ac \u65e5\u672c \U0001F3B8"},
        {narrow(L"\u00e9t\u00e9 ") + u8"été", u8"été été"},
    };
    for (const Case& c : CASES) EXPECT_EQ(mixed_text_to_utf8(c.text), c.drawn) << c.text;
}

}  // namespace
