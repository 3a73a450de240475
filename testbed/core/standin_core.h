#pragma once
// Entry points of the core stand-in's commands; args are the words after the command.
#include <string>
#include <vector>

namespace standin_core {

// "check -c FILE": validates a configuration as the core would.
int check(const std::vector<std::string>& args);
// "run -c FILE": serves the inbounds and the Clash API until stopped.
int run(int argc, char** argv, const std::vector<std::string>& args);

}  // namespace standin_core
