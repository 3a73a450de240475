#include "core/standin_core.h"

#include <cstdio>

namespace standin_core {

int check(const std::vector<std::string>&) {
    std::fprintf(stderr, "FATAL check is not available in this stand-in yet\n");
    return 1;
}

}  // namespace standin_core
