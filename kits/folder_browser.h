// A folder picker drawn with Dear ImGui as a modal window: it lists the
// folders of its current folder with the parent entry and the starting
// points of the system (drives), lets the user highlight a folder, enter it
// (or the parent entry) with a double click, and confirm or cancel. Names
// are drawn as UTF-8 whatever the narrow code page holds.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Pick a folder. Without it the browser picks a file whose extension equals
// the type filter in force.
constexpr int FOLDER_BROWSER_SELECT_DIRECTORY = 1;

class FolderBrowser {
public:
    // navigation: the user may leave the current folder (parent entry, drives).
    FolderBrowser(int flags, bool navigation);

    void set_title(const std::string& title);
    void set_current_folder(const std::filesystem::path& folder, bool navigation);
    // The first filter is the one in force.
    void set_type_filters(const std::vector<std::string>& filters);
    void set_window_size(int width, int height);
    // Says why a folder cannot be taken, or nothing for one that can: a
    // refused folder's reason shows in the browser, which stays open.
    using FolderCheck = std::function<std::string(const std::filesystem::path&)>;
    void set_folder_check(FolderCheck check);

    // Clears any earlier highlight and confirmation; shown from the next display.
    void open();
    // Draws the browser while it is open and takes the user's choice.
    void display(bool navigation);
    // True from the confirmation until the browser is opened again.
    bool has_selected() const;
    // The highlighted entry, or the current folder when none is highlighted:
    // the folder as it was set, also when it does not exist, until the user
    // goes to another folder.
    std::filesystem::path selected() const;

private:
    struct Entry {
        std::filesystem::path path;
        std::string label;
        bool is_folder;
    };

    int flags_;
    bool navigation_;
    std::string title_;
    std::filesystem::path current_folder_;
    // The folder as set, when the user has not left it; the browser lists
    // its nearest existing folder.
    std::filesystem::path set_folder_;
    std::vector<std::string> type_filters_;
    FolderCheck folder_check_;
    int width_ = 0;
    int height_ = 0;
    bool open_requested_ = false;
    bool is_open_ = false;
    bool confirmed_ = false;
    std::vector<Entry> entries_;
    int highlighted_ = -1;
    std::string status_;

    bool select_directory() const;
    bool lists_file(const std::filesystem::path& file) const;
    void enter_folder(const std::filesystem::path& folder);
    void read_entries();
    void draw_roots();
    void draw_entries(float list_height);
    void draw_buttons();
    void confirm();
    void close();
};
