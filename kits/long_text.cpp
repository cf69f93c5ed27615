/*
 * Draws text that should fit on screen, either wrapped in place or, when that does not fit, on one
 * clipped line with the whole text in a tooltip.
 */
#include "long_text.h"

#include <imgui.h>

namespace {

void draw_wrapped(const char* begin, const char* end, float wrap_at) {
    ImGui::PushTextWrapPos(wrap_at);
    ImGui::TextUnformatted(begin, end);
    ImGui::PopTextWrapPos();
}

}  // namespace

void draw_long_text(const std::string& text, float height_below) {
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    const ImVec2 room = ImGui::GetContentRegionAvail();
    const bool one_line = ImGui::CalcTextSize(begin, end).x <= room.x;
    const float wrapped_height = ImGui::CalcTextSize(begin, end, false, room.x).y;
    // The text is wrapped in place when it fits on one line, or when, wrapped, it leaves
    // height_below free.
    if (one_line || wrapped_height + height_below <= room.y) {
        // A wrap position of zero wraps at the window's right edge.
        draw_wrapped(begin, end, 0.0f);
        return;
    }
    ImGui::TextUnformatted(begin, end);
    if (!ImGui::IsItemHovered()) return;
    // As wide as the window: the tooltip fits wherever the window does.
    const float wrap_at = ImGui::GetWindowContentRegionMax().x;
    ImGui::BeginTooltip();
    draw_wrapped(begin, end, wrap_at);
    ImGui::EndTooltip();
}
