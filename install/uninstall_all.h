// Uninstall of every product of the account.
#pragma once

void draw_uninstall_all_button();
