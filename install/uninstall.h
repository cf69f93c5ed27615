// Uninstall of the chosen product.
#pragma once

#include <string>

constexpr char UNINSTALL_LABEL[] = "UNINSTALL";
constexpr char UNINSTALL_DONE_SUFFIX[] = ": uninstall done.";

// While a signed-in user has chosen a product whose name gives a folder of
// its own and a version, and no download runs: the button, whose click
// uninstalls the product in the same frame.
// A failure ends the uninstall where it happens and is reported in
// operation_status in place of the completion text.
void draw_uninstall_button();

// Removes the chosen product's folder, the shared Models folder once no
// product folder is left in the brand folder, and the entries of the shared
// PwrCabs folder that hold the product's word as a whole word, with that
// folder once it is empty. A product whose name gives no folder of its own
// is refused: nothing changes and operation_status tells why. Removes
// nothing when a path in the product, Models or PwrCabs folder is longer
// than the file functions take. Puts right a stopped installation first.
// Raises an exception whose message is the reason when a step fails; the
// steps before it stay done.
void uninstall_product();

// Removes the folder with everything in it; a missing folder is no error,
// any other failure to look raises std::filesystem::filesystem_error.
void remove_folder_if_present(const std::string& folder);
