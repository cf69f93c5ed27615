// Uninstall of the chosen product.
#pragma once

void draw_uninstall_button();
