#include "demo_tour.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <opencv2/core.hpp>

#include "app_state.h"
#include "choosers.h"
#include "dev_server.h"
#include "real_window.h"
#include "screen_harness.h"
#include "sign_in.h"
#include "uninstall.h"
#include "wait_until.h"

namespace fs = std::filesystem;

const char TOUR_PRODUCT[] = "Quenvold Bass Edition";

namespace {

std::string file_text(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool holds_no_file(const fs::path& folder) {
    return !fs::exists(folder) || fs::is_empty(folder);
}

// Where the real program draws its widgets: the program's own frame code,
// run headless at the same content scale (the screen harness), is led
// through the same steps against the same server, so each of its items lies
// where the real window draws it. It never installs, swaps or uninstalls: it
// only looks at the real program's destination folder.
class Tour {
public:
    Tour(const TourWindow& window, const std::function<void(const TourStep&)>& after_step)
        : window_(window), after_step_(after_step) {
        show_normal_screens();
        destination_folder = window_.home + ".vst3/";
        // The model writes no configuration of its own.
        config_written = true;
        model_.run_frames();
    }

    void run() {
        const fs::path brand = window_.home + ".vst3/Norvalinth";
        const fs::path product = brand / "Quenvold";

        cv::Mat shot = screenshot("1_signed_out");
        if (shot.empty()) fail("the window never showed a whole frame");
        step_done("1_signed_out", shot);

        shot = type_into("2_signed_in", shot, item_rect(ItemKind::InputText, EMAIL_FIELD_LABEL), DEMO_EMAIL);
        shot = type_into("2_signed_in", shot, item_rect(ItemKind::InputText, PASSWORD_FIELD_LABEL), DEMO_PASSWORD);
        click(item_rect(ItemKind::Button, LOG_IN_LABEL));
        std::strcpy(email_input, DEMO_EMAIL);
        std::strcpy(password_input, DEMO_PASSWORD);
        model_.click(LOG_IN_LABEL);
        if (!user_verified) fail("the layout model could not sign in");
        // The screens below the button take their places in the next frame.
        model_.run_frames();
        const cv::Rect products = item_rect(ItemKind::Combo, PRODUCT_COMBO_LABEL);
        shot = wait_for_change("2_signed_in", shot, products);
        step_done("2_signed_in", shot);

        click(products);
        model_.click(PRODUCT_COMBO_LABEL);
        model_.run_frames();
        const cv::Rect entry = item_rect(ItemKind::Selectable, TOUR_PRODUCT);
        shot = wait_for_change("3_product_chosen", shot, entry);
        click(entry);
        model_.click(TOUR_PRODUCT);
        model_.run_frames();
        const cv::Rect install = item_rect(ItemKind::Button, "INSTALL");
        shot = wait_for_change("3_product_chosen", shot, install);
        step_done("3_product_chosen", shot);

        click(install);
        // Complete once the last package is extracted and its zip deleted.
        wait_for_disk("the install", [&] {
            return fs::exists(brand / "Models/Fuzz.model") && holds_no_file(window_.home + "Downloads");
        });
        model_.run_frames();
        const cv::Rect swap = item_rect(ItemKind::Button, "SWAP GUI");
        const cv::Rect skin_label = skin_label_rect();
        const cv::Rect uninstall = item_rect(ItemKind::Button, UNINSTALL_LABEL);
        shot = wait_for_change("4_installed", shot, swap);
        step_done("4_installed", shot);

        click(swap);
        wait_for_disk("the skin swap", [&] { return fs::exists(product / "Quenvold_3D.qzb"); });
        // The skin row's label, under its button, names the other skin now.
        shot = wait_for_change("5_skin_swapped", shot, skin_label);
        step_done("5_skin_swapped", shot);

        click(uninstall);
        wait_for_disk("the uninstall", [&] { return !fs::exists(product) && !fs::exists(brand / "Models"); });
        // The skin row is gone, the INSTALL button takes its place.
        step_done("6_uninstalled", wait_for_change("6_uninstalled", shot, swap));
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        throw TourFailure(what + "; the program's output: " + file_text(window_.program_log));
    }

    std::string screenshot_file(const std::string& name) const { return window_.screenshots + "/" + name + ".png"; }

    cv::Mat screenshot(const std::string& name) const {
        return window_screenshot(window_.display, window_.window, screenshot_file(name));
    }

    void step_done(const std::string& name, const cv::Mat& shot) const {
        if (shot.empty()) fail("no screenshot of step " + name);
        after_step_({name, screenshot_file(name)});
    }

    cv::Rect item_rect(ItemKind kind, const std::string& label) const {
        const ScreenItem* item = model_.find(kind, label);
        if (!item) fail("the layout model draws no \"" + label + "\"");
        return rect_of(*item);
    }

    // The text line that follows the "SWAP GUI" button.
    cv::Rect skin_label_rect() const {
        const std::vector<ScreenItem>& items = model_.items();
        const ScreenItem* swap = model_.find(ItemKind::Button, "SWAP GUI");
        if (!swap || swap + 1 == items.data() + items.size()) fail("the layout model draws no skin row");
        const ScreenItem& label = *(swap + 1);
        return cv::Rect(cv::Point(static_cast<int>(label.min.x), static_cast<int>(label.min.y)),
                        cv::Point(static_cast<int>(swap->max.x), static_cast<int>(label.max.y)));
    }

    void click(const cv::Rect& rect) const { click_in_window(window_.display, window_.window, rect); }

    // The window once what it shows in rect differs from before, kept as name.
    cv::Mat wait_for_change(const std::string& name, const cv::Mat& before, const cv::Rect& rect) const {
        cv::Mat shot;
        const bool changed = wait_until([&] {
            shot = screenshot(name);
            return !shot.empty() && !same_pixels(shot, before, rect);
        });
        if (!changed) fail(name + ": the window did not change");
        return shot;
    }

    // Typed keys reach only an active field: after the click, the typing
    // waits until the field shows its text cursor, which an active field
    // alone draws. Gives that screenshot.
    cv::Mat type_into(const std::string& name, const cv::Mat& before, const cv::Rect& field,
                      const std::string& text) const {
        click(field);
        const cv::Mat active = wait_for_change(name, before, field);
        xdotool(window_.display, {"type", "--delay", "20", text});
        return active;
    }

    template <typename Condition>
    void wait_for_disk(const std::string& what, Condition condition) const {
        if (!wait_until(condition)) fail(what + " did not complete on disk");
    }

    const TourWindow& window_;
    const std::function<void(const TourStep&)>& after_step_;
    ScreenHarness model_;
};

}  // namespace

void run_demo_tour(const TourWindow& window, const std::function<void(const TourStep&)>& after_step) {
    Tour(window, after_step).run();
}
