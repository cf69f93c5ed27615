// The install panel: install or update the chosen version, with its progress and the skin row.
#pragma once

// In place of the panel for a product whose name cannot be a folder name.
constexpr char NO_FOLDER_NAME_LINE[] =
    "This product cannot be installed on this system because its name cannot be a folder name.";

// One frame of the panel. It keeps nothing between frames: what it shows
// comes from the shared state and the file system.
void draw_install_panel();

// The button's action. It works out the chosen version's packages once
// (install_plan.h), for the worker and for the frames that follow it. A
// version that cannot be part of a file name is refused with a status
// before anything is downloaded or removed; otherwise it resets the counter
// and the worker's end signal, then starts the worker on a detached thread
// and sets busy. The worker downloads the packages and
// then, on the same thread, runs the installation step (staged_install.h),
// so that frames go on being drawn. Its end comes through worker_end; the
// panel keeps busy until then and puts a failure, with its reason, in
// operation_status.
void start_install();
