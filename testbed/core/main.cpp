// Named and called like the core program, for tests and the run command.
#include "core/standin_core.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: sing-box <check|run|version> -c <config.json>\n");
        return 1;
    }
    const std::string command = argv[1];
    // argc is at least 2 here, so argv + 2 is at most the end of the array, and a bare command
    // such as check gives an empty list.
    std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "check") return standin_core::check(args);
    if (command == "run") return standin_core::run(argc, argv, args);
    if (command == "version") {
        std::printf("sing-box version 0.0.0-standin\n");
        return 0;
    }
    // An unknown command and a missing one both exit with 1.
    std::fprintf(stderr, "FATAL unknown command: %s\n", command.c_str());
    return 1;
}
