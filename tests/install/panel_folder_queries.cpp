/*
 * Records every path passed to std::filesystem's status and symlink_status queries, with or
 * without an error_code, but only while the install panel's step runs on the calling thread. The
 * linker routes those calls to the __wrap_ functions below, which record the path and then call
 * the __real_ ones. run_recording_panel_queries clears the record and raises a thread-local depth
 * around the panel step. Every other step runs unrecorded. Tests read the single shared list
 * through panel_folder_queries and panel_queries_of after a frame.
 */
#include "panel_folder_queries.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "install_panel.h"

namespace fs = std::filesystem;

namespace {

// A function-local static is built on its first use, so a wrapped query made before any test runs
// still finds the vector constructed.
std::vector<std::string>& queries() {
    static std::vector<std::string> paths;
    return paths;
}

// Inside the panel, on this thread: the installation step runs on a
// thread of its own, whose queries are its own business.
thread_local int panel_depth = 0;

// Raises the counter for its own lifetime and lowers it in the destructor, so the depth falls back
// even when the step throws.
class Inside {
public:
    explicit Inside(int& depth) : depth_(depth) { ++depth_; }
    ~Inside() { --depth_; }
    Inside(const Inside&) = delete;
    Inside& operator=(const Inside&) = delete;

private:
    int& depth_;
};

// The depth is thread_local, so queries made on any other thread, such as the installation's, are
// dropped here.
void record(const fs::path& path) {
    if (panel_depth > 0) queries().push_back(path.string());
}

// Strips every trailing '/' but keeps a lone "/", so "/tmp/VST3//" becomes "/tmp/VST3" and "/"
// stays "/".
std::string without_trailing_separator(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

const std::vector<std::string>& panel_folder_queries() {
    return queries();
}

// Both sides are normalized, so "a/VST3/" and a recorded "a/VST3" count as one match.
size_t panel_queries_of(const std::string& folder) {
    const std::string wanted = without_trailing_separator(folder);
    return static_cast<size_t>(std::count_if(queries().begin(), queries().end(), [&](const std::string& path) {
        return without_trailing_separator(path) == wanted;
    }));
}

// Each call of the panel starts a fresh record: a test reads what one
// frame's panel queried.
void run_recording_panel_queries(FrameStep step) {
    // Any other step leaves the previous record untouched, so it still holds what the panel
    // queried in its last frame.
    if (step != draw_install_panel) {
        step();
        return;
    }
    queries().clear();
    Inside panel(panel_depth);
    step();
}

extern "C" {

// With linker wrapping, these __real_ names resolve to the library's own functions.
fs::file_status __real__ZNSt10filesystem6statusERKNS_7__cxx114pathE(const fs::path& path);
fs::file_status __real__ZNSt10filesystem6statusERKNS_7__cxx114pathERSt10error_code(const fs::path& path,
                                                                                   std::error_code& error);
fs::file_status __real__ZNSt10filesystem14symlink_statusERKNS_7__cxx114pathE(const fs::path& path);
fs::file_status __real__ZNSt10filesystem14symlink_statusERKNS_7__cxx114pathERSt10error_code(
    const fs::path& path, std::error_code& error);

// Each wrapper forwards the same arguments, so results and error reporting are those of the
// library call.
fs::file_status __wrap__ZNSt10filesystem6statusERKNS_7__cxx114pathE(const fs::path& path) {
    record(path);
    return __real__ZNSt10filesystem6statusERKNS_7__cxx114pathE(path);
}

fs::file_status __wrap__ZNSt10filesystem6statusERKNS_7__cxx114pathERSt10error_code(const fs::path& path,
                                                                                   std::error_code& error) {
    record(path);
    return __real__ZNSt10filesystem6statusERKNS_7__cxx114pathERSt10error_code(path, error);
}

fs::file_status __wrap__ZNSt10filesystem14symlink_statusERKNS_7__cxx114pathE(const fs::path& path) {
    record(path);
    return __real__ZNSt10filesystem14symlink_statusERKNS_7__cxx114pathE(path);
}

fs::file_status __wrap__ZNSt10filesystem14symlink_statusERKNS_7__cxx114pathERSt10error_code(
    const fs::path& path, std::error_code& error) {
    record(path);
    return __real__ZNSt10filesystem14symlink_statusERKNS_7__cxx114pathERSt10error_code(path, error);
}

}  // extern "C"
