// Package downloads into the Downloads folder, run on the one worker thread.
//
// How the GUI thread follows a worker, without locks, through the values
// that the worker is handed:
// - progress: the running transfer's fraction, 0 to 1; 0 while the server
//   has not announced the size. It is never reset between transfers.
// - counter: the install worker's completed downloads. The worker sets it
//   to 0 when it starts and raises it (release order) only after the file
//   of that download is closed and has its final name.
// - end: the panel sets it to Running, and the counter to 0, before it
//   starts a worker. Each worker stores its end (release order) as its very
//   last act, after its last call into the HTTP library, so a panel that
//   sees it (acquire load) may make requests again, may open every package,
//   and never waits for a worker that stopped early.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// How the last started download worker ended.
enum class WorkerEnd : int {
    Running,
    Succeeded,
    Failed,  // a download failed, or the step after the downloads
};

// Address folders below the server's base address.
extern const char PRODUCTS_UPLOAD_URL[];
extern const char UPDATE_UPLOAD_URL[];

// A download is written under its zip name plus this suffix and renamed
// onto the zip name only when it is complete; the suffix is the program's
// own, so that its leftovers can be told from other programs' downloads.
extern const char PARTIAL_DOWNLOAD_SUFFIX[];

// The user's Downloads folder, without a trailing separator.
std::string downloads_folder();

// Where a download of that name lies: the Downloads folder + the name.
std::string downloaded_zip_path(const std::string& zip_name);

// The address folder of a package of kind "product", "models" or "pwrcabs"
// for the product word.
std::string package_address_folder(const std::string& word, const std::string& kind);

// One package to fetch: address_folder + zip_name into the Downloads folder
// under zip_name.
struct PackageDownload {
    std::string address_folder;
    std::string zip_name;
};

// What the install worker fetches, in this order.
struct PackageDownloadJob {
    std::vector<PackageDownload> packages;
    std::atomic<int32_t>& counter;
    std::atomic<double>& progress;
    std::atomic<WorkerEnd>& end;
    // Set when the program ends: the worker gives up its downloads.
    const std::atomic<bool>& stop;
};

// What the update worker fetches: the program's update package, from the
// update address folder.
struct UpdateDownloadJob {
    std::string zip_name;
    std::atomic<double>& progress;
    std::atomic<WorkerEnd>& end;
    const std::atomic<bool>& stop;
};

// Fetches folder + name (percent-encoded) into the Downloads folder under
// name, reporting the fraction in progress. True only when the transfer
// completed with status 200 and the file was written, closed and renamed onto
// name; otherwise no file is left under name. A name that is no plain file
// name fetches and touches nothing. Once stop is set, the transfer ends at
// its next progress report and fails.
bool download_file(const std::string& folder, const std::string& name, std::atomic<double>& progress,
                   const std::atomic<bool>& stop);

// Progress report of a transfer: sets the std::atomic<double> at
// user_data. Returns 0 to go on.
int on_download_progress(void* user_data, double total_to_receive, double received,
                         double total_to_send, double sent);

// Write callback of a download: fwrite to the std::FILE at file.
size_t write_to_file(char* data, size_t size, size_t count, void* file);

// Body of the install worker: the job's packages in their order, counting
// each; stops at the first failed download.
void download_product_packages(PackageDownloadJob job);

// Body of the update worker.
void download_update_package(UpdateDownloadJob job);

// Removes the partial files that downloads of an earlier run of the
// program left in the Downloads folder when it was stopped.
void remove_partial_downloads();
