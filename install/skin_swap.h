// The skin row of an installed product: which of its two GUI skins is
// active, and a button that exchanges them by renaming the skin files.
#pragma once

#include <string>
#include <system_error>

// Shown in the row, followed by the reason, when the skin files cannot be
// tested.
extern const char SKIN_UNKNOWN_TEXT[];

// Draws the row for the product folder (ending with the separator) and the
// product name; a click on "SWAP GUI" renames the files. A swap that cannot
// be completed is undone and reported in operation_status.
void swap_gui_skin(const std::string& product_folder, const std::string& product);

// Called, when set, before each test of whether a skin file exists, and
// before each rename of a swap with the file's path and its new path. An
// error that one returns fails that test or that rename as the file
// system's own would: a swap can then meet a failure at any of its steps,
// in any language of the system's messages.
extern std::error_code (*before_skin_file_test)(const std::string& path);
extern std::error_code (*before_skin_rename)(const std::string& from, const std::string& to);
