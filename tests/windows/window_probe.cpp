// What Windows knows of the program's window, which the X server under Wine
// does not show: whether it stays on top and can be resized, its size with
// and without its frame, and the work area of its monitor. The Wine program
// test runs it while the program runs; it prints "name=value" lines, or
// nothing and exits with 1 when there is no such window.
#include <windows.h>

#include <cstdio>

namespace {

void print_size(const char* name, const RECT& rect) {
    std::printf("%s=%ldx%ld\n", name, rect.right - rect.left, rect.bottom - rect.top);
}

}  // namespace

int main() {
    // In real pixels, as the program, which is aware of the scale, sees them.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    HWND window = FindWindowW(L"GLFW_Norvalinth", L"Norvalinth Vornel");
    if (!window) return 1;
    const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    const LONG_PTR extended_style = GetWindowLongPtrW(window, GWL_EXSTYLE);
    std::printf("topmost=%d\n", (extended_style & WS_EX_TOPMOST) != 0);
    std::printf("resizable=%d\n", (style & (WS_THICKFRAME | WS_MAXIMIZEBOX)) != 0);
    RECT outer = {};
    RECT client = {};
    GetWindowRect(window, &outer);
    GetClientRect(window, &client);
    print_size("window", outer);
    print_size("client", client);
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
    print_size("work_area", monitor.rcWork);
    return 0;
}
