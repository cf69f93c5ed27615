// The normal screens of a program at the current version, signed out, with
// a home and a program folder of their own, against the local server.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dev_server_fixture.h"
#include "screen_harness.h"
#include "temp_folder.h"

// Every shared variable that the screens use, back to its value at start-up
// (the destination folder at its default, the browser set up).
void reset_screen_state();

// Copies text into a field buffer, cut to its capacity.
void set_field(char* field, size_t capacity, const std::string& text);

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

    // Chooses the product in its combo. The closing list still takes the
    // mouse in the frame after the choice, so one more frame follows.
    void choose_product(const std::string& product);
    // Opens the version combo and gives its entries.
    std::vector<ScreenItem> open_version_list();
    // Opens the version list and chooses the entry at that place.
    void choose_version_entry(size_t entry);

    // The requests of one script since the last reset.
    int requests_to(const std::string& script) const;

    std::filesystem::path config_path() const;

    TempFolder program_folder_;
    std::unique_ptr<ScreenHarness> screen_;
};
