#include "platform.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <vector>

const char PROGRAM_FILE_NAME[] = "Vornel.exe";
const char VST3_FOLDER_NAME[] = "VST3";

std::wstring common_files_folder_wide() {
    wchar_t buffer[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES_COMMON | CSIDL_FLAG_CREATE, nullptr,
                     SHGFP_TYPE_CURRENT, buffer);
    return buffer;
}

std::wstring downloads_folder_wide() {
    PWSTR path = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &path))) folder = path;
    CoTaskMemFree(path);
    return folder;
}

int wide_to_narrow(const wchar_t* text, int count, char* out, int out_size) {
    return WideCharToMultiByte(CP_ACP, 0, text, count, out, out_size, nullptr, nullptr);
}

std::string executable_path() {
    // A path longer than MAX_PATH is truncated by the call; grow until it fits.
    std::vector<char> buffer(MAX_PATH);
    for (;;) {
        DWORD length = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return "";
        if (length < buffer.size()) return std::string(buffer.data(), length);
        if (buffer.size() >= 32768) return "";
        buffer.resize(buffer.size() * 2);
    }
}

bool start_program(const std::string& path) {
    std::string command = "\"" + path + "\"";
    return WinExec(command.c_str(), SW_SHOW) > 31;
}
