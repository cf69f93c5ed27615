// Records which panels of the frame ran, in order: the panels' own
// functions are wrapped by the linker (see CMakeLists.txt) and still run.
#pragma once

#include <string>
#include <vector>

std::vector<std::string>& panel_calls();
