#pragma once

#include <filesystem>
#include <map>
#include <string>

// Everything below root by relative path in UTF-8 (with "/"): "<folder>"
// for a folder, the content for a file, "<link> target" for a link.
using FolderSnapshot = std::map<std::string, std::string>;

FolderSnapshot snapshot_folder(const std::filesystem::path& root);

// The snapshot without what lies at or below prefix (a relative path).
FolderSnapshot without_subtree(FolderSnapshot snapshot, const std::string& prefix);
