#pragma once
// Command line of ostrel: parsing and the decision of what to run, free of any OS call.
#include <string>
#include <vector>

namespace ostrel {

enum class ExitCode : int {
    Ok = 0,
    Failed = 1,
    Usage = 2,
    UnsafeDirectory = 3,
    OldServiceNotStopped = 4,
};

extern const char kUsageText[];
extern const char kInstallNeedsCoreText[];
extern const char kUnknownCommandText[];

struct CommandLine {
    std::u16string command;  // empty when none was given
    std::u16string name;
    std::u16string core;
    std::u16string gui;
};

// Arguments after the program name, in order.
CommandLine ParseCommandLine(const std::vector<std::u16string>& args);

enum class Action {
    PrintUsage,   // exit 2 before anything else happens
    InvalidName,  // exit 2 with its own message, before anything else happens
    Install,
    InstallNeedsCore,  // exit 2 with its own message
    Uninstall,
    Console,
    Run,
    UnknownCommand,  // exit 2
};

Action DecideAction(const CommandLine& cl);

// The service name becomes a folder name, a registry key and part of the service's own
// command line: only letters, digits, "-", "_" and "." are taken, 1 to 64 of them. Windows
// drops trailing dots from a folder name ("x." is the folder of "x", "..." is ProgramData
// itself) and opens a device for a device name whatever its extension ("CON", "aux.json"),
// so a name ending in "." or naming a device is refused too.
bool IsValidServiceName(const std::u16string& name);

// The message of a refused name, ending in a line end.
std::string InvalidNameText(const std::u16string& name);

// Every action but the two argument errors creates the data directory before it runs.
inline bool CreatesDataDirectory(Action a) { return a != Action::PrintUsage && a != Action::InvalidName; }

}  // namespace ostrel
