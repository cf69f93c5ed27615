// Uninstall of every product of the account.
#pragma once

constexpr char UNINSTALL_ALL_LABEL[] = "UNINSTALL ALL";
constexpr char ALL_UNINSTALLED_TEXT[] = "All products have been uninstalled.";

// While the account's products are offered and no download runs: a blank
// line and the button, whose click uninstalls everything in the same frame
// and has the versions fetched anew for the next product chosen. A failure
// ends the uninstall where it happens, is reported in operation_status and
// leaves the selection as it was.
void draw_uninstall_all_button();

// Puts right a stopped installation, removes the folder of every product of
// the account, then the whole brand folder but for presets left in a
// holding folder by an earlier version, and clears the selection. Removes
// nothing when a path in the brand folder is longer than the file functions
// take. Raises an exception whose message is the reason when a step fails;
// the removals before it stay done.
void uninstall_all_products();
