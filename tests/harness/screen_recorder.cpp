// Wrappers around the ImGui widget calls, put in place by the linker's
// --wrap option (see CMakeLists.txt): each records the item, then calls the
// library's own function.
#include "screen_recorder.h"

#include <cstdarg>
#include <cstdio>

#include <imgui_internal.h>

namespace {

// vsnprintf uses up its va_list, so a copy measures the length first. The original then formats
// into length + 1 bytes, and the terminator is popped. For example, "%d%%" with 25 measures 3,
// fills 4 bytes and gives "25%". A zero or negative (error) length gives an empty string.
std::string format_text(const char* format, va_list args) {
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length <= 0) return "";
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.pop_back();
    return text;
}

void record(ItemKind kind, const char* label, const std::string& text, bool result, float fraction = 0.0f,
            bool selected = false) {
    // LastItemData holds the item that was just submitted, so record must run after the library's
    // own call. The font is taken at that moment as well, which is how a pushed font shows up in
    // the record.
    const ImRect& rect = GImGui->LastItemData.Rect;
    recorded_items().push_back(
        {kind, label ? label : "", text, rect.Min, rect.Max, ImGui::GetFont(), result, fraction, selected});
}

}  // namespace

// A function-local static is created on first use. That lets every wrapper and the harness share
// it without depending on the order in which translation units initialise.
std::vector<ScreenItem>& recorded_items() {
    static std::vector<ScreenItem> items;
    return items;
}

extern "C" {

// With --wrap, references to these __real_ names resolve to the library's own functions. No
// definition is given here.
void __real__ZN5ImGui15TextUnformattedEPKcS1_(const char* text, const char* text_end);
bool __real__ZN5ImGui6ButtonEPKcRK6ImVec2(const char* label, const ImVec2& size);
bool __real__ZN5ImGui9InputTextEPKcPcmiPFiP26ImGuiInputTextCallbackDataEPv(
    const char* label, char* buffer, size_t size, ImGuiInputTextFlags flags, ImGuiInputTextCallback callback,
    void* user_data);
bool __real__ZN5ImGui10BeginComboEPKcS1_i(const char* label, const char* preview, ImGuiComboFlags flags);
bool __real__ZN5ImGui10SelectableEPKcbiRK6ImVec2(const char* label, bool selected, ImGuiSelectableFlags flags,
                                                 const ImVec2& size);
bool __real__ZN5ImGui10SelectableEPKcPbiRK6ImVec2(const char* label, bool* selected, ImGuiSelectableFlags flags,
                                                  const ImVec2& size);
void __real__ZN5ImGui11ProgressBarEfRK6ImVec2PKc(float fraction, const ImVec2& size, const char* overlay);
void __real__ZN5ImGui5ImageEPvRK6ImVec2S3_S3_RK6ImVec4S6_(ImTextureID texture, const ImVec2& size, const ImVec2& uv0,
                                                        const ImVec2& uv1, const ImVec4& tint, const ImVec4& border);

// Drawing goes through TextV, which is not wrapped, with a copy of the arguments. The untouched
// list is then formatted again for the record.
void __wrap__ZN5ImGui4TextEPKcz(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list draw;
    va_copy(draw, args);
    ImGui::TextV(format, draw);
    va_end(draw);
    record(ItemKind::Text, nullptr, format_text(format, args), false);
    va_end(args);
}

void __wrap__ZN5ImGui15TextUnformattedEPKcS1_(const char* text, const char* text_end) {
    __real__ZN5ImGui15TextUnformattedEPKcS1_(text, text_end);
    // A null text_end means the text runs up to its terminator.
    record(ItemKind::Text, nullptr, text_end ? std::string(text, text_end) : std::string(text), false);
}

void __wrap__ZN5ImGui9LabelTextEPKcS1_z(const char* label, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list draw;
    va_copy(draw, args);
    ImGui::LabelTextV(label, format, draw);
    va_end(draw);
    record(ItemKind::LabelText, label, format_text(format, args), false);
    va_end(args);
}

bool __wrap__ZN5ImGui6ButtonEPKcRK6ImVec2(const char* label, const ImVec2& size) {
    const bool clicked = __real__ZN5ImGui6ButtonEPKcRK6ImVec2(label, size);
    record(ItemKind::Button, label, "", clicked);
    return clicked;
}

bool __wrap__ZN5ImGui9InputTextEPKcPcmiPFiP26ImGuiInputTextCallbackDataEPv(
    const char* label, char* buffer, size_t size, ImGuiInputTextFlags flags, ImGuiInputTextCallback callback,
    void* user_data) {
    const bool edited = __real__ZN5ImGui9InputTextEPKcPcmiPFiP26ImGuiInputTextCallbackDataEPv(
        label, buffer, size, flags, callback, user_data);
    record(ItemKind::InputText, label, buffer, edited);
    return edited;
}

// The rectangle must be measured before the real call. The record is pushed after it, so the combo
// comes before any selectables drawn inside it.
bool __wrap__ZN5ImGui10BeginComboEPKcS1_i(const char* label, const char* preview, ImGuiComboFlags flags) {
    // Once open, the popup is the last item; the combo's own frame is where
    // the cursor stands now, as wide as the next item.
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + ImGui::CalcItemWidth(), min.y + ImGui::GetFrameHeight());
    ImFont* font = ImGui::GetFont();
    const bool open = __real__ZN5ImGui10BeginComboEPKcS1_i(label, preview, flags);
    // The combo's result is whether it is open, not whether it was clicked.
    recorded_items().push_back({ItemKind::Combo, label, preview ? preview : "", min, max, font, open, 0.0f});
    return open;
}

bool __wrap__ZN5ImGui10SelectableEPKcbiRK6ImVec2(const char* label, bool selected, ImGuiSelectableFlags flags,
                                                 const ImVec2& size) {
    const bool clicked = __real__ZN5ImGui10SelectableEPKcbiRK6ImVec2(label, selected, flags, size);
    // This overload gets the selected flag by value, so the flag it was drawn with is known before
    // the call.
    record(ItemKind::Selectable, label, "", clicked, 0.0f, selected);
    return clicked;
}

bool __wrap__ZN5ImGui10SelectableEPKcPbiRK6ImVec2(const char* label, bool* selected, ImGuiSelectableFlags flags,
                                                  const ImVec2& size) {
    // As drawn: a click toggles the flag only after the item is drawn.
    const bool drawn_selected = selected && *selected;
    const bool clicked = __real__ZN5ImGui10SelectableEPKcPbiRK6ImVec2(label, selected, flags, size);
    record(ItemKind::Selectable, label, "", clicked, 0.0f, drawn_selected);
    return clicked;
}

void __wrap__ZN5ImGui11ProgressBarEfRK6ImVec2PKc(float fraction, const ImVec2& size, const char* overlay) {
    __real__ZN5ImGui11ProgressBarEfRK6ImVec2PKc(fraction, size, overlay);
    // The fraction is recorded as passed, without clamping. A null overlay is stored as an empty
    // string.
    record(ItemKind::ProgressBar, nullptr, overlay ? overlay : "", false, fraction);
}

void __wrap__ZN5ImGui5ImageEPvRK6ImVec2S3_S3_RK6ImVec4S6_(ImTextureID texture, const ImVec2& size, const ImVec2& uv0,
                                                        const ImVec2& uv1, const ImVec4& tint, const ImVec4& border) {
    __real__ZN5ImGui5ImageEPvRK6ImVec2S3_S3_RK6ImVec4S6_(texture, size, uv0, uv1, tint, border);
    // The texture is not recorded here; draws_texture looks for it in the draw data instead.
    record(ItemKind::Image, nullptr, "", false);
}

}  // extern "C"
