// The e-mail and password fields and the sign-in button.
#pragma once

void draw_credentials();
void draw_login_button();
