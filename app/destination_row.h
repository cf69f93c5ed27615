// The destination folder: its default, the folder browser that picks it and
// the row that shows it.
#pragma once

constexpr char FOLDER_BROWSER_TITLE[] = "Destination Folder";
constexpr char DESTINATION_TEXT[] = "Destination folder:";
// The folder is the button's text; the ID stays fixed whatever it holds.
constexpr char DESTINATION_BUTTON_ID[] = "###destination";
// Why the browser does not take a folder.
constexpr char FOLDER_CHARACTERS_REFUSED_TEXT[] = "Cannot use this folder: its path holds unsupported characters";
constexpr char FOLDER_TOO_LONG_TEXT[] = "Cannot use this folder: its path is too long to install into";

void set_default_destination();
void setup_folder_browser();

// While a user is signed in and no download runs: the folder on a button
// that opens the browser, and the browser's confirmed folder taken over.
// The browser refuses, with a line, a folder that narrow text cannot hold
// or whose path leaves no room to install below it.
void draw_destination_row();
