#pragma once
// Entry points of the core stand-in's commands; args are the words after the command.
#include <optional>
#include <string>
#include <vector>

namespace standin_core {

// "check -c FILE": validates a configuration as the core would.
int check(const std::vector<std::string>& args);
// The fault "check" would report for a configuration text, or nothing when it is accepted.
std::optional<std::string> checkConfigText(const std::string& text);
// "run -c FILE": serves the inbounds and the Clash API until stopped.
int run(int argc, char** argv, const std::vector<std::string>& args);

}  // namespace standin_core
