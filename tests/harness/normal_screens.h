// The start-up results under which the frame draws the normal screens: the
// server answered with the program's own version, its service flag set.
// Apart from the screen harness, so that a benchmark can run real frames
// without the harness's recording.
#pragma once

void show_normal_screens();
