/*
 * Defines the shared variables declared in app_state.h and the few functions over them: selection
 * checks, the progress read-out, and starting and stopping the detached worker. The GUI thread
 * reads and writes the plain variables. Only the atomics cross to the worker: worker_end is
 * Running while work runs, and worker_stop asks it to give up.
 */
#include "app_state.h"

#include <chrono>
#include <thread>

// The constructed variables are defined in the order in which they must be
// built; they are destroyed in the reverse order after main returns.
std::vector<std::string> products;
std::vector<std::string> versions;
std::string login_status;
std::string operation_status;
std::string destination_folder;
std::string latest_version;
FolderBrowser folder_browser(FOLDER_BROWSER_SELECT_DIRECTORY, true);
std::string saved_email;
std::string saved_password;
std::string saved_destination;

// Zero-filled so the inputs start as empty text; each holds one character less than its size, plus
// the terminator.
char email_input[EMAIL_INPUT_SIZE] = {};
char password_input[PASSWORD_INPUT_SIZE] = {};
bool user_verified = false;
bool config_written = false;

bool products_available = false;
bool refresh_products = true;
// The selections point into products and versions, so replacing or reallocating those vectors
// leaves them pointing at freed entries.
const std::string* selected_product = nullptr;
const std::string* previous_product = nullptr;
bool versions_available = false;
bool refresh_versions = true;
const std::string* selected_version = nullptr;
const std::string* selected_models_version = nullptr;
const std::string* selected_pwrcabs_version = nullptr;

bool busy = false;
bool downloads_finished = false;
bool install_step_done = false;
bool update_step_done = false;
std::atomic<int32_t> download_step{0};
std::atomic<double> download_progress{0.0};
// Starts as Succeeded, so stop_worker returns at once when no worker was ever started.
std::atomic<WorkerEnd> worker_end{WorkerEnd::Succeeded};
std::atomic<bool> worker_stop{false};

float ui_scale_x = 0.0f;
float ui_scale_y = 0.0f;
bool show_window_pending = true;
// RGB 220, 230, 230 out of 255 (220/255 ≈ 0.863), with alpha 0.
const ImVec4 clear_color(220.0f / 255.0f, 230.0f / 255.0f, 230.0f / 255.0f, 0.0f);

bool product_and_version_chosen() {
    // The && chain tests each pointer before reading its text, so a null selection is never
    // dereferenced.
    return user_verified && selected_product && !selected_product->empty() && selected_version &&
           !selected_version->empty();
}

void clear_version_selection() {
    selected_version = nullptr;
    selected_models_version = nullptr;
    selected_pwrcabs_version = nullptr;
}

float get_download_progress() {
    // Narrowed from double to float.
    return static_cast<float>(download_progress.load(std::memory_order_acquire));
}

void start_worker(std::function<void()> work) {
    downloads_finished = false;
    operation_status.clear();
    // The previous end is kept so that it can be put back if no thread starts.
    const WorkerEnd previous_end = worker_end.exchange(WorkerEnd::Running, std::memory_order_acq_rel);
    try {
        // A detached thread needs no handle: the worker reports its end
        // through worker_end.
        std::thread(std::move(work)).detach();
    } catch (...) {
        // Nothing runs: the end of the program must not wait for it.
        worker_end.store(previous_end, std::memory_order_release);
        // busy is set only after this point, so a throw leaves busy unchanged.
        throw;
    }
    busy = true;
}

void stop_worker() {
    constexpr auto END_LIMIT = std::chrono::seconds(10);
    constexpr auto END_POLL_INTERVAL = std::chrono::milliseconds(10);
    // worker_stop is never cleared afterwards.
    worker_stop.store(true);
    const auto deadline = std::chrono::steady_clock::now() + END_LIMIT;
    // Polls every 10 ms and returns when the worker leaves Running or 10 s have passed, without
    // saying which. A worker that ends 35 ms after the flag is set is seen after about four polls.
    while (worker_end.load(std::memory_order_acquire) == WorkerEnd::Running &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(END_POLL_INTERVAL);
    }
}
