#include "core/standin_core.h"

#include <cstdio>

namespace standin_core {

int run(int, char**, const std::vector<std::string>&) {
    std::fprintf(stderr, "FATAL run is not available in this stand-in yet\n");
    return 1;
}

}  // namespace standin_core
