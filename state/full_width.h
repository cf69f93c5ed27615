// The size of every button and progress bar: to the right edge of the
// window's content, at the default height.
#pragma once

#include <imgui.h>

inline const ImVec2 FULL_WIDTH(-1.0f, 0.0f);
