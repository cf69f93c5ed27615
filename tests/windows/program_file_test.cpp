// The built Vornel.exe as Windows reads it: the version that Explorer's
// Details tab shows.
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_release.h"

namespace {

// The build's program, on the drive under which Wine shows the Linux root.
const std::wstring PROGRAM = std::filesystem::path(PROGRAM_FILE).wstring();

std::string narrow(const std::wstring& wide) {
    return std::string(wide.begin(), wide.end());
}

class VersionResource {
public:
    VersionResource() {
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(PROGRAM.c_str(), &ignored);
        data_.resize(size);
        if (size == 0 || !GetFileVersionInfoW(PROGRAM.c_str(), 0, size, data_.data())) data_.clear();
    }

    bool found() const { return !data_.empty(); }

    // A text of the U.S. English, Unicode block; empty when it has none.
    std::string text(const std::wstring& name) {
        const std::wstring key = L"\\StringFileInfo\\040904b0\\" + name;
        wchar_t* value = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(data_.data(), key.c_str(), reinterpret_cast<void**>(&value), &length)) return "";
        return narrow(value);
    }

    // The fixed part's file version as "major.minor.patch.build".
    std::string file_version() {
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(data_.data(), L"\\", reinterpret_cast<void**>(&fixed), &length)) return "";
        return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionMS)) +
               "." + std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
               std::to_string(LOWORD(fixed->dwFileVersionLS));
    }

private:
    std::vector<unsigned char> data_;
};

TEST(ProgramFile, CarriesTheProductTheMakerAndTheProgramsOwnVersion) {
    VersionResource version;
    ASSERT_TRUE(version.found()) << "no version resource in " << narrow(PROGRAM);
    EXPECT_EQ(version.text(L"ProductName"), "Vornel");
    EXPECT_EQ(version.text(L"CompanyName"), "Norvalinth");
    EXPECT_EQ(version.text(L"FileDescription"), "Vornel");
    EXPECT_EQ(version.text(L"OriginalFilename"), "Vornel.exe");
    EXPECT_EQ(version.text(L"FileVersion"), APP_VERSION);
    EXPECT_EQ(version.text(L"ProductVersion"), APP_VERSION);
    EXPECT_EQ(version.file_version(), std::string(APP_VERSION) + ".0");
}

}  // namespace
