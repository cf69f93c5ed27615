#include "downloads.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include <curl/curl.h>

#include "file_names.h"
#include "platform.h"
#include "string_functions.h"
#include "transfer_options.h"

namespace {

// What a transfer's progress reports reach.
struct TransferSignals {
    std::atomic<double>& progress;
    const std::atomic<bool>& stop;
};

int report_transfer_info(void* user_data, curl_off_t total_to_receive, curl_off_t received,
                         curl_off_t total_to_send, curl_off_t sent) {
    TransferSignals& signals = *static_cast<TransferSignals*>(user_data);
    // Anything but 0 ends the transfer.
    if (signals.stop.load()) return 1;
    return on_download_progress(&signals.progress, static_cast<double>(total_to_receive),
                                static_cast<double>(received), static_cast<double>(total_to_send),
                                static_cast<double>(sent));
}

void set_download_options(CURL* handle, const std::string& address, TransferSignals& signals) {
    set_server_transfer_options(handle, address);
    curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, report_transfer_info);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &signals);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, write_to_file);
}

// Runs the transfer into the open file and closes it. True only for a
// complete 200 response whose bytes all reached the disk.
bool transfer_into(CURL* handle, std::FILE* file) {
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, file);
    CURLcode result = curl_easy_perform(handle);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    bool closed = std::fclose(file) == 0;
    return result == CURLE_OK && status == HTTP_OK && closed;
}

// Fetches address into the file at path; the file exists afterwards only
// when this created it.
bool fetch(const std::string& address, const std::string& path, TransferSignals& signals) {
    CURL* handle = curl_easy_init();
    if (!handle) return false;
    set_download_options(handle, address, signals);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        curl_easy_cleanup(handle);
        return false;
    }
    hold_open_file(file);
    bool complete = transfer_into(handle, file);
    curl_easy_cleanup(handle);
    std::error_code ignored;
    if (!complete) std::filesystem::remove(narrow_to_path(path), ignored);
    return complete;
}

WorkerEnd download_packages(const PackageDownloadJob& job) {
    job.counter.store(0, std::memory_order_release);
    for (const PackageDownload& package : job.packages) {
        if (!download_file(package.address_folder, package.zip_name, job.progress, job.stop)) return WorkerEnd::Failed;
        job.counter.fetch_add(1, std::memory_order_release);
    }
    return WorkerEnd::Succeeded;
}

bool is_partial_download(const std::filesystem::path& file) {
    std::string name;
    const std::string suffix = PARTIAL_DOWNLOAD_SUFFIX;
    return path_to_narrow(file.filename(), name) && name.size() > suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

const char PRODUCTS_UPLOAD_URL[] = SERVER_BASE_URL "/wp-content/uploads/products/";
const char UPDATE_UPLOAD_URL[] = SERVER_BASE_URL "/wp-content/uploads/vornel/";
const char PARTIAL_DOWNLOAD_SUFFIX[] = ".vornel-part";

std::string downloads_folder() {
    return wide_to_ansi_text(downloads_folder_wide());
}

std::string downloaded_zip_path(const std::string& zip_name) {
    return downloads_folder() + PATH_SEPARATOR + zip_name;
}

// The product's packages lie in a folder named after its word in lower case;
// the Models and PwrCabs packages in folders of all products, named after
// their kind. The zip names keep the word's case.
std::string package_address_folder(const std::string& word, const std::string& kind) {
    return PRODUCTS_UPLOAD_URL + percent_encode(kind == "product" ? lower_case(word) : kind) + "/";
}

bool download_file(const std::string& folder, const std::string& name, std::atomic<double>& progress,
                   const std::atomic<bool>& stop) {
    // The name comes from the server's texts: it must not lead out of the
    // Downloads folder or onto a device.
    if (!is_plain_file_name(name) || stop.load()) return false;
    const std::string path = downloaded_zip_path(name);
    const std::string partial_path = path + PARTIAL_DOWNLOAD_SUFFIX;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    TransferSignals signals{progress, stop};
    bool complete = fetch(folder + percent_encode(name), partial_path, signals);
    curl_global_cleanup();
    const std::filesystem::path zip = narrow_to_path(path);
    const std::filesystem::path partial_zip = narrow_to_path(partial_path);
    std::error_code error;
    if (!complete) {
        // A zip of that name from an earlier run must not pass for this download.
        if (std::filesystem::is_regular_file(zip, error)) std::filesystem::remove(zip, error);
        return false;
    }
    std::filesystem::rename(partial_zip, zip, error);  // replaces a zip left from before
    if (!error) return true;
    std::filesystem::remove(partial_zip, error);
    return false;
}

int on_download_progress(void* user_data, double total_to_receive, double received, double, double) {
    static_cast<std::atomic<double>*>(user_data)->store(total_to_receive == 0 ? 0.0 : received / total_to_receive,
                                                        std::memory_order_release);
    return 0;
}

size_t write_to_file(char* data, size_t size, size_t count, void* file) {
    return std::fwrite(data, size, count, static_cast<std::FILE*>(file));
}

void download_product_packages(PackageDownloadJob job) {
    WorkerEnd end = WorkerEnd::Failed;
    try {
        end = download_packages(job);
    } catch (...) {
        // The worker ends quietly; its end signal tells the panel.
    }
    job.end.store(end, std::memory_order_release);
}

void download_update_package(UpdateDownloadJob job) {
    bool succeeded = false;
    try {
        succeeded = download_file(UPDATE_UPLOAD_URL, job.zip_name, job.progress, job.stop);
    } catch (...) {
        // Ends quietly as well; its end signal tells the panel.
    }
    job.end.store(succeeded ? WorkerEnd::Succeeded : WorkerEnd::Failed, std::memory_order_release);
}

void remove_partial_downloads() {
    const std::string folder = downloads_folder();
    if (folder.empty()) return;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(narrow_to_path(folder), error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code ignored;
        // A file that another running copy of the program writes stays.
        if (is_partial_download(entry->path()) && entry->is_regular_file(ignored) && !file_held_open(entry->path())) {
            std::filesystem::remove(entry->path(), ignored);
        }
    }
}
