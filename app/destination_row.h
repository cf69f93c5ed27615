// The destination folder: its default, the folder browser that picks it and
// the row that shows it.
#pragma once

void set_default_destination();
void setup_folder_browser();
void draw_destination_row();
