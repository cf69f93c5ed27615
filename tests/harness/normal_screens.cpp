/*
 * Writes the shared start-up state the frame reads: a version reply of APP_VERSION plus ",1", no
 * refusal, a reachable server, and a matching latest version.
 */
#include "normal_screens.h"

#include <string>

#include "app_state.h"
#include "program_release.h"
#include "startup.h"

void show_normal_screens() {
    main_values.latest_version_reply = std::string(APP_VERSION) + ",1\n";
    main_values.latest_version_turned_away = false;
    main_values.server_ok = true;
    latest_version = APP_VERSION;
}
