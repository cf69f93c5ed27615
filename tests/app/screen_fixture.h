// The normal screens of a program at the current version, signed out, with
// a home and a program folder of their own, against the local server.
#pragma once

#include <memory>
#include <string>

#include "dev_server_fixture.h"
#include "screen_harness.h"
#include "temp_folder.h"

// Every shared variable that the screens use, back to its value at start-up
// (the destination folder at its default, the browser set up).
void reset_screen_state();

// Copies text into a field buffer, cut to its capacity.
void set_field(char* field, size_t capacity, const std::string& text);

// Presses the mouse on the item's centre in one frame, releases in the next.
void click_item(ScreenHarness& screen, const ScreenItem& item);

// The items of a kind whose visible label is label, in drawing order.
std::vector<ScreenItem> items_labelled(const ScreenHarness& screen, ItemKind kind, const std::string& label);

class ScreenTest : public DevServerTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Types nothing: puts the texts into the fields, then clicks "LOG IN".
    // One frame more follows the click: the rows that come with the product
    // list take their places only then, and a user clicks on what they see.
    void sign_in(const std::string& email, const std::string& password);
    void sign_in_demo();

    // The requests of one script since the last reset.
    int requests_to(const std::string& script) const;

    std::filesystem::path config_path() const;

    TempFolder program_folder_;
    std::unique_ptr<ScreenHarness> screen_;
};
