// The file-system queries that the install panel makes itself, recorded the
// way the harness records widget calls: the linker wraps the standard
// library's status queries (see CMakeLists.txt), and the panel runs through
// the frame's step stand-in. The installation step that the panel starts
// runs on a thread of its own and is left out: it queries what it needs.
#pragma once

#include <string>
#include <vector>

#include "frame.h"

// Put in the frame's step stand-in: runs each step, and records what the
// install panel queries while it runs.
void run_recording_panel_queries(FrameStep step);

// The paths that the panel's last call queried, in order.
const std::vector<std::string>& panel_folder_queries();

// How many of them name folder (a trailing separator does not count).
size_t panel_queries_of(const std::string& folder);
