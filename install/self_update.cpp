#include "self_update.h"

void draw_update_panel() {}
void remove_update_leftovers() {}
