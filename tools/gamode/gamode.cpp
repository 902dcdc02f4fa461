// GAMode.EXE: the mode tool the display-mode setup runs. The display here
// shows any mode up to the desktop's size, letterboxed in the desktop, so
// every mode of the list is available and "add" has nothing to do.
//   GAMode.EXE show            the available modes, one a line after a heading
//   GAMode.EXE add W H DEPTH   reports the mode as added
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Mode {
    int width, height;
};
constexpr Mode kModes[] = {{256, 239}, {256, 240}, {320, 240}, {512, 478}, {640, 480}, {800, 600}, {1024, 768}};
constexpr int kDepths[] = {8, 16};

int Usage() {
    std::fprintf(stderr, "usage: GAMode.EXE show | add WIDTH HEIGHT DEPTH\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "show") == 0) {
        std::printf("Available video modes (width x height x bits per pixel):\n");
        for (const Mode& mode : kModes)
            for (int depth : kDepths) std::printf("%6d x %4d x %2d\n", mode.width, mode.height, depth);
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "add") == 0) {
        const int width = std::atoi(argv[2]), height = std::atoi(argv[3]), depth = std::atoi(argv[4]);
        if (width <= 0 || height <= 0 || (depth != 8 && depth != 16)) return Usage();
        std::printf("Mode %d x %d x %d is shown letterboxed; added successfully.\n", width, height, depth);
        return 0;
    }
    return Usage();
}
