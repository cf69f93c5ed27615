// The state that the whole program shares, one process-wide variable each.
// Everything here is touched on the GUI thread only, except download_step,
// download_progress, worker_end and worker_stop, which the panels hand to
// the download worker they start (see downloads.h), and worker_end and
// worker_stop, which the installation step uses too (see install_panel.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <imgui.h>

#include "downloads.h"
#include "folder_browser.h"

constexpr size_t EMAIL_INPUT_SIZE = 100;
constexpr size_t PASSWORD_INPUT_SIZE = 255;

// Sign-in and remembered credentials.
extern char email_input[EMAIL_INPUT_SIZE];
extern char password_input[PASSWORD_INPUT_SIZE];
extern bool user_verified;
extern std::string login_status;
extern std::string saved_email;
extern std::string saved_password;
extern std::string saved_destination;
extern bool config_written;

// Product and version lists and the selection. A selection points at an
// entry of its list (chosen by identity) and is null for none.
extern std::vector<std::string> products;
extern bool products_available;
extern bool refresh_products;
extern const std::string* selected_product;
extern const std::string* previous_product;
extern std::vector<std::string> versions;
extern bool versions_available;
extern bool refresh_versions;
extern const std::string* selected_version;
extern const std::string* selected_models_version;
extern const std::string* selected_pwrcabs_version;

// A signed-in user has chosen a product and a version, both with a text.
bool product_and_version_chosen();

// No version entry chosen.
void clear_version_selection();

// Destination folder.
extern std::string destination_folder;
extern FolderBrowser folder_browser;

// Operations, the worker and the status line.
extern bool busy;
extern bool downloads_finished;
extern bool install_step_done;
extern bool update_step_done;
extern std::atomic<int32_t> download_step;
extern std::atomic<double> download_progress;
extern std::atomic<WorkerEnd> worker_end;
// Set once, when the program ends: the running worker gives up its
// download, or its installation before it moves anything.
extern std::atomic<bool> worker_stop;
extern std::string operation_status;

// download_progress as the progress bar takes it.
float get_download_progress();

// A panel's click: clears downloads_finished and operation_status, marks
// worker_end Running before the worker exists, so that the previous run's
// end never passes for this one's, runs work on a thread of its own that is
// never joined, and sets busy. Throws std::system_error, with nothing
// started and busy clear, when no thread can be started.
void start_worker(std::function<void()> work);

// At the end of the program: sets worker_stop and waits, a few seconds at
// most, for the running worker's end, so that a download leaves no partial
// file and an installation nothing half-done.
void stop_worker();

// Start-up results and the window.
extern std::string latest_version;
extern float ui_scale_x;
extern float ui_scale_y;
extern bool show_window_pending;
extern const ImVec4 clear_color;
