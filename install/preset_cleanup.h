// Empties a product's folder below the destination before a new version is
// extracted into it, keeping the product's "Presets" folder whole.
#pragma once

#include <string>

// Raises std::filesystem::filesystem_error when a step fails. Once the presets
// have moved to the holding folder "_presetsTmp", a failure puts them back
// into the product folder first; if even that fails they stay in the holding
// folder, which the next clean-up keeps aside. A product name whose first
// word names no folder of its own (none, ".", "..", or one with a
// separator) is refused with errc::invalid_argument before anything changes.
void clear_product_folder_keep_presets(std::string product, std::string destination);

// Test hook: when set, called with the step number before each of steps 6
// (remove the product folder), 7 (create it again) and 8 (move the presets
// back); throwing from it fails that step.
extern void (*preset_cleanup_test_hook)(int step);
