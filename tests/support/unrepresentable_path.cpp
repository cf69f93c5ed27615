#include "unrepresentable_path.h"

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

// The linker sends the program's calls here (see CMakeLists.txt).
extern "C" bool __real__Z14path_to_narrowRKNSt10filesystem7__cxx114pathERNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE(
    const fs::path& path, std::string& narrow);
extern "C" bool __wrap__Z14path_to_narrowRKNSt10filesystem7__cxx114pathERNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE(
    const fs::path& path, std::string& narrow) {
    if (path.native().find(UNREPRESENTABLE) != std::string::npos) return false;
    return __real__Z14path_to_narrowRKNSt10filesystem7__cxx114pathERNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE(
        path, narrow);
}
