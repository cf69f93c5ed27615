// The install panel: install or update the chosen version, with its progress and the skin row.
#pragma once

void draw_install_panel();
