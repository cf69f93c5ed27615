// No test may touch the real home, Downloads or VST3 folders: before any
// test runs, HOME and the XDG folders point into a temporary folder.
#include <gtest/gtest.h>

#include "temp_folder.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    TempFolder home;
    ScopedEnv home_env("HOME", home.path().string());
    ScopedEnv config_env("XDG_CONFIG_HOME", (home.path() / ".config").string());
    return RUN_ALL_TESTS();
}
