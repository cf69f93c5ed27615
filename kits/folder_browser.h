// A folder picker drawn with Dear ImGui: it lists the folders of a current
// folder with the parent entry and the drives, lets the user highlight one
// and confirm or cancel, and reports the confirmed folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

constexpr int FOLDER_BROWSER_SELECT_DIRECTORY = 1;

class FolderBrowser {
public:
    FolderBrowser(int flags, bool navigation);

    void set_title(const std::string& title);
    void set_current_folder(const std::filesystem::path& folder, bool navigation);
    void set_type_filters(const std::vector<std::string>& filters);
    void set_window_size(int width, int height);

    // Clears any earlier selection and confirmation; shown from the next display.
    void open();
    // Draws the browser while it is open and takes the user's choice.
    void display(bool navigation);
    bool has_selected() const;
    // The highlighted folder, or the current folder when none is highlighted.
    std::filesystem::path selected() const;

private:
    int flags_;
    bool navigation_;
    std::string title_;
    std::filesystem::path current_folder_;
    std::vector<std::string> type_filters_;
    int width_ = 0;
    int height_ = 0;
    bool open_requested_ = false;
    bool confirmed_ = false;
};
