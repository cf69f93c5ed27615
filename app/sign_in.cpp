#include "sign_in.h"

void draw_credentials() {}
void draw_login_button() {}
