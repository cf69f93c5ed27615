/*
 * Drives the real program from outside through X tools: xdotool finds and clicks its window, and
 * ImageMagick's import takes screenshots that OpenCV reads back. Every helper that waits polls
 * inside wait_until, so that bound sets each wait limit. Callers compare screenshots with
 * same_pixels on rectangles from rect_of to wait for a region to change.
 */
#include "real_window.h"

#include <chrono>
#include <sstream>
#include <thread>

#include <opencv2/imgcodecs.hpp>

#include "processes.h"
#include "wait_until.h"

namespace {

const cv::Vec3b CLEAR_COLOUR(230, 230, 220);

std::string display_variable(const std::string& display) {
    return "DISPLAY=" + display;
}

// Margins in the clear colour at both far corners, the banner between them.
bool whole_frame(const cv::Mat& shot) {
    if (shot.empty()) return false;
    // Indexed row first: the pixel 3 inside the banner's bottom-right corner, (320, 681), must be
    // neither the clear colour nor black.
    const cv::Vec3b banner_corner = shot.at<cv::Vec3b>(BANNER_BOTTOM - 3, BANNER_RIGHT - 3);
    return shot.at<cv::Vec3b>(1, 1) == CLEAR_COLOUR && shot.at<cv::Vec3b>(shot.rows - 2, shot.cols - 2) == CLEAR_COLOUR &&
           banner_corner != CLEAR_COLOUR && banner_corner != cv::Vec3b(0, 0, 0);
}

}  // namespace

pid_t start_local_server(const std::string& files_folder, const std::string& log_file,
                         const std::vector<std::string>& extra_arguments) {
    std::vector<std::string> command = {std::string(VORNEL_RUN_DIR) + "/vornel_dev_server",
                                        "--port",
                                        std::to_string(DEV_SERVER_PORT),
                                        "--certs",
                                        CERTS_DIR,
                                        "--files",
                                        files_folder};
    command.insert(command.end(), extra_arguments.begin(), extra_arguments.end());
    const pid_t server = start_process(command, {"", {}, log_file});
    if (server <= 0) return -1;
    int status = 0;
    // Polling stops once the port answers or the server has ended; the second port_open tells
    // those apart and also fails when the wait ran out.
    const bool listening = wait_until([&] {
        return port_open(DEV_SERVER_PORT) || wait_for_exit(server, std::chrono::milliseconds(0), status);
    }) && port_open(DEV_SERVER_PORT);
    if (listening) return server;
    stop_process(server);
    return -1;
}

pid_t start_program(const std::string& program_path, const std::string& working_folder, const std::string& display,
                    const std::string& home, const std::string& log_file) {
    // XDG_CONFIG_HOME is set too, so the program's configuration stays under the given home.
    return start_process({program_path},
                         {working_folder,
                          {display_variable(display), "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config"},
                          log_file});
}

WindowWait wait_for_window(const std::string& display, pid_t program) {
    WindowWait wait;
    wait_until([&] {
        // Only visible windows whose name matches the whole title; xdotool prints decimal ids, and
        // the first is taken.
        const std::vector<std::string> found = xdotool(display, {"search", "--onlyvisible", "--name", "^Norvalinth Vornel$"});
        if (!found.empty()) {
            wait.window = std::stoul(found.front());
            return true;
        }
        // A probe with no wait; when the program has ended it is reaped and the search stops.
        wait.program_ended = wait_for_exit(program, std::chrono::milliseconds(0), wait.status);
        if (!wait.program_ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return wait.program_ended;
    });
    return wait;
}

std::vector<std::string> xdotool(const std::string& display, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xdotool");
    // Only standard output is split into lines; xdotool's errors are not captured.
    std::istringstream output(command_output(arguments, {display_variable(display)}));
    std::vector<std::string> lines;
    for (std::string line; std::getline(output, line);) lines.push_back(line);
    return lines;
}

cv::Mat window_screenshot(const std::string& display, unsigned long window, const std::string& file) {
    cv::Mat shot;
    wait_until([&] {
        command_output({"import", "-window", std::to_string(window), file}, {display_variable(display)});
        shot = cv::imread(file, cv::IMREAD_COLOR);
        if (whole_frame(shot)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return false;
    });
    // Checked again because wait_until's result is ignored; the file keeps the last attempt even
    // when no frame was whole.
    return whole_frame(shot) ? shot : cv::Mat();
}

cv::Rect rect_of(const ScreenItem& item) {
    // Float corners are truncated: min (10.6, 40.2) and max (100.9, 60.0) give a rect from (10,
    // 40) to (100, 60), 90 by 20.
    return cv::Rect(cv::Point(static_cast<int>(item.min.x), static_cast<int>(item.min.y)),
                    cv::Point(static_cast<int>(item.max.x), static_cast<int>(item.max.y)));
}

void click_in_window(const std::string& display, unsigned long window, const cv::Rect& rect) {
    // Integer midpoint: that rect is clicked at (55, 50), relative to the window, with the left
    // button.
    const cv::Point centre = (rect.tl() + rect.br()) / 2;
    xdotool(display, {"mousemove", "--window", std::to_string(window), std::to_string(centre.x),
                      std::to_string(centre.y), "click", "1"});
}

bool same_pixels(const cv::Mat& a, const cv::Mat& b, const cv::Rect& rect) {
    const cv::Rect inside(0, 0, std::min(a.cols, b.cols), std::min(a.rows, b.rows));
    // Different sizes or a rect not wholly inside give false, so callers read them as a change.
    if (a.size() != b.size() || (rect & inside) != rect) return false;
    cv::Mat difference;
    cv::absdiff(a(rect), b(rect), difference);
    // reshape(1) folds the three channels into one, as countNonZero needs a single channel.
    return cv::countNonZero(difference.reshape(1)) == 0;
}
