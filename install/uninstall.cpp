#include "uninstall.h"

void draw_uninstall_button() {}
