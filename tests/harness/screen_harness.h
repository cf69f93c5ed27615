// Runs the program's real frame body in a Dear ImGui context with a built
// font atlas and no renderer. Every ImGui widget call of the program's
// libraries is recorded (linked with --wrap), so a test can ask what a frame
// showed and click, choose or type by a widget's label.
#pragma once

#include <string>
#include <vector>

#include <imgui.h>

#include "frame.h"
#include "normal_screens.h"

enum class ItemKind { Text, LabelText, Button, InputText, Combo, Selectable, ProgressBar, Image };

struct ScreenItem {
    ItemKind kind;
    // The label as passed, hidden ID included; empty for texts and images.
    std::string label;
    // What the item shows besides its label: a text line, the value of a
    // labelled text, the content of an input field, the preview of a combo,
    // the overlay of a progress bar.
    std::string text;
    ImVec2 min;
    ImVec2 max;
    ImFont* font;
    // Clicked, edited, or open for a combo.
    bool result;
    // Progress bar fraction.
    float fraction;
    // A selectable drawn as the chosen one.
    bool selected = false;
};

// The part of a label that is drawn: everything before "##".
std::string visible_label(const std::string& label);

// One screen per test: creates the context at a content scale (fonts from
// the build's font.TTF through the program's own loader, the theme, the
// layout scales) and destroys it again.
class ScreenHarness {
public:
    explicit ScreenHarness(float content_scale = 1.0f);
    ~ScreenHarness();
    ScreenHarness(const ScreenHarness&) = delete;
    ScreenHarness& operator=(const ScreenHarness&) = delete;

    void run_frames(int count = 1);

    // Items of the last frame, in drawing order.
    const std::vector<ScreenItem>& items() const { return items_; }
    // The first item of that kind whose visible or full label is label.
    const ScreenItem* find(ItemKind kind, const std::string& label) const;
    // The same item for a test that needs it there: where there is none, the
    // test fails with a message and gets an empty item, instead of crashing.
    const ScreenItem& item(ItemKind kind, const std::string& label) const;
    // The text lines of the last frame (labelled texts left out), in drawing order.
    std::vector<std::string> texts() const;
    // A text line or labelled text showing exactly text.
    bool shows_text(const std::string& text) const;
    bool has_button(const std::string& label) const;
    // Any vertex of the last frame drawn in this colour.
    bool draws_colour(ImU32 colour) const;
    // Anything of the last frame drawn with this texture.
    bool draws_texture(ImTextureID texture) const;

    // Size that the last frame asked of the operating system's window.
    OsWindowSize window_size() const { return window_size_; }
    // Position and size of the GUI window after the last frame.
    ImVec2 gui_window_pos() const;
    ImVec2 gui_window_size() const;

    // Moves the mouse to the centre of the item with that label (button,
    // selectable, input field or combo) as the last frame drew it, presses
    // in one frame and releases in the next.
    void click(const std::string& label);
    // The same for an item found by other means, e.g. one of several
    // entries with the same label.
    void click_item(const ScreenItem& item);
    // Moves the mouse onto the item's left end, which stays in view where
    // the window cuts the item, and runs the frames that show its tooltip.
    void hover(const ScreenItem& item);
    // Opens the combo and clicks one of its entries.
    void choose_in_combo(const std::string& combo_label, const std::string& entry);
    // Clicks the input field and types text into it.
    void type_into(const std::string& field_label, const std::string& text);
    // Types text into the active field.
    void type(const std::string& text);
    // Presses and releases Ctrl with a key, e.g. ImGuiKey_A to select all.
    void press_ctrl_and(ImGuiKey key);
    // Scrolls the open combo list to its end, as the mouse wheel would, and
    // runs the frames that take it there.
    void scroll_open_list_to_end();

private:
    void run_frame();

    ImGuiContext* context_;
    std::vector<ScreenItem> items_;
    OsWindowSize window_size_{0, 0};
};
