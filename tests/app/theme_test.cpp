/*
 * Checks the colour theme against the library's style: applying the theme palette must put the
 * listed colour in every colour slot, some slots take the same palette entries as others, a given
 * style gets the colours instead of the current one, and nothing but colours changes. Each test
 * creates and destroys an ImGui context of its own, so a style set in one test is gone before the
 * next.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include "theme.h"

namespace {

// The name is only for failure messages, since a slot is an enum value.
struct SlotColour {
    ImGuiCol slot;
    const char* name;
    ImVec4 colour;
};

// Every colour slot of the style with the colour that it must hold.
const SlotColour THEME_SLOTS[] = {
    {ImGuiCol_Text, "Text", {1.00f, 1.00f, 1.00f, 1.00f}},
    {ImGuiCol_TextDisabled, "TextDisabled", {0.50f, 0.50f, 0.50f, 1.00f}},
    {ImGuiCol_WindowBg, "WindowBg", {0.06f, 0.06f, 0.06f, 0.94f}},
    {ImGuiCol_ChildBg, "ChildBg", {0.00f, 0.00f, 0.00f, 0.00f}},
    {ImGuiCol_PopupBg, "PopupBg", {0.08f, 0.08f, 0.08f, 0.94f}},
    {ImGuiCol_Border, "Border", {0.43f, 0.43f, 0.50f, 0.50f}},
    {ImGuiCol_BorderShadow, "BorderShadow", {0.00f, 0.00f, 0.00f, 0.00f}},
    {ImGuiCol_FrameBg, "FrameBg", {0.43f, 0.43f, 0.53f, 0.54f}},
    {ImGuiCol_FrameBgHovered, "FrameBgHovered", {0.65f, 0.65f, 0.80f, 0.40f}},
    {ImGuiCol_FrameBgActive, "FrameBgActive", {0.65f, 0.65f, 0.80f, 0.67f}},
    {ImGuiCol_TitleBg, "TitleBg", {0.04f, 0.04f, 0.04f, 1.00f}},
    {ImGuiCol_TitleBgActive, "TitleBgActive", {0.43f, 0.43f, 0.53f, 1.00f}},
    {ImGuiCol_TitleBgCollapsed, "TitleBgCollapsed", {0.00f, 0.00f, 0.00f, 0.51f}},
    {ImGuiCol_MenuBarBg, "MenuBarBg", {0.14f, 0.14f, 0.14f, 1.00f}},
    {ImGuiCol_ScrollbarBg, "ScrollbarBg", {0.02f, 0.02f, 0.02f, 0.53f}},
    {ImGuiCol_ScrollbarGrab, "ScrollbarGrab", {0.31f, 0.31f, 0.31f, 1.00f}},
    {ImGuiCol_ScrollbarGrabHovered, "ScrollbarGrabHovered", {0.41f, 0.41f, 0.41f, 1.00f}},
    {ImGuiCol_ScrollbarGrabActive, "ScrollbarGrabActive", {0.51f, 0.51f, 0.51f, 1.00f}},
    {ImGuiCol_CheckMark, "CheckMark", {0.65f, 0.65f, 0.80f, 1.00f}},
    {ImGuiCol_SliderGrab, "SliderGrab", {0.65f, 0.65f, 0.72f, 1.00f}},
    {ImGuiCol_SliderGrabActive, "SliderGrabActive", {0.65f, 0.65f, 0.80f, 1.00f}},
    {ImGuiCol_Button, "Button", {0.65f, 0.65f, 0.80f, 0.40f}},
    {ImGuiCol_ButtonHovered, "ButtonHovered", {0.65f, 0.65f, 0.80f, 1.00f}},
    {ImGuiCol_ButtonActive, "ButtonActive", {0.65f, 0.65f, 0.80f, 1.00f}},
    {ImGuiCol_Header, "Header", {0.65f, 0.65f, 0.80f, 0.31f}},
    {ImGuiCol_HeaderHovered, "HeaderHovered", {0.65f, 0.65f, 0.80f, 0.80f}},
    {ImGuiCol_HeaderActive, "HeaderActive", {0.65f, 0.65f, 0.80f, 1.00f}},
    {ImGuiCol_Separator, "Separator", {0.43f, 0.43f, 0.50f, 0.50f}},
    {ImGuiCol_SeparatorHovered, "SeparatorHovered", {0.33f, 0.33f, 0.40f, 0.78f}},
    {ImGuiCol_SeparatorActive, "SeparatorActive", {0.33f, 0.33f, 0.40f, 1.00f}},
    {ImGuiCol_ResizeGrip, "ResizeGrip", {0.65f, 0.65f, 0.80f, 0.25f}},
    {ImGuiCol_ResizeGripHovered, "ResizeGripHovered", {0.65f, 0.65f, 0.80f, 0.67f}},
    {ImGuiCol_ResizeGripActive, "ResizeGripActive", {0.65f, 0.65f, 0.80f, 0.95f}},
    {ImGuiCol_Tab, "Tab", {0.65f, 0.65f, 0.80f, 0.31f}},
    {ImGuiCol_TabHovered, "TabHovered", {0.65f, 0.65f, 0.80f, 0.80f}},
    {ImGuiCol_TabActive, "TabActive", {0.65f, 0.65f, 0.80f, 1.00f}},
    {ImGuiCol_TabUnfocused, "TabUnfocused", {0.43f, 0.43f, 0.53f, 0.54f}},
    {ImGuiCol_TabUnfocusedActive, "TabUnfocusedActive", {0.43f, 0.43f, 0.53f, 1.00f}},
    {ImGuiCol_PlotLines, "PlotLines", {0.61f, 0.61f, 0.61f, 1.00f}},
    {ImGuiCol_PlotLinesHovered, "PlotLinesHovered", {1.00f, 0.43f, 0.35f, 1.00f}},
    {ImGuiCol_PlotHistogram, "PlotHistogram", {0.90f, 0.70f, 0.00f, 1.00f}},
    {ImGuiCol_PlotHistogramHovered, "PlotHistogramHovered", {1.00f, 0.60f, 0.00f, 1.00f}},
    // Slots newer than the theme take the nearest colours of the same look.
    {ImGuiCol_TableHeaderBg, "TableHeaderBg", {0.43f, 0.43f, 0.53f, 1.00f}},
    {ImGuiCol_TableBorderStrong, "TableBorderStrong", {0.43f, 0.43f, 0.50f, 0.50f}},
    {ImGuiCol_TableBorderLight, "TableBorderLight", {0.14f, 0.14f, 0.14f, 1.00f}},
    {ImGuiCol_TableRowBg, "TableRowBg", {0.00f, 0.00f, 0.00f, 0.00f}},
    {ImGuiCol_TableRowBgAlt, "TableRowBgAlt", {0.80f, 0.80f, 0.80f, 0.20f}},
    {ImGuiCol_TextSelectedBg, "TextSelectedBg", {0.65f, 0.65f, 0.80f, 0.35f}},
    {ImGuiCol_DragDropTarget, "DragDropTarget", {1.00f, 1.00f, 0.00f, 0.90f}},
    {ImGuiCol_NavHighlight, "NavHighlight", {0.65f, 0.65f, 0.80f, 1.00f}},
    {ImGuiCol_NavWindowingHighlight, "NavWindowingHighlight", {1.00f, 1.00f, 1.00f, 0.70f}},
    {ImGuiCol_NavWindowingDimBg, "NavWindowingDimBg", {0.80f, 0.80f, 0.80f, 0.20f}},
    {ImGuiCol_ModalWindowDimBg, "ModalWindowDimBg", {0.80f, 0.80f, 0.80f, 0.35f}},
};

// Exact equality with no tolerance: a slot must hold the very float the palette gives it.
bool same_colour(const ImVec4& a, const ImVec4& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

class ThemeTest : public testing::Test {
protected:
    void SetUp() override { context_ = ImGui::CreateContext(); }
    void TearDown() override { ImGui::DestroyContext(context_); }
    ImGuiContext* context_ = nullptr;
};

TEST_F(ThemeTest, EverySlotHoldsItsColour) {
    // One row per slot of the library: a slot added to the library and missing from the table
    // fails here before any colour is compared.
    ASSERT_EQ(std::size(THEME_SLOTS), static_cast<size_t>(ImGuiCol_COUNT));
    apply_palette(theme_palette());
    const ImGuiStyle& style = ImGui::GetStyle();
    for (const SlotColour& expected : THEME_SLOTS) {
        const ImVec4& colour = style.Colors[expected.slot];
        EXPECT_TRUE(same_colour(colour, expected.colour))
            << expected.name << " is " << colour.x << ", " << colour.y << ", " << colour.z << ", " << colour.w;
    }
}

TEST_F(ThemeTest, AlternativeButtonColoursStayInThePalette) {
    const ThemePalette palette = theme_palette();
    // Entry 24 is the Button colour of the table and entry 26 the PlotHistogram colour, while
    // entry 25 is the colour of no slot in the table and must stay in the palette all the same.
    EXPECT_TRUE(same_colour(palette[24], ImVec4(0.65f, 0.65f, 0.80f, 0.40f)));
    EXPECT_TRUE(same_colour(palette[25], ImVec4(0.90f, 0.70f, 0.20f, 1.00f)));
    EXPECT_TRUE(same_colour(palette[26], ImVec4(0.90f, 0.70f, 0.00f, 1.00f)));
}

TEST_F(ThemeTest, SeparatorAndTabsRepeatTheirSlots) {
    // Every entry a colour of its own, so that each slot shows which entry it took.
    ThemePalette palette{};
    // Entry i has red i/64, so red times 64 in a failure message gives back the entry number:
    // entry 27 has red 0.421875.
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = ImVec4(i / 64.0f, 0.5f, 0.25f, 1.0f);
    apply_palette(palette);
    // In the table, Separator has the colour of Border, TabUnfocused that of FrameBg and
    // TabUnfocusedActive that of TitleBgActive, and the three tab slots the colours of the three
    // header slots.
    const struct {
        ImGuiCol slot;
        const char* name;
        size_t entry;
    } cases[] = {
        {ImGuiCol_Separator, "Separator", 5},        {ImGuiCol_Tab, "Tab", 27},
        {ImGuiCol_TabHovered, "TabHovered", 28},     {ImGuiCol_TabActive, "TabActive", 29},
        {ImGuiCol_TabUnfocused, "TabUnfocused", 7}, {ImGuiCol_TabUnfocusedActive, "TabUnfocusedActive", 11},
    };
    const ImVec4* colors = ImGui::GetStyle().Colors;
    for (const auto& c : cases) {
        EXPECT_TRUE(same_colour(colors[c.slot], palette[c.entry])) << c.name << " is " << colors[c.slot].x * 64.0f;
    }
}

TEST_F(ThemeTest, AGivenStyleLeavesTheCurrentOneUntouched) {
    // A copy of the current style from before; own starts from the library's default style.
    const ImGuiStyle before = ImGui::GetStyle();
    ImGuiStyle own;
    apply_palette(theme_palette(), &own);
    const ImGuiStyle& current = ImGui::GetStyle();
    for (int slot = 0; slot < ImGuiCol_COUNT; ++slot) {
        EXPECT_TRUE(same_colour(current.Colors[slot], before.Colors[slot])) << "slot " << slot;
    }
    // The given style does receive the theme, shown by its window background.
    EXPECT_TRUE(same_colour(own.Colors[ImGuiCol_WindowBg], ImVec4(0.06f, 0.06f, 0.06f, 0.94f)));
}

TEST_F(ThemeTest, OnlyColoursChange) {
    apply_palette(theme_palette());
    // The library's own sizes, which the layout is measured in.
    const ImGuiStyle& style = ImGui::GetStyle();
    // Had the theme changed the layout sizes too, the layout measured in these would move with it.
    EXPECT_EQ(style.ItemInnerSpacing.y, 4.0f);
    EXPECT_EQ(style.FramePadding.y, 3.0f);
    EXPECT_EQ(style.WindowRounding, 0.0f);
}

}  // namespace
