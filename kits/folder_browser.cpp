/*
 * Keeps a modal folder or file picker's state between frames: the owner calls open, then display
 * every frame, and reads has_selected and selected once the user confirms. display draws the
 * current folder's listing, which enter_folder rebuilds through read_entries; the browser lists
 * the nearest existing folder at or above the one requested, while remembering the requested one
 * for selected. The confirm and close steps run inside the popup, because closing the popup is
 * only valid there.
 */
#include "folder_browser.h"

#include <algorithm>
#include <utility>

#include <imgui.h>

#include "platform.h"

namespace fs = std::filesystem;

namespace {

const char* const PARENT_ENTRY = "..";

// Without its trailing separator, so that its parent is the folder above.
fs::path without_trailing_separator(fs::path path) {
    // Normalising keeps a trailing separator as an empty last element: "C:/Kits/" has no filename,
    // so its parent "C:/Kits" is taken, while a root such as "C:/" stays as it is.
    path = path.lexically_normal();
    if (!path.has_filename() && path != path.root_path()) path = path.parent_path();
    return path;
}

// The nearest folder at or above path that exists, so that a browser opened
// at a folder not made yet still shows where it would be.
fs::path nearest_existing_folder(fs::path path) {
    // Errors are ignored: a folder that cannot be examined counts as missing, and the walk goes on
    // upward.
    std::error_code error;
    path = without_trailing_separator(path);
    while (!path.empty()) {
        if (fs::is_directory(path, error)) return path;
        if (path == path.root_path()) break;
        fs::path parent = path.parent_path();
        if (parent == path) break;
        path = parent;
    }
    // Reached only when nothing at or above exists. A relative path that runs out to empty falls
    // back to the root of the working folder.
    return path.has_root_path() ? path.root_path() : fs::current_path(error).root_path();
}

}  // namespace

FolderBrowser::FolderBrowser(int flags, bool navigation) : flags_(flags), navigation_(navigation) {}

void FolderBrowser::set_title(const std::string& title) { title_ = title; }

void FolderBrowser::set_current_folder(const fs::path& folder, bool navigation) {
    navigation_ = navigation;
    enter_folder(folder);
    // Set after enter_folder, which clears it.
    set_folder_ = folder;
}

void FolderBrowser::set_type_filters(const std::vector<std::string>& filters) {
    type_filters_ = filters;
    // Only an open browser relists; a closed one reads its entries when a folder is entered.
    if (is_open_) read_entries();
}

void FolderBrowser::set_folder_check(FolderCheck check) { folder_check_ = std::move(check); }

void FolderBrowser::set_window_size(int width, int height) {
    width_ = width;
    height_ = height;
}

void FolderBrowser::open() {
    open_requested_ = true;
    confirmed_ = false;
    highlighted_ = -1;
    status_.clear();
}

bool FolderBrowser::has_selected() const { return confirmed_; }

fs::path FolderBrowser::selected() const {
    // With nothing highlighted, a requested "D:/Kits/New" that does not exist is answered as it
    // was set, though "D:/Kits" is listed.
    if (highlighted_ < 0) return set_folder_.empty() ? current_folder_ : set_folder_;
    return entries_[static_cast<size_t>(highlighted_)].path;
}

bool FolderBrowser::select_directory() const {
    return (flags_ & FOLDER_BROWSER_SELECT_DIRECTORY) != 0;
}

bool FolderBrowser::lists_file(const fs::path& file) const {
    if (select_directory() || type_filters_.empty()) return false;
    // Only the first filter counts, compared exactly with the extension, dot included: ".wav" does
    // not match "x.WAV".
    return file.extension() == type_filters_.front();
}

void FolderBrowser::enter_folder(const fs::path& folder) {
    set_folder_.clear();
    current_folder_ = nearest_existing_folder(folder);
    read_entries();
}

void FolderBrowser::read_entries() {
    entries_.clear();
    highlighted_ = -1;
    status_.clear();
    std::error_code error;
    fs::directory_iterator listing(current_folder_, error);
    for (; !error && listing != fs::directory_iterator(); listing.increment(error)) {
        std::error_code kind_error;
        // An entry whose kind cannot be read counts as a file and so shows only if its extension
        // matches.
        bool is_folder = listing->is_directory(kind_error);
        if (!is_folder && !lists_file(listing->path())) continue;
        std::string name = path_to_utf8(listing->path().filename());
        entries_.push_back({listing->path(), (is_folder ? "[D] " : "[F] ") + name, is_folder});
    }
    // The listing stops at the first error; the entries read until then stay listed.
    if (error) status_ = "Cannot list this folder: " + narrow_to_utf8(error.message());
    std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
        // Folders come before files. Within one kind the labels share their prefix, so the names
        // decide, by byte order.
        if (a.is_folder != b.is_folder) return a.is_folder;
        return a.label < b.label;
    });
}

void FolderBrowser::confirm() {
    // A non-empty reason keeps the browser open and shows below the list.
    status_ = folder_check_ ? folder_check_(selected()) : "";
    if (!status_.empty()) return;
    confirmed_ = true;
    close();
}

void FolderBrowser::close() {
    is_open_ = false;
    ImGui::CloseCurrentPopup();
}

void FolderBrowser::display(bool navigation) {
    navigation_ = navigation;
    // The "###" part fixes the popup's identity, so a changed title still finds the same popup.
    const std::string popup_id = title_ + "###folder_browser";
    if (open_requested_) {
        open_requested_ = false;
        is_open_ = true;
        ImGui::OpenPopup(popup_id.c_str());
    }
    if (!is_open_) return;
    ImGui::SetNextWindowSize(ImVec2(static_cast<float>(width_), static_cast<float>(height_)));
    if (!ImGui::BeginPopupModal(popup_id.c_str(), nullptr, ImGuiWindowFlags_NoResize)) {
        is_open_ = false;
        return;
    }
    ImGui::TextUnformatted(path_to_utf8(current_folder_).c_str());
    if (navigation_) draw_roots();
    // Room is kept for the buttons row, plus a row for the status line when there is one.
    const float buttons_height = ImGui::GetFrameHeightWithSpacing() * (status_.empty() ? 1.0f : 2.0f);
    draw_entries(std::max(ImGui::GetContentRegionAvail().y - buttons_height, ImGui::GetFrameHeight()));
    if (!status_.empty()) ImGui::TextUnformatted(status_.c_str());
    draw_buttons();
    ImGui::EndPopup();
}

void FolderBrowser::draw_roots() {
    const std::vector<std::string> roots = root_folders();
    for (size_t i = 0; i < roots.size(); ++i) {
        if (i > 0) ImGui::SameLine();
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Button(narrow_to_utf8(roots[i]).c_str())) enter_folder(narrow_to_path(roots[i]));
        ImGui::PopID();
    }
}

void FolderBrowser::draw_entries(float list_height) {
    ImGui::BeginChild("##entries", ImVec2(0.0f, list_height), true);
    fs::path next_folder;
    // Entered with a double click, as every folder is.
    if (navigation_ && current_folder_ != current_folder_.root_path() &&
        ImGui::Selectable(PARENT_ENTRY, false, ImGuiSelectableFlags_AllowDoubleClick) &&
        ImGui::IsMouseDoubleClicked(0)) {
        next_folder = current_folder_.parent_path();
    }
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Entry& entry = entries_[i];
        // With the index pushed, the "###entry" suffix makes each row's identity independent of
        // its label.
        const std::string label = entry.label + "###entry";
        ImGui::PushID(static_cast<int>(i));
        bool highlighted = highlighted_ == static_cast<int>(i);
        if (ImGui::Selectable(label.c_str(), highlighted, ImGuiSelectableFlags_AllowDoubleClick)) {
            highlighted_ = static_cast<int>(i);
            if (entry.is_folder && ImGui::IsMouseDoubleClicked(0)) next_folder = entry.path;
        }
        ImGui::PopID();
    }
    ImGui::EndChild();
    // Entering is deferred until after the loop, because enter_folder rebuilds the entries_ being
    // drawn.
    if (!next_folder.empty()) enter_folder(next_folder);
}

void FolderBrowser::draw_buttons() {
    // With nothing highlighted, only a folder picker may confirm, and it takes the current folder.
    // A highlighted entry must be of the kind being picked.
    bool can_confirm = highlighted_ < 0 ? select_directory()
                                        : entries_[static_cast<size_t>(highlighted_)].is_folder == select_directory();
    if (ImGui::Button("Select") && can_confirm) confirm();
    ImGui::SameLine();
    if (ImGui::Button("Cancel")) close();
}
