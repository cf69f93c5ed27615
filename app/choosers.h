// The product and version choosers.
#pragma once

void draw_product_chooser();
void draw_version_chooser();
