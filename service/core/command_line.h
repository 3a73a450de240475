#pragma once
// Command line of ostrel: parsing and the decision of what to run, free of any OS call.
#include <cstddef>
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

// The service name becomes a folder name below ProgramData, a registry key, the service's
// name and display name in the service manager and part of the service's own command line,
// so it takes what all of these take: any letters of any script, digits, blanks, brackets
// and the like, but none of the characters a file name may not hold (\ / : * ? " < > | and
// the control characters) and no "%", since the service manager expands "%...%" in the
// command line it starts. Windows drops a trailing dot or blank from a folder name ("x." is
// the folder of "x", "..." is ProgramData itself) and opens a device for a device name
// whatever its extension ("CON", "aux.json"), so those are refused too. The length keeps
// the registry key (255) and the service's files below the default ProgramData within the
// 260 characters a path may take.
constexpr size_t kMaxServiceNameLength = 200;
bool IsValidServiceName(const std::u16string& name);

// The message of a refused name, ending in a line end.
std::string InvalidNameText(const std::u16string& name);

// Every action but the two argument errors creates the data directory before it runs.
inline bool CreatesDataDirectory(Action a) { return a != Action::PrintUsage && a != Action::InvalidName; }

}  // namespace ostrel
