// Records which steps of the frame ran, in order, by their function names:
// put run_and_record in the frame's step stand-in; the steps still run.
#pragma once

#include <string>
#include <vector>

#include "frame.h"

std::vector<std::string>& panel_calls();

void run_and_record(FrameStep step);
