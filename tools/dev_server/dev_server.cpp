/*
 * Runs the dev server on cpp-httplib's SSLServer, with one process-wide ServerState guarded by a
 * single mutex. Each request goes through handle. It is recorded, then find_reply picks a script
 * or file reply under the lock (overrides first, then the catalog) together with any fault set for
 * the path. ready_reply builds a pending zip outside the lock, and send_reply chooses a content
 * provider for the fault. Stalled, held and dribbled transfers wait on one condition variable,
 * woken by release_held_transfers or stop_dev_server. start_dev_server binds, runs the listener on
 * its own thread and waits until it accepts.
 */
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "dev_server_parts.h"

namespace {

// Upper bound on each write to the sink, so large bodies are read and sent piece by piece.
constexpr size_t CHUNK_SIZE = 64 * 1024;
// Never a pause that a stall limit of a second would catch, yet even the
// shortest reply ("1.4.1,1\n") takes seconds.
constexpr auto DRIBBLE_PAUSE = std::chrono::milliseconds(600);
const char CGI_BIN_PATH[] = "/cgi-bin/";
const char LISTEN_ADDRESS[] = "127.0.0.1";
// A listener that has not begun to accept by then never will.
constexpr auto LISTEN_LIMIT = std::chrono::seconds(10);

// status matters only for ErrorStatus.
struct FaultSetting {
    DevFault fault = DevFault::None;
    int status = 0;
};

// A response body, in memory or streamed from a file opened per response.
struct Body {
    std::shared_future<std::string> bytes;
    std::shared_ptr<std::ifstream> file;
    uint64_t size = 0;

    // substr throws only when offset is past the end, and the callers below keep offset within
    // size. A file read is cut to gcount, so a short or failed read returns fewer bytes, and the
    // providers end the transfer on an empty chunk.
    std::string read(uint64_t offset, uint64_t length) const {
        if (bytes.valid()) return bytes.get().substr(offset, length);
        std::string chunk(length, '\0');
        file->seekg(static_cast<std::streamoff>(offset));
        file->read(chunk.data(), static_cast<std::streamsize>(length));
        chunk.resize(static_cast<size_t>(file->gcount()));
        return chunk;
    }
};

// A reply with found false and no fault becomes a 404 in handle.
struct Reply {
    bool found = false;
    Body body;
    std::shared_future<std::string> pending;  // a catalog file not made yet
    std::string content_type;
    FaultSetting fault;
};

struct ServerState {
    std::mutex mutex;
    // Wakes stalled and held transfers.
    std::condition_variable transfers_waiting;
    // Set by stop_dev_server and cleared by start_dev_server; every waiting provider checks it.
    bool stopping = false;
    // Cleared by reset_dev_server, so holds apply again after a reset.
    bool holds_released = false;
    DevCatalog catalog = demo_catalog();
    // files is built from catalog, which relies on catalog being declared, and so initialized,
    // first.
    FileMap files = catalog_files(catalog);
    // Maps a URL path to a disk file. It is looked up before files, so it overrides the catalog.
    std::map<std::string, std::filesystem::path> extra_files;
    std::map<std::string, std::string> script_replies;
    std::map<std::string, FaultSetting> faults;
    std::vector<RecordedRequest> requests;
};

ServerState& state() {
    // A function-local static, built once on first use with thread-safe initialization.
    static ServerState instance;
    return instance;
}

// Set only after a successful bind. It is null when no server runs, which stop_dev_server checks.
std::unique_ptr<httplib::SSLServer> server;
std::thread listener;
// Set by the listener thread once listen_after_bind returns, so the waits below end when listening
// failed or finished.
std::atomic<bool> listener_ended{false};

// Call with the state locked.
void use_catalog(const DevCatalog& catalog) {
    ServerState& s = state();
    // Replacing files drops the map's futures, but replies already found hold their own copies and
    // still complete.
    s.catalog = catalog;
    s.files = catalog_files(catalog);
}

void record(const httplib::Request& request) {
    // Built before locking, so only the push happens under the mutex.
    RecordedRequest recorded{request.method, request.path, {}, request.body, request.target};
    for (const auto& header : request.headers) recorded.headers.emplace_back(header.first, header.second);
    std::lock_guard<std::mutex> lock(state().mutex);
    state().requests.push_back(std::move(recorded));
}

Body memory_body(const std::shared_future<std::string>& bytes) {
    Body body;
    body.bytes = bytes;
    // get() runs a deferred zip build on the calling thread if no request has built it yet.
    body.size = bytes.get().size();
    return body;
}

Body memory_body(std::string text) {
    // Wraps ready text in a fulfilled promise, so script replies and zips share one kind of body.
    std::promise<std::string> ready;
    ready.set_value(std::move(text));
    return memory_body(ready.get_future().share());
}

// False when the file cannot be read.
bool open_disk_body(const std::filesystem::path& path, Body& body) {
    // The file is opened per response, so each response keeps its own read position. A size error
    // or a failed open returns false, and the path is then answered as not found.
    body.file = std::make_shared<std::ifstream>(path, std::ios::binary);
    std::error_code error;
    body.size = std::filesystem::file_size(path, error);
    return !error && *body.file;
}

// Call with the state locked.
Reply script_response(const std::string& script, const std::string& request_body) {
    ServerState& s = state();
    Reply reply;
    // A text set with set_script_reply wins over the catalog's reply.
    auto replaced = s.script_replies.find(script);
    std::optional<std::string> text =
        replaced != s.script_replies.end() ? replaced->second : script_reply(s.catalog, script, request_body);
    if (!text) return reply;
    reply.found = true;
    reply.body = memory_body(*text);
    reply.content_type = "text/plain";
    return reply;
}

// Call with the state locked.
Reply file_response(const std::string& path) {
    ServerState& s = state();
    Reply reply;
    reply.content_type = "application/zip";
    // Disk files win over catalog zips of the same path. The zip is only referenced here, and
    // ready_reply builds it after the lock is released.
    if (auto extra = s.extra_files.find(path); extra != s.extra_files.end()) {
        reply.found = open_disk_body(extra->second, reply.body);
    } else if (auto file = s.files.find(path); file != s.files.end()) {
        reply.found = true;
        reply.pending = file->second;
    }
    return reply;
}

Reply find_reply(const httplib::Request& request) {
    std::lock_guard<std::mutex> lock(state().mutex);
    const std::string& path = request.path;
    Reply reply;
    // Only POSTs under /cgi-bin/ reach scripts, and a POST elsewhere finds nothing. sizeof minus
    // one skips the prefix without its terminator, so "/cgi-bin/check_user.sh" gives
    // "check_user.sh".
    if (request.method == "POST" && path.rfind(CGI_BIN_PATH, 0) == 0) {
        reply = script_response(path.substr(sizeof CGI_BIN_PATH - 1), request.body);
    } else if (request.method != "POST") {
        reply = file_response(path);
    }
    // Faults are keyed by the full request path and apply whether or not anything was found there.
    if (auto fault = state().faults.find(path); fault != state().faults.end()) reply.fault = fault->second;
    return reply;
}

// Makes a catalog file outside the lock, so other requests go on meanwhile.
Reply ready_reply(const httplib::Request& request) {
    Reply reply = find_reply(request);
    // Runs after find_reply has released the lock, so the first build of a large zip blocks only
    // this request.
    if (reply.pending.valid()) reply.body = memory_body(reply.pending);
    return reply;
}

std::string status_text(int status) {
    switch (status) {
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        // Any other status still gets a page, titled with its number and "Error".
        default: return "Error";
    }
}

void send_error_page(int status, httplib::Response& response) {
    response.status = status;
    const std::string title = std::to_string(status) + " " + status_text(status);
    response.set_content("<html><head><title>" + title + "</title></head><body><h1>" + title +
                             "</h1></body></html>\n",
                         "text/html");
}

void wait_for_stop() {
    std::unique_lock<std::mutex> lock(state().mutex);
    state().transfers_waiting.wait(lock, [] { return state().stopping; });
}

// True once held transfers may go on; false when the server stops first.
bool wait_for_release() {
    std::unique_lock<std::mutex> lock(state().mutex);
    // Both flags are checked, and once stopping is set the result is false even if holds were
    // released.
    state().transfers_waiting.wait(lock, [] { return state().stopping || state().holds_released; });
    return !state().stopping;
}

void send_chunked(const Body& body, const std::string& content_type, httplib::Response& response) {
    response.set_chunked_content_provider(content_type, [body](size_t offset, httplib::DataSink& sink) {
        // offset counts the bytes already sent; reaching size ends the chunked stream normally.
        if (offset >= body.size) {
            sink.done();
            return true;
        }
        std::string chunk = body.read(offset, CHUNK_SIZE);
        return !chunk.empty() && sink.write(chunk.data(), chunk.size());
    });
}

// Announces the whole length; sends only up to limit, then stalls or closes.
void send_with_length(const Body& body, uint64_t limit, bool stall, const std::string& content_type,
                      httplib::Response& response) {
    response.set_content_provider(
        body.size, content_type, [body, limit, stall](size_t offset, size_t length, httplib::DataSink& sink) {
            // Past limit the provider returns false, which ends the response short of its
            // announced length. With CutShort a 1000-byte body sends bytes 0 to 499. With Stall,
            // limit is 0, so the first call waits for the stop before failing.
            if (offset >= limit) {
                if (stall) wait_for_stop();
                return false;
            }
            // Never reads past limit, so the cut falls exactly there.
            std::string chunk = body.read(offset, std::min<uint64_t>({length, CHUNK_SIZE, limit - offset}));
            return !chunk.empty() && sink.write(chunk.data(), chunk.size());
        });
}

// Announces the whole length; sends it once held transfers are released.
void send_held(const Body& body, const std::string& content_type, httplib::Response& response) {
    response.set_content_provider(
        body.size, content_type, [body](size_t offset, size_t length, httplib::DataSink& sink) {
            // Only the first call waits; once released, the rest of the body streams without
            // further checks.
            if (offset == 0 && !wait_for_release()) return false;
            std::string chunk = body.read(offset, std::min<uint64_t>(length, CHUNK_SIZE));
            return !chunk.empty() && sink.write(chunk.data(), chunk.size());
        });
}

// One byte after each pause; ends early when a write fails (the client went
// away) or the server stops.
void send_dribbled(const Body& body, const std::string& content_type, httplib::Response& response) {
    response.set_content_provider(body.size, content_type, [body](size_t offset, size_t, httplib::DataSink& sink) {
        {
            std::unique_lock<std::mutex> lock(state().mutex);
            // wait_for returns the predicate's value: true means the server is stopping, so the
            // transfer ends, while a timeout is the pause itself. An eight-byte body thus takes
            // about 4.8 seconds.
            if (state().transfers_waiting.wait_for(lock, DRIBBLE_PAUSE, [] { return state().stopping; })) {
                return false;
            }
        }
        // Ignores the offered length and sends exactly one byte per call.
        std::string byte = body.read(offset, 1);
        return !byte.empty() && sink.write(byte.data(), byte.size());
    });
}

// Ends only when a write fails (the client went away) or the server stops.
void send_endless(const std::string& content_type, httplib::Response& response) {
    response.set_chunked_content_provider(content_type, [](size_t, httplib::DataSink& sink) {
        // The body is ignored, and 64 KiB of 'x' are written on each call until a write fails or
        // stopping is set.
        const std::string filler(CHUNK_SIZE, 'x');
        {
            std::lock_guard<std::mutex> lock(state().mutex);
            if (state().stopping) return false;
        }
        return sink.write(filler.data(), filler.size());
    });
}

void send_reply(const Reply& reply, httplib::Response& response) {
    const Body& body = reply.body;
    const std::string& type = reply.content_type;
    switch (reply.fault.fault) {
        case DevFault::ErrorStatus: return send_error_page(reply.fault.status, response);
        case DevFault::NoLength: return send_chunked(body, type, response);
        // Half the length, rounded down: a 7-byte body sends 3.
        case DevFault::CutShort: return send_with_length(body, body.size / 2, false, type, response);
        case DevFault::Stall: return send_with_length(body, 0, true, type, response);
        case DevFault::Hold: return send_held(body, type, response);
        case DevFault::Endless: return send_endless(type, response);
        case DevFault::Dribble: return send_dribbled(body, type, response);
        case DevFault::Redirect:
            response.status = 302;
            // Redirect only sets status and Location, then falls through to send the normal body
            // below.
            response.set_header("Location", "/moved");
            break;
        case DevFault::None: break;
    }
    // In-memory bodies go out whole with set_content. Disk bodies stream with their full size as
    // the limit.
    if (body.bytes.valid()) return response.set_content(body.bytes.get(), type);
    send_with_length(body, body.size, false, type, response);
}

void handle(const httplib::Request& request, httplib::Response& response) {
    record(request);
    Reply reply = ready_reply(request);
    // A path with a fault still shows its fault behavior even when nothing is served there, then
    // with an empty body.
    if (!reply.found && reply.fault.fault == DevFault::None) return send_error_page(404, response);
    send_reply(reply, response);
}

bool wait_until_listening() {
    const auto deadline = std::chrono::steady_clock::now() + LISTEN_LIMIT;
    // Polls each millisecond and gives up when the listener thread has already returned or
    // LISTEN_LIMIT has passed.
    while (!server->is_running()) {
        if (listener_ended || std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Stopping a listener that has not begun to accept yet does nothing, so
// the stop waits for it to begin, unless it ends by itself.
void end_listener() {
    while (!listener_ended && !server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // stop makes listen_after_bind return so the join can finish. The reset then frees the server,
    // so a later start begins without one.
    server->stop();
    listener.join();
    server.reset();
}

}  // namespace

void set_dev_catalog(const DevCatalog& catalog) {
    std::lock_guard<std::mutex> lock(state().mutex);
    use_catalog(catalog);
}

void serve_file(const std::string& path, const std::filesystem::path& file) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().extra_files[path] = file;
}

void set_script_reply(const std::string& script, const std::string& text) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().script_replies[script] = text;
}

void set_dev_fault(const std::string& path, DevFault fault, int status) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().faults[path] = {fault, status};
}

void reset_dev_server() {
    std::lock_guard<std::mutex> lock(state().mutex);
    ServerState& s = state();
    use_catalog(demo_catalog());
    s.extra_files.clear();
    s.script_replies.clear();
    s.faults.clear();
    s.requests.clear();
    // Leaves stopping untouched; clearing holds_released makes later held transfers wait again.
    s.holds_released = false;
}

void release_held_transfers() {
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        state().holds_released = true;
    }
    // Notified after the lock is dropped, so woken waiters can take it at once.
    state().transfers_waiting.notify_all();
}

std::vector<RecordedRequest> recorded_requests() {
    std::lock_guard<std::mutex> lock(state().mutex);
    // Returns a copy, so callers can read it while new requests arrive.
    return state().requests;
}

std::string header_value(const RecordedRequest& request, const std::string& name) {
    auto same_letters = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    for (const auto& [header, value] : request.headers) {
        // The two-range std::equal also requires equal lengths. An absent header and an empty one
        // both give "".
        if (std::equal(header.begin(), header.end(), name.begin(), name.end(), same_letters)) return value;
    }
    return "";
}

bool start_dev_server(int port, const std::string& certificate_file, const std::string& key_file) {
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        // Cleared first, so the stop of an earlier run does not end this run's transfers.
        state().stopping = false;
    }
    auto candidate = std::make_unique<httplib::SSLServer>(certificate_file.c_str(), key_file.c_str());
    // Invalid when the certificate or key cannot be loaded.
    if (!candidate->is_valid()) return false;
    // One request per connection: no idle connection delays a stop.
    candidate->set_keep_alive_max_count(1);
    candidate->Get(".*", handle);
    candidate->Post(".*", handle);
    // The library's default adds SO_REUSEPORT, with which a second server on
    // the port would start and share the connections instead of failing.
    candidate->set_socket_options([](socket_t socket) {
        int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const void*>(&yes), sizeof(yes));
    });
    // On failure, candidate is destroyed here and server stays unset.
    if (!candidate->bind_to_port(LISTEN_ADDRESS, port)) return false;
    server = std::move(candidate);
    listener_ended = false;
    // listen_after_bind blocks until the stop, and the flag tells the waits that it has returned.
    listener = std::thread([] {
        server->listen_after_bind();
        listener_ended = true;
    });
    if (wait_until_listening()) return true;
    // Tears the thread down whether listening failed or only took too long to begin.
    end_listener();
    return false;
}

void stop_dev_server() {
    if (!server) return;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        // Set under the lock before notifying, so no waiter can check the predicate and then miss
        // the wakeup.
        state().stopping = true;
    }
    state().transfers_waiting.notify_all();
    end_listener();
}
