// The demo's tour of the real program by real clicks: sign in to the demo
// account, install a product, swap its skin, uninstall it. Run by
// "./run demo --headless" and by the real-window test.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

extern const char TOUR_PRODUCT[];

// The program's window that the tour drives.
struct TourWindow {
    std::string display;
    unsigned long window;
    // The program's home, ending with '/': its VST3 folder is in there.
    std::string home;
    // Where each step's screenshot goes.
    std::string screenshots;
    // The program's output, quoted when a step fails.
    std::string program_log;
};

struct TourStep {
    // "1_signed_out" to "6_uninstalled".
    std::string name;
    std::string screenshot;
};

// A step that did not come about, and why.
class TourFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Runs the tour; after_step runs once each step's screenshot is kept.
// Throws TourFailure.
void run_demo_tour(const TourWindow& window, const std::function<void(const TourStep&)>& after_step);
