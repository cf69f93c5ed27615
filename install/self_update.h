// The program's own update: the panel and the clean-up of what an earlier update left.
#pragma once

void draw_update_panel();
void remove_update_leftovers();
