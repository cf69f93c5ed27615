// Time and peak memory of a command, measured by the peak_memory program.
#pragma once

#include <string>
#include <vector>

struct MeasuredRun {
    double seconds = 0;
    double peak_mib = 0;
    // The command's exit code; 128 when it could not be run or measured.
    int exit_code = 128;
};

// Runs the command (looked up in PATH when its name has no '/') to its end.
MeasuredRun run_measured(const std::vector<std::string>& command);
