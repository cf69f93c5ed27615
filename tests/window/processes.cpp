/*
 * Starts child processes through posix_spawnp with no shell, with an optional working folder,
 * environment overrides and output file, and reaps them by polling waitpid against a deadline.
 * spawn is the shared path: command_output gives it a pipe as standard output and reads that to
 * its end. VirtualDisplay starts Xvfb this way and learns its display number through a second
 * pipe.
 */
#include "processes.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The caller's variables are keyed by the text before '=', then each override replaces the entry
// of the same name: an override HOME=/x replaces the inherited HOME, and a text with no '=' is
// keyed by the whole text.
std::vector<std::string> merged_environment(const std::vector<std::string>& overrides) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        variables[text.substr(0, text.find('='))] = text;
    }
    for (const std::string& text : overrides) variables[text.substr(0, text.find('='))] = text;
    std::vector<std::string> merged;
    for (const auto& variable : variables) merged.push_back(variable.second);
    return merged;
}

// exec wants a nullptr-ended array of char*, pointing into each string's own buffer; texts must
// outlive the array unchanged.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// File actions run in the child in the order added: after the chdir a relative output_file opens
// inside folder, and a later output_fd replaces standard output only, leaving standard error on
// the file.
pid_t spawn(const std::vector<std::string>& command, const ProcessOptions& options, int output_fd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!options.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.folder.c_str());
    if (!options.output_file.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.output_file.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    if (output_fd >= 0) posix_spawn_file_actions_adddup2(&actions, output_fd, STDOUT_FILENO);
    std::vector<std::string> arguments = command;
    std::vector<std::string> environment = merged_environment(options.environment);
    std::vector<char*> argv = pointers_to(arguments);
    std::vector<char*> envp = pointers_to(environment);
    pid_t child = -1;
    const int result = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return result == 0 ? child : -1;
}

// Reads one line from fd, waiting at most limit in all.
std::string read_line(int fd, std::chrono::milliseconds limit) {
    // Empty on timeout, end of file or read error; text after the first newline is dropped. The
    // time left is recomputed before each poll, so the limit bounds the whole call and not each
    // read.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) return "";
        char buffer[64];
        const ssize_t count = read(fd, buffer, sizeof(buffer));
        if (count <= 0) return "";
        line.append(buffer, static_cast<size_t>(count));
    }
    return line.substr(0, line.find('\n'));
}

}  // namespace

pid_t start_process(const std::vector<std::string>& command, const ProcessOptions& options) {
    return spawn(command, options, -1);
}

bool wait_for_exit(pid_t child, std::chrono::milliseconds limit, int& status) {
    // waitpid gives 0 while the child runs and fails for one already reaped, which ends the wait
    // with false at once; otherwise it checks every 10 ms until the deadline.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) return true;
        if (done < 0 || std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void stop_process(pid_t child) {
    // Non-positive ids are ignored, so -1 markers are harmless; the final blocking waitpid reaps
    // the killed child.
    if (child <= 0) return;
    int status = 0;
    kill(child, SIGTERM);
    if (wait_for_exit(child, std::chrono::seconds(5), status)) return;
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
}

std::string command_output(const std::vector<std::string>& command, const std::vector<std::string>& environment) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return "";
    const pid_t child = spawn(command, {"", environment, ""}, pipe_fds[1]);
    // Closing the parent's write end lets read see end of file once the child closes its copy; if
    // spawn failed, no writer is left and the result is empty.
    close(pipe_fds[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t count; (count = read(pipe_fds[0], buffer, sizeof(buffer))) > 0;) output.append(buffer, count);
    close(pipe_fds[0]);
    int status = 0;
    if (child > 0) waitpid(child, &status, 0);
    return output;
}

bool port_open(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool open = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return open;
}

VirtualDisplay::VirtualDisplay(const std::string& log_file) : log_file_(log_file) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return;
    // Only the write end reaches Xvfb. The parent closes its own copy after the start so that, if
    // Xvfb ends without writing, read_line sees end of file instead of waiting out the 20 seconds.
    fcntl(pipe_fds[0], F_SETFD, FD_CLOEXEC);
    // Xvfb picks a free display and writes its number to the descriptor.
    // Without -noreset it resets whenever its last client leaves, and a
    // program that connects during the reset is turned away.
    server_ = start_process({"Xvfb", "-displayfd", std::to_string(pipe_fds[1]), "-screen", "0", "1600x1400x24",
                             "-nolisten", "tcp", "-noreset"},
                            {"", {}, log_file_});
    close(pipe_fds[1]);
    const std::string number = read_line(pipe_fds[0], std::chrono::seconds(20));
    close(pipe_fds[0]);
    // Xvfb writes the bare number, e.g. 99, giving the name :99.
    if (!number.empty()) name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
    stop_process(server_);
}

bool VirtualDisplay::running() {
    if (server_ <= 0) return false;
    int status = 0;
    // Any other result means it ended or cannot be waited for; clearing server_ keeps the
    // destructor from signalling it.
    if (waitpid(server_, &status, WNOHANG) == 0) return true;
    server_ = -1;
    return false;
}
