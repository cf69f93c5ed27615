#include "downloads.h"

#include <cstdio>
#include <filesystem>
#include <future>
#include <system_error>
#include <vector>

#include <curl/curl.h>

#include "layout.h"
#include "text.h"
#include "transfer_options.h"
#include "platform.h"

namespace {

int report_transfer_info(void* user_data, curl_off_t total_to_receive, curl_off_t received,
                         curl_off_t total_to_send, curl_off_t sent) {
    return on_download_progress(user_data, static_cast<double>(total_to_receive),
                                static_cast<double>(received), static_cast<double>(total_to_send),
                                static_cast<double>(sent));
}

void set_download_options(CURL* handle, const std::string& address, std::atomic<double>& progress) {
    set_server_transfer_options(handle, address);
    curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, report_transfer_info);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &progress);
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
bool fetch(const std::string& address, const std::string& path, std::atomic<double>& progress) {
    CURL* handle = curl_easy_init();
    if (!handle) return false;
    set_download_options(handle, address, progress);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        curl_easy_cleanup(handle);
        return false;
    }
    bool complete = transfer_into(handle, file);
    curl_easy_cleanup(handle);
    std::error_code ignored;
    if (!complete) std::filesystem::remove(narrow_to_path(path), ignored);
    return complete;
}

// The product's packages lie in a folder named after its word in lower case;
// the Models and PwrCabs packages in folders of all products, named after
// their kind. The zip names keep the word's case.
std::string address_folder(const std::string& word, const std::string& kind) {
    return PRODUCTS_UPLOAD_URL + percent_encode(kind == "product" ? lower_case(word) : kind) + "/";
}

// A check that cannot run counts as a failed one.
std::future<bool> start_check(const PackageCheck& check, const std::string& path) {
    try {
        return std::async(std::launch::async, check, path);
    } catch (const std::system_error&) {
        std::promise<bool> failed;
        failed.set_value(false);
        return failed.get_future();
    }
}

bool all_passed(std::vector<std::future<bool>>& checks) {
    bool passed = true;
    for (std::future<bool>& check : checks) {
        try {
            passed = check.get() && passed;
        } catch (...) {
            passed = false;
        }
    }
    return passed;
}

// Each package is checked while the next one downloads; the checks are all
// over before this returns, also after a failed download.
WorkerEnd download_packages(const PackageDownloadJob& job) {
    job.counter.store(0, std::memory_order_release);
    const std::string word = first_word(job.product);
    std::vector<std::future<bool>> checks;
    for (const VersionPackage& package : version_packages(job.version, job.models_version, job.pwrcabs_version)) {
        const std::string name = package_zip_name(word, package.version, package.kind);
        if (!download_file(address_folder(word, package.kind), name, job.progress)) {
            all_passed(checks);
            return WorkerEnd::Failed;
        }
        if (job.check) checks.push_back(start_check(job.check, downloaded_zip_path(name)));
        job.counter.fetch_add(1, std::memory_order_release);
    }
    return all_passed(checks) ? WorkerEnd::Succeeded : WorkerEnd::Broken;
}

}  // namespace

const char PRODUCTS_UPLOAD_URL[] = SERVER_BASE_URL "/wp-content/uploads/products/";
const char UPDATE_UPLOAD_URL[] = SERVER_BASE_URL "/wp-content/uploads/vornel/";
const char PARTIAL_DOWNLOAD_SUFFIX[] = ".part";

bool download_file(const std::string& folder, const std::string& name, std::atomic<double>& progress) {
    // The name comes from the server's texts: it must not lead out of the
    // Downloads folder or onto a device.
    if (!is_plain_file_name(name)) return false;
    const std::string path = downloaded_zip_path(name);
    const std::string partial_path = path + PARTIAL_DOWNLOAD_SUFFIX;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    bool complete = fetch(folder + percent_encode(name), partial_path, progress);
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
        succeeded = download_file(UPDATE_UPLOAD_URL, update_zip_name(job.version), job.progress);
    } catch (...) {
        // Ends quietly as well; its end signal tells the panel.
    }
    job.end.store(succeeded ? WorkerEnd::Succeeded : WorkerEnd::Failed, std::memory_order_release);
}
