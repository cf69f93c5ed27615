#include "choosers.h"

void draw_product_chooser() {}
void draw_version_chooser() {}
