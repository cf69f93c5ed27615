/*
 * Names the frame's steps so tests can record which panels ran. run_and_record appends a step's
 * name to the shared list that panel_calls() returns, then runs the step. A step that is missing
 * from the table is recorded under UNNAMED_STEP.
 */
#include "panel_calls.h"

#include "choosers.h"
#include "config_file.h"
#include "destination_row.h"
#include "install_panel.h"
#include "self_update.h"
#include "sign_in.h"
#include "uninstall.h"
#include "uninstall_all.h"

namespace {

struct NamedStep {
    FrameStep step;
    const char* name;
};

// Pairs a function with its own name spelled as text, so a table entry cannot disagree with the
// function it names.
#define NAMED_STEP(function) {function, #function}

const NamedStep NAMED_STEPS[] = {
    NAMED_STEP(draw_credentials),     NAMED_STEP(draw_login_button),    NAMED_STEP(draw_uninstall_all_button),
    NAMED_STEP(draw_destination_row), NAMED_STEP(draw_product_chooser), NAMED_STEP(draw_version_chooser),
    NAMED_STEP(draw_install_panel),   NAMED_STEP(draw_uninstall_button), NAMED_STEP(draw_update_panel),
    NAMED_STEP(write_config_file)};

// A step that the frame gained shows up in the record too.
const char UNNAMED_STEP[] = "a step without a name here";

// Compares function pointers in table order.
const char* name_of(FrameStep step) {
    for (const NamedStep& named : NAMED_STEPS) {
        if (named.step == step) return named.name;
    }
    return UNNAMED_STEP;
}

}  // namespace

std::vector<std::string>& panel_calls() {
    static std::vector<std::string> calls;
    return calls;
}

void run_and_record(FrameStep step) {
    // The name is recorded before the step runs, so a step that fails still shows up in the
    // record.
    panel_calls().push_back(name_of(step));
    step();
}
