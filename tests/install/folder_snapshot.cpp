/*
 * Records everything below root as a map from relative path to a text for each entry, so a test
 * compares a whole tree before and after an operation with one equality; without_subtree cuts out
 * a path and all below it.
 */
#include "folder_snapshot.h"

#include "temp_folder.h"

FolderSnapshot snapshot_folder(const std::filesystem::path& root) {
    FolderSnapshot snapshot;
    if (!std::filesystem::exists(root)) return snapshot;
    for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
        // UTF-8 holds every name, also those that narrow text cannot.
        std::string relative = std::filesystem::relative(item.path(), root).generic_u8string();
        // The link test comes first because is_directory follows a link, which would record a link
        // to a folder as "<folder>".
        if (item.is_symlink()) {
            snapshot[relative] = "<link> " + std::filesystem::read_symlink(item.path()).string();
        } else if (item.is_directory()) {
            snapshot[relative] = "<folder>";
        } else {
            snapshot[relative] = read_file(item.path());
        }
    }
    return snapshot;
}

FolderSnapshot without_subtree(FolderSnapshot snapshot, const std::string& prefix) {
    for (auto it = snapshot.begin(); it != snapshot.end();) {
        // The added "/" keeps siblings, so prefix "PwrCabs" drops "PwrCabs/a.wav" but keeps
        // "PwrCabsX".
        bool inside = it->first == prefix || it->first.compare(0, prefix.size() + 1, prefix + "/") == 0;
        it = inside ? snapshot.erase(it) : std::next(it);
    }
    return snapshot;
}
