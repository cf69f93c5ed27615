// Child processes of the real-window test and of the start-up benchmark:
// started without a shell, waited for with a time limit.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

struct ProcessOptions {
    // Working folder of the child; empty for the caller's.
    std::string folder;
    // Extra or replaced environment variables, "NAME=value".
    std::vector<std::string> environment;
    // Where standard output and error go; empty to keep the caller's.
    std::string output_file;
};

// Starts the program (looked up in PATH when the name has no '/'); -1 on
// failure. The child keeps the caller's descriptors that are not close-on-exec.
pid_t start_process(const std::vector<std::string>& command, const ProcessOptions& options = {});

// True with the exit status when the child ended within the time limit.
bool wait_for_exit(pid_t child, std::chrono::milliseconds limit, int& status);

// Asks the child to end, then kills it if it does not.
void stop_process(pid_t child);

// Runs a command to its end, with extra or replaced environment variables
// ("NAME=value"), and gives its standard output.
std::string command_output(const std::vector<std::string>& command, const std::vector<std::string>& environment = {});

// Something listens on the loopback port.
bool port_open(int port);

// A private X server: Xvfb on a free display, its output in log_file (whose
// folder must exist), stopped with the object.
class VirtualDisplay {
public:
    explicit VirtualDisplay(const std::string& log_file);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N", or empty when the server did not start.
    const std::string& name() const { return name_; }
    const std::string& log_file() const { return log_file_; }
    // Xvfb started and has not ended since.
    bool running();

private:
    pid_t server_ = -1;
    std::string name_;
    std::string log_file_;
};
