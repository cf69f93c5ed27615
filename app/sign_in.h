// The e-mail and password fields and the sign-in button.
#pragma once

constexpr char EMAIL_FIELD_LABEL[] = " Email address *";
constexpr char PASSWORD_FIELD_LABEL[] = "##password";
constexpr char PASSWORD_TEXT[] = "Password *";
constexpr char LOG_IN_LABEL[] = "LOG IN";
constexpr char USER_VERIFIED_TEXT[] = "User verified";
constexpr char SIGN_IN_FAILED_TEXT[] = "Invalid email or password";

// The two fields; nothing while a download runs. The password is drawn in
// the password font, which shows every character but '+' as '*', and never
// goes to the clipboard.
void draw_credentials();

// The button and the result line under it; a click checks the typed
// credentials and starts the signed-in user's state afresh.
void draw_login_button();
