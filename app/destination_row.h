// The destination folder: its default, the folder browser that picks it and
// the row that shows it.
#pragma once

constexpr char FOLDER_BROWSER_TITLE[] = "Destination Folder";
constexpr char DESTINATION_TEXT[] = "Destination folder:";
// The folder is the button's text; the ID stays fixed whatever it holds.
constexpr char DESTINATION_BUTTON_ID[] = "###destination";

void set_default_destination();
void setup_folder_browser();

// While a user is signed in and no download runs: the folder on a button
// that opens the browser, and the browser's confirmed folder taken over.
void draw_destination_row();
