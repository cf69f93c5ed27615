// The fixture of the tests that extract downloaded packages: a home folder
// of its own (so the Downloads folder is fresh) and an existing destination
// folder "VST3/" beside it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "downloads.h"
#include "layout.h"
#include "temp_folder.h"

class PackageTest : public testing::Test {
protected:
    TempFolder root;
    ScopedEnv home{"HOME", (root.path() / "home").string()};
    ScopedEnv config{"XDG_CONFIG_HOME", (root.path() / "home" / ".config").string()};
    std::string target = root.folder() + "VST3/";

    void SetUp() override { std::filesystem::create_directories(target); }

    std::string downloaded(const std::string& zip_name) { return downloads_folder() + "/" + zip_name; }

    std::string package_zip(const std::string& version, const std::string& kind) {
        return downloaded(package_zip_name("Quenvold", version, kind));
    }
};
