// Holds a file open as a plug-in host holds a plug-in that it has loaded:
// others may read it, nobody may move or delete it, until this program is
// ended.
//   hold_file.exe FILE READY
// READY is created once FILE is held.
#include <share.h>

#include <chrono>
#include <cstdio>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    std::FILE* held = _fsopen(argv[1], "rb", _SH_DENYWR);
    if (!held) return 1;
    std::FILE* ready = std::fopen(argv[2], "w");
    if (!ready) return 1;
    std::fclose(ready);
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
