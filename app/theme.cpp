#include "theme.h"

namespace {

// Entry of the palette for each slot that takes one directly, in slot order.
struct SlotEntry {
    ImGuiCol slot;
    size_t entry;
};

constexpr SlotEntry DIRECT_SLOTS[] = {
    {ImGuiCol_Text, 0},
    {ImGuiCol_TextDisabled, 1},
    {ImGuiCol_WindowBg, 2},
    {ImGuiCol_ChildBg, 3},
    {ImGuiCol_PopupBg, 4},
    {ImGuiCol_Border, 5},
    {ImGuiCol_BorderShadow, 6},
    {ImGuiCol_FrameBg, 7},
    {ImGuiCol_FrameBgHovered, 8},
    {ImGuiCol_FrameBgActive, 9},
    {ImGuiCol_TitleBg, 10},
    {ImGuiCol_TitleBgActive, 11},
    {ImGuiCol_TitleBgCollapsed, 12},
    {ImGuiCol_MenuBarBg, 13},
    {ImGuiCol_ScrollbarBg, 14},
    {ImGuiCol_ScrollbarGrab, 15},
    {ImGuiCol_ScrollbarGrabHovered, 16},
    {ImGuiCol_ScrollbarGrabActive, 17},
    {ImGuiCol_CheckMark, 18},
    {ImGuiCol_SliderGrab, 19},
    {ImGuiCol_SliderGrabActive, 20},
    {ImGuiCol_Button, 21},
    {ImGuiCol_ButtonHovered, 22},
    {ImGuiCol_ButtonActive, 23},
    {ImGuiCol_Header, 27},
    {ImGuiCol_HeaderHovered, 28},
    {ImGuiCol_HeaderActive, 29},
    {ImGuiCol_SeparatorHovered, 30},
    {ImGuiCol_SeparatorActive, 31},
    {ImGuiCol_ResizeGrip, 32},
    {ImGuiCol_ResizeGripHovered, 33},
    {ImGuiCol_ResizeGripActive, 34},
    {ImGuiCol_PlotLines, 35},
    {ImGuiCol_PlotLinesHovered, 36},
    {ImGuiCol_PlotHistogram, 37},
    {ImGuiCol_PlotHistogramHovered, 38},
    {ImGuiCol_TextSelectedBg, 39},
    {ImGuiCol_DragDropTarget, 40},
    {ImGuiCol_NavHighlight, 41},
    {ImGuiCol_NavWindowingHighlight, 42},
    {ImGuiCol_NavWindowingDimBg, 43},
    {ImGuiCol_ModalWindowDimBg, 44},
};

// Slots that repeat a slot written before. The table slots are newer than the
// theme; they follow the nearest colours of the same look.
struct SlotCopy {
    ImGuiCol slot;
    ImGuiCol from;
};

constexpr SlotCopy COPIED_SLOTS[] = {
    {ImGuiCol_Separator, ImGuiCol_Border},
    {ImGuiCol_Tab, ImGuiCol_Header},
    {ImGuiCol_TabHovered, ImGuiCol_HeaderHovered},
    {ImGuiCol_TabActive, ImGuiCol_HeaderActive},
    {ImGuiCol_TabUnfocused, ImGuiCol_FrameBg},
    {ImGuiCol_TabUnfocusedActive, ImGuiCol_TitleBgActive},
    {ImGuiCol_TableHeaderBg, ImGuiCol_TitleBgActive},
    {ImGuiCol_TableBorderStrong, ImGuiCol_Border},
    {ImGuiCol_TableBorderLight, ImGuiCol_MenuBarBg},
    {ImGuiCol_TableRowBg, ImGuiCol_ChildBg},
    {ImGuiCol_TableRowBgAlt, ImGuiCol_NavWindowingDimBg},
};

}  // namespace

ThemePalette theme_palette() {
    return ThemePalette{{
        {1.00f, 1.00f, 1.00f, 1.00f},
        {0.50f, 0.50f, 0.50f, 1.00f},
        {0.06f, 0.06f, 0.06f, 0.94f},
        {0.00f, 0.00f, 0.00f, 0.00f},
        {0.08f, 0.08f, 0.08f, 0.94f},
        {0.43f, 0.43f, 0.50f, 0.50f},
        {0.00f, 0.00f, 0.00f, 0.00f},
        {0.43f, 0.43f, 0.53f, 0.54f},
        {0.65f, 0.65f, 0.80f, 0.40f},
        {0.65f, 0.65f, 0.80f, 0.67f},
        {0.04f, 0.04f, 0.04f, 1.00f},
        {0.43f, 0.43f, 0.53f, 1.00f},
        {0.00f, 0.00f, 0.00f, 0.51f},
        {0.14f, 0.14f, 0.14f, 1.00f},
        {0.02f, 0.02f, 0.02f, 0.53f},
        {0.31f, 0.31f, 0.31f, 1.00f},
        {0.41f, 0.41f, 0.41f, 1.00f},
        {0.51f, 0.51f, 0.51f, 1.00f},
        {0.65f, 0.65f, 0.80f, 1.00f},
        {0.65f, 0.65f, 0.72f, 1.00f},
        {0.65f, 0.65f, 0.80f, 1.00f},
        {0.65f, 0.65f, 0.80f, 0.40f},
        {0.65f, 0.65f, 0.80f, 1.00f},
        {0.65f, 0.65f, 0.80f, 1.00f},
        {0.65f, 0.65f, 0.80f, 0.40f},
        {0.90f, 0.70f, 0.20f, 1.00f},
        {0.90f, 0.70f, 0.00f, 1.00f},
        {0.65f, 0.65f, 0.80f, 0.31f},
        {0.65f, 0.65f, 0.80f, 0.80f},
        {0.65f, 0.65f, 0.80f, 1.00f},
        {0.33f, 0.33f, 0.40f, 0.78f},
        {0.33f, 0.33f, 0.40f, 1.00f},
        {0.65f, 0.65f, 0.80f, 0.25f},
        {0.65f, 0.65f, 0.80f, 0.67f},
        {0.65f, 0.65f, 0.80f, 0.95f},
        {0.61f, 0.61f, 0.61f, 1.00f},
        {1.00f, 0.43f, 0.35f, 1.00f},
        {0.90f, 0.70f, 0.00f, 1.00f},
        {1.00f, 0.60f, 0.00f, 1.00f},
        {0.65f, 0.65f, 0.80f, 0.35f},
        {1.00f, 1.00f, 0.00f, 0.90f},
        {0.65f, 0.65f, 0.80f, 1.00f},
        {1.00f, 1.00f, 1.00f, 0.70f},
        {0.80f, 0.80f, 0.80f, 0.20f},
        {0.80f, 0.80f, 0.80f, 0.35f},
    }};
}

void apply_palette(const ThemePalette& palette, ImGuiStyle* style) {
    ImVec4* colors = (style ? style : &ImGui::GetStyle())->Colors;
    for (const SlotEntry& direct : DIRECT_SLOTS) colors[direct.slot] = palette[direct.entry];
    for (const SlotCopy& copy : COPIED_SLOTS) colors[copy.slot] = colors[copy.from];
}
