// The install panel in a headless frame, with the shared state that the
// screens above it leave: the program at its latest version, a signed-in
// user, and a chosen product and version.
#pragma once

#include <string>

#include "screen_harness.h"

constexpr char NO_PACKAGE[] = "NULL";
constexpr char WARNING_LINE[] = "CLOSE YOUR DAW BEFORE PROCEEDING";

// The normal screens (show_normal_screens), with the configuration taken as
// written already: nothing may be written beside the test program.
void show_panel_screens();

// A signed-in user who chose product and the version entry (version,
// Models version, PwrCabs version; "NULL" for none), installing into
// destination. The lists are not fetched again.
void choose(const std::string& product, const std::string& version, const std::string& models,
            const std::string& pwrcabs, const std::string& destination);

// The text drawn directly before the panel's button ("INSTALL" or
// "UPDATE"): the skin row's label, or the warning when there is no row.
std::string line_above_button(const ScreenHarness& screen);

// The panel's button in the last frame, or nullptr.
const ScreenItem* panel_button(const ScreenHarness& screen);
