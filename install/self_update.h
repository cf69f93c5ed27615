// The program's own update: the panel and the clean-up of what an earlier update left.
#pragma once

#include <chrono>

// How long the new program has to show that it runs, by removing the moved
// old files at the end of its start-up, before the old files are put back.
extern std::chrono::milliseconds update_start_limit;

// When set, called right before the package is extracted over the program's
// files, inside the frame that applies the update: what that frame has drawn
// by then shows where in the frame the extraction runs.
extern void (*before_update_extraction)();

// One frame of the panel, drawn instead of the screens while the server
// publishes another version. Offers the update, downloads the package on
// the worker thread and, once the worker reports success, replaces the
// program and its start-up files in the working folder and starts the new
// program. The process ends once the new program runs; when it ends first
// or takes too long, the old files are put back, what the update made is
// removed, the failure is shown and the button offered again. Nothing here
// throws.
void draw_update_panel();

// After the last frame: waits for a new program that has not yet shown that
// it runs, so that closing the window never leaves the old files moved aside.
void settle_update();

// Deletes the "tmp" copies that an earlier update moved aside. A copy that
// cannot be removed (still running, a folder in the way) is left for the
// next start; start-up goes on.
void remove_update_leftovers();
