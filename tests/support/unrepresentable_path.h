#pragma once

// Linking unrepresentable_path makes the program's path_to_narrow fail for
// every path that holds this name, as a Windows code page fails for
// characters it lacks (on Linux every path converts), through the
// platform's narrow_conversion_fails.
constexpr char UNREPRESENTABLE[] = "unrepresentable";
