#include "uninstall_all.h"

void draw_uninstall_all_button() {}
