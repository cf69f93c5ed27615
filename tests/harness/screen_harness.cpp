/*
 * Creates a Dear ImGui context for each harness and runs the program's draw_main_window inside it.
 * After each frame it copies the items that the wrapped widget calls recorded into items_, and
 * every label query searches only that last frame. The colour and texture queries read the draw
 * data that ImGui::Render left behind. Input is simulated by setting the IO mouse, keys and
 * characters and then running frames, so ImGui sees a press and its release in separate frames.
 * Clicks aim at rectangles from the last frame, so a test must run at least one frame before it
 * clicks. When a target is missing, the harness reports a gtest failure and returns rather than
 * crashing.
 */
#include "screen_harness.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "fonts.h"
#include "program_release.h"
#include "screen_recorder.h"
#include "startup.h"
#include "theme.h"

namespace {

// Larger than the program's window at content scale 2.
constexpr float DISPLAY_SIZE = 1600.0f;

// "C:\Audio\" matches the label "C:\Audio\###destination" by its visible part. Passing the full
// label tells apart items whose visible parts are equal.
bool label_matches(const ScreenItem& item, const std::string& label) {
    return item.label == label || visible_label(item.label) == label;
}

// click() only considers these kinds, so a text, progress bar or image is never chosen even when
// its label matches.
bool is_clickable(ItemKind kind) {
    return kind == ItemKind::Button || kind == ItemKind::Selectable || kind == ItemKind::InputText ||
           kind == ItemKind::Combo;
}

// FindWindowByName returns null until a frame has made the window. The position and size queries
// turn that into zero vectors.
const ImGuiWindow* main_window() {
    const std::string name = std::string("VornelWin v") + APP_VERSION;
    return ImGui::FindWindowByName(name.c_str());
}

}  // namespace

// When there is no "##", find returns npos and substr keeps the whole label. For "###destination"
// the first "##" begins at the first of the three hashes, so all three are dropped.
std::string visible_label(const std::string& label) {
    return label.substr(0, label.find("##"));
}

// The context is created before anything else so that GetIO, the font loader and the palette act
// on it. The ini and log files are switched off so tests write nothing to disk.
ScreenHarness::ScreenHarness(float content_scale) : context_(ImGui::CreateContext()) {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(DISPLAY_SIZE, DISPLAY_SIZE);
    set_layout_scales(content_scale, content_scale);
    load_fonts(VORNEL_RUN_DIR "/font.TTF", font_size_for_scale(content_scale));
    apply_palette(theme_palette());
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    // NewFrame requires a built font atlas. The pixels themselves go unused because no renderer
    // uploads them.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
}

// The fonts live in the atlas that this context owns, so the pointers kept in main_values are
// cleared along with it.
ScreenHarness::~ScreenHarness() {
    ImGui::DestroyContext(context_);
    main_values.main_font = nullptr;
    main_values.password_font = nullptr;
}

// The shared recorder is cleared before NewFrame, so items_ holds only this frame's widgets. The
// copy is made after Render and stays valid when the next frame clears the recorder. The fixed
// delta time makes time-dependent behaviour repeat from run to run.
void ScreenHarness::run_frame() {
    recorded_items().clear();
    ImGui::GetIO().DeltaTime = FRAME_DELTA_TIME;
    ImGui::NewFrame();
    window_size_ = draw_main_window();
    ImGui::Render();
    items_ = recorded_items();
}

void ScreenHarness::run_frames(int count) {
    for (int i = 0; i < count; ++i) run_frame();
}

const ScreenItem* ScreenHarness::find(ItemKind kind, const std::string& label) const {
    for (const ScreenItem& item : items_) {
        if (item.kind == kind && label_matches(item, label)) return &item;
    }
    return nullptr;
}

// The static empty item keeps the returned reference valid after a failure. ADD_FAILURE has
// already marked the test failed, and it goes on running.
const ScreenItem& ScreenHarness::item(ItemKind kind, const std::string& label) const {
    static const ScreenItem NONE{};
    const ScreenItem* found = find(kind, label);
    if (found) return *found;
    ADD_FAILURE() << "the last frame drew no \"" << label << "\"";
    return NONE;
}

std::vector<std::string> ScreenHarness::texts() const {
    std::vector<std::string> lines;
    for (const ScreenItem& item : items_) {
        if (item.kind == ItemKind::Text) lines.push_back(item.text);
    }
    return lines;
}

// Unlike texts(), this also counts labelled texts. It compares whole strings, not substrings.
bool ScreenHarness::shows_text(const std::string& text) const {
    for (const ScreenItem& item : items_) {
        if ((item.kind == ItemKind::Text || item.kind == ItemKind::LabelText) && item.text == text) return true;
    }
    return false;
}

bool ScreenHarness::has_button(const std::string& label) const {
    return find(ItemKind::Button, label) != nullptr;
}

// Compares packed colours exactly across every draw list of the last Render. GetDrawData is null
// before any frame has been rendered.
bool ScreenHarness::draws_colour(ImU32 colour) const {
    const ImDrawData* data = ImGui::GetDrawData();
    if (!data) return false;
    for (int list = 0; list < data->CmdListsCount; ++list) {
        for (const ImDrawVert& vertex : data->CmdLists[list]->VtxBuffer) {
            if (vertex.col == colour) return true;
        }
    }
    return false;
}

// Commands with no elements draw nothing, so they do not count.
bool ScreenHarness::draws_texture(ImTextureID texture) const {
    const ImDrawData* data = ImGui::GetDrawData();
    if (!data) return false;
    for (int list = 0; list < data->CmdListsCount; ++list) {
        for (const ImDrawCmd& command : data->CmdLists[list]->CmdBuffer) {
            if (command.TextureId == texture && command.ElemCount > 0) return true;
        }
    }
    return false;
}

ImVec2 ScreenHarness::gui_window_pos() const {
    const ImGuiWindow* window = main_window();
    return window ? window->Pos : ImVec2(0.0f, 0.0f);
}

ImVec2 ScreenHarness::gui_window_size() const {
    const ImGuiWindow* window = main_window();
    return window ? window->Size : ImVec2(0.0f, 0.0f);
}

// The first clickable match in drawing order wins. For duplicate labels, click_item takes an item
// chosen by the caller.
void ScreenHarness::click(const std::string& label) {
    const ScreenItem* target = nullptr;
    for (const ScreenItem& item : items_) {
        if (is_clickable(item.kind) && label_matches(item, label)) {
            target = &item;
            break;
        }
    }
    if (!target) {
        ADD_FAILURE() << "nothing to click labelled \"" << label << "\" in the last frame";
        return;
    }
    click_item(*target);
}

void ScreenHarness::click_item(const ScreenItem& item) {
    ImGuiIO& io = ImGui::GetIO();
    // Taken before the frames, which replace the items.
    io.MousePos = ImVec2((item.min.x + item.max.x) * 0.5f, (item.min.y + item.max.y) * 0.5f);
    io.MouseDown[0] = true;
    // The button takes the press in this frame and reports the click on release in the next one,
    // which is why that second frame's item has result true.
    run_frame();
    io.MouseDown[0] = false;
    run_frame();
}

void ScreenHarness::hover(const ScreenItem& item) {
    ImGui::GetIO().MousePos = ImVec2(item.min.x + 1.0f, (item.min.y + item.max.y) * 0.5f);
    // A new tooltip window takes its size in its first frame.
    run_frames(2);
}

void ScreenHarness::choose_in_combo(const std::string& combo_label, const std::string& entry) {
    click(combo_label);
    // The list opens at the release and takes its place in the next frame.
    run_frame();
    // The entry is looked up among the items of the frame in which the list first took its place.
    click(entry);
}

void ScreenHarness::scroll_open_list_to_end() {
    ImGuiContext& context = *ImGui::GetCurrentContext();
    // An empty popup stack, or a popup whose window does not exist yet, means there is no list to
    // scroll.
    if (context.OpenPopupStack.empty() || !context.OpenPopupStack.back().Window) {
        ADD_FAILURE() << "no open list in the last frame";
        return;
    }
    ImGuiWindow* list = context.OpenPopupStack.back().Window;
    // ScrollMax comes from the last frame, so this is the list's end as last laid out.
    ImGui::SetScrollY(list, list->ScrollMax.y);
    // The next frame scrolls; the one after draws the entries in view.
    run_frames(2);
}

void ScreenHarness::type_into(const std::string& field_label, const std::string& text) {
    // The click makes the field active, so the typed characters go to it.
    click(field_label);
    type(text);
}

void ScreenHarness::type(const std::string& text) {
    // The queued characters are taken by the active field in the next frame, and that frame
    // records the field with its new content.
    ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
    run_frame();
}

void ScreenHarness::press_ctrl_and(ImGuiKey key) {
    ImGuiIO& io = ImGui::GetIO();
    // No platform back end maps the keys here: the library's own key numbers stand in.
    io.KeyMap[key] = key;
    // Ctrl and the key are held for one frame and released in the next, as with a click.
    io.KeyCtrl = true;
    io.KeysDown[key] = true;
    run_frame();
    io.KeyCtrl = false;
    io.KeysDown[key] = false;
    run_frame();
}
