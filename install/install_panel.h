// The install panel: install or update the chosen version, with its progress and the skin row.
#pragma once

// One frame of the panel. It keeps nothing between frames: what it shows
// comes from the shared state and the file system.
void draw_install_panel();

// The button's action: resets the counter and the worker's end signal,
// then starts the download worker on a detached thread and sets busy.
void start_install();

// The installation step after complete downloads: checks every package,
// empties the product folder but for its presets, extracts the packages.
// Failures end up in operation_status; it never throws.
void finish_install();
