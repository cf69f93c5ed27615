// The items that the wrapped ImGui calls record during a frame.
#pragma once

#include <vector>

#include "screen_harness.h"

std::vector<ScreenItem>& recorded_items();
