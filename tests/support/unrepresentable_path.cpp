#include "unrepresentable_path.h"

#include <filesystem>
#include <string>

#include "platform.h"

namespace {

bool holds_unrepresentable_name(const std::filesystem::path& path) {
    return path.native().find(UNREPRESENTABLE) != std::string::npos;
}

// In place before any test runs, in every binary that links this object.
struct RefusedBeforeTests {
    RefusedBeforeTests() { narrow_conversion_fails = holds_unrepresentable_name; }
} refused_before_tests;

}  // namespace
