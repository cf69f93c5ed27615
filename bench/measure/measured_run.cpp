/*
 * Runs a command under the peak_memory program, with that program's standard output piped back and
 * parsed into seconds and MiB. The exit code is kept only when the measure was read and the child
 * exited normally; otherwise it stays 128.
 */
#include "measured_run.h"

#include <cstdio>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Same value as MeasuredRun's default exit code, so a failed execv reads as not measured.
constexpr int NOT_MEASURED = 128;

// Reads what peak_memory prints: "<peak RSS in KiB> <wall seconds>".
bool read_measure(int fd, MeasuredRun& run) {
    std::FILE* output = fdopen(fd, "r");
    if (!output) return false;
    long peak_kib = 0;
    const bool read = std::fscanf(output, "%ld %lf", &peak_kib, &run.seconds) == 2;
    std::fclose(output);
    // For example, 65536 KiB gives 64.0 MiB.
    run.peak_mib = static_cast<double>(peak_kib) / 1024.0;
    return read;
}

}  // namespace

MeasuredRun run_measured(const std::vector<std::string>& command) {
    std::vector<std::string> words = {PEAK_MEMORY_PROGRAM};
    words.insert(words.end(), command.begin(), command.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int channel[2];
    MeasuredRun run;
    if (pipe(channel) != 0) return run;
    // No shell: the words go to the command as they are.
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        dup2(channel[1], STDOUT_FILENO);
        execv(argv[0], argv.data());
        _exit(NOT_MEASURED);
    }
    close(channel[1]);
    const bool read = child > 0 && read_measure(channel[0], run);
    // When fork failed, read_measure never ran, so its fclose never closed this end.
    if (child <= 0) close(channel[0]);
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && read && WIFEXITED(status)) {
        run.exit_code = WEXITSTATUS(status);
    }
    return run;
}
