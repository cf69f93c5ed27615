#include "install_panel.h"

void draw_install_panel() {}
