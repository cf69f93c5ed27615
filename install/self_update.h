// The program's own update: the panel and the clean-up of what an earlier update left.
#pragma once

// One frame of the panel, drawn instead of the screens while the server
// publishes another version. Offers the update, downloads the package on
// the worker thread and, once the worker reports success, replaces the
// program and its start-up files in the working folder, starts the new
// program and ends the process. A failed attempt puts the old files back,
// says so and offers the button again; nothing here throws.
void draw_update_panel();

// Deletes the "tmp" copies that an earlier update moved aside. A copy that
// cannot be removed (still running, a folder in the way) is left for the
// next start; start-up goes on.
void remove_update_leftovers();
