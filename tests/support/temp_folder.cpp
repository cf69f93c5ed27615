/*
 * Temporary folders removed with their contents on destruction, environment variables set for a
 * scope and then restored, and small file helpers. The per-platform code sits behind
 * make_unique_folder, set_variable and unset_variable, so TempFolder and ScopedEnv are the same on
 * both platforms.
 */
#include "temp_folder.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace {

#ifdef _WIN32
// The C library of Windows has neither mkdtemp nor setenv.
std::filesystem::path make_unique_folder() {
    std::random_device seed;
    std::mt19937 random(seed());
    // create_directory returns false when the name is taken, so a taken name just moves on to the
    // next of up to 100 random names.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("vornel-test-" + std::to_string(random()));
        if (std::filesystem::create_directory(folder)) return folder;
    }
    throw std::runtime_error("no temporary folder");
}

void set_variable(const std::string& name, const std::string& value) {
    _putenv_s(name.c_str(), value.c_str());
}

void unset_variable(const std::string& name) {
    // An empty value removes the variable with this C library.
    _putenv_s(name.c_str(), "");
}
#else
std::filesystem::path make_unique_folder() {
    // mkdtemp replaces the six X's in place and creates the folder, so the pattern becomes the
    // path.
    std::string pattern = (std::filesystem::temp_directory_path() / "vornel-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

void set_variable(const std::string& name, const std::string& value) {
    setenv(name.c_str(), value.c_str(), 1);
}

void unset_variable(const std::string& name) {
    unsetenv(name.c_str());
}
#endif

}  // namespace

TempFolder::TempFolder() : path_(make_unique_folder()) {}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::folder() const {
    return path_.string() + "/";
}

ScopedEnv::ScopedEnv(const std::string& name, const std::string& value) : name_(name) {
    // Copied now, because the set that follows may invalidate the pointer that getenv returned.
    if (const char* old = std::getenv(name.c_str())) {
        had_value_ = true;
        old_value_ = old;
    }
    set_variable(name, value);
}

ScopedEnv::~ScopedEnv() {
    if (had_value_) {
        set_variable(name_, old_value_);
    } else {
        unset_variable(name_);
    }
}

std::string folder_of_length(const std::string& base, size_t length) {
    // Each name well within the longest name that file systems take.
    constexpr size_t LONGEST_NAME = 200;
    // Room is needed for at least one name character and its slash.
    if (length < base.size() + 2) throw std::invalid_argument("no room for a folder below " + base);
    std::string folder = base;
    while (folder.size() < length) {
        // A last name of one character at least: never an empty one.
        size_t name = std::min(LONGEST_NAME, length - folder.size() - 1);
        // A remainder of exactly one would make the next name empty. With a base of 3 and a length
        // of 205, 200 would leave 1, so 199 is taken, then a name of 1 and its slash ends at 205.
        if (length - folder.size() - 1 - name == 1) --name;
        folder += std::string(name, 'd') + "/";
    }
    std::filesystem::create_directories(folder);
    return folder;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

void write_file(const std::filesystem::path& path, const std::string& content) {
    // Missing parent folders are created first, so a file several levels down is written in one
    // call.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
}
