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

// Test hook: when set, called with the rename's order (1 to 6) before each
// rename of a swap, and with 0 before each test of whether a skin file
// exists; an error that it returns fails that rename or that test.
extern std::error_code (*skin_swap_test_hook)(int order);
