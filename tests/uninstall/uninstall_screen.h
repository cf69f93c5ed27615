// The uninstall buttons through real frames: an account signed in against
// the local server, and an install layout made by hand in a destination
// folder of the test's own.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "screen_fixture.h"
#include "temp_folder.h"
#include "test_accounts.h"

constexpr char QUENVOLD_BASS[] = "Quenvold Bass Edition";
constexpr char QUENVOLD_CASE[] = "Quenvold Case Edition";
constexpr char TALDORVINE[] = "Taldorvine Amp Suite";
constexpr char NO_VERSIONS_PRODUCT[] = "Oskavelund Drive";
constexpr char SPACES_ONLY_PRODUCT[] = "   ";
constexpr char PARENT_WORD_PRODUCT[] = ".. Escape";
// Words that name a shared folder of the layout or a Windows device.
constexpr char MODELS_WORD_PRODUCT[] = "Models Pack";
constexpr char PWRCABS_WORD_PRODUCT[] = "pwrcabs Bundle";
constexpr char HOLDING_WORD_PRODUCT[] = "_presetsTmp.1 Kit";
constexpr char DEVICE_WORD_PRODUCT[] = "CON.x Amp";
extern const std::string LONG_WORD_PRODUCT;

// Paths below the destination folder, as lay_out takes them.
using Paths = std::vector<std::string>;
Paths joined(std::initializer_list<Paths> parts);

class UninstallScreenTest : public ScreenTest {
protected:
    void SetUp() override;

    // Signs in; the account's products are offered.
    void sign_in_account(const std::string& email);

    // Paths relative to the destination folder: a folder ends with "/",
    // anything else becomes a file holding its own name. The destination
    // is emptied first.
    void lay_out(const Paths& paths);
    // What is below the destination folder, in the form lay_out takes,
    // every parent folder listed, sorted.
    Paths paths_left() const;

    // The destination folder's own name holds a product word and a space,
    // so that only the last component of a path can match.
    std::filesystem::path destination_path() const { return destination_root_.path() / "Quenvold plugins"; }

private:
    TempFolder destination_root_;
};
