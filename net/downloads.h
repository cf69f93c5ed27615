// Package downloads into the Downloads folder, run on the one worker thread.
//
// How the GUI thread follows a worker, without locks:
// - download_progress: the running transfer's fraction, 0 to 1; 0 while the
//   server has not announced the size. It is never reset between transfers.
// - download_step: the install worker's completed downloads. The worker
//   sets it to 0 when it starts and raises it (release order) only after
//   the file of that download is closed and has its final name, so a frame
//   that sees it at its total (acquire load) may open every package.
// - worker_end: the panel sets it to Running, and download_step to 0, before
//   it starts a worker. Each worker stores Succeeded or Failed (release
//   order) as its very last act, after its last call into the HTTP library,
//   so a panel that sees it may make requests again and never waits for a
//   worker that stopped early.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

// Address folders below the server's base address.
extern const char PRODUCTS_UPLOAD_URL[];
extern const char UPDATE_UPLOAD_URL[];

// A download is written under its zip name plus this suffix and renamed
// onto the zip name only when it is complete.
extern const char PARTIAL_DOWNLOAD_SUFFIX[];

// What the install worker fetches. An empty Models or PwrCabs version means
// that the version has no such package.
struct PackageDownloadJob {
    std::string product;
    std::string version;
    std::string models_version;
    std::string pwrcabs_version;
    std::atomic<int32_t>& counter;  // always download_step
};

// Fetches folder + name (percent-encoded) into the Downloads folder under
// name. True only when the transfer completed with status 200 and the file
// was written, closed and renamed onto name; otherwise no file is left under
// name. A name that is no plain file name fetches and touches nothing.
bool download_file(const std::string& folder, const std::string& name);

// Progress report of a transfer: sets download_progress. Returns 0 to go on.
int on_download_progress(void* user_data, double total_to_receive, double received,
                         double total_to_send, double sent);

// Write callback of a download: fwrite to the std::FILE at file.
size_t write_to_file(char* data, size_t size, size_t count, void* file);

float get_download_progress();

// Body of the install worker: the product package, then the Models package,
// then the PwrCabs package, counting each; stops at the first failure.
void download_product_packages(PackageDownloadJob job);

// Body of the update worker: the program's update package for version.
void download_update_package(std::string version);
