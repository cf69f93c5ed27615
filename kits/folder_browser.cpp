#include "folder_browser.h"

FolderBrowser::FolderBrowser(int flags, bool navigation) : flags_(flags), navigation_(navigation) {}

void FolderBrowser::set_title(const std::string& title) { title_ = title; }

void FolderBrowser::set_current_folder(const std::filesystem::path& folder, bool navigation) {
    current_folder_ = folder;
    navigation_ = navigation;
}

void FolderBrowser::set_type_filters(const std::vector<std::string>& filters) { type_filters_ = filters; }

void FolderBrowser::set_window_size(int width, int height) {
    width_ = width;
    height_ = height;
}

void FolderBrowser::open() {
    open_requested_ = true;
    confirmed_ = false;
}

void FolderBrowser::display(bool navigation) { navigation_ = navigation; }

bool FolderBrowser::has_selected() const { return confirmed_; }

std::filesystem::path FolderBrowser::selected() const { return current_folder_; }
