/*
 * Turns the argument list into a CommandLine and that into one Action, touching nothing outside
 * its arguments. ParseCommandLine reports no errors; whatever is missing or wrong shows up in
 * DecideAction. That one looks for a missing command or name first, then at the form of the name,
 * and only then at which command was given.
 */
#include "core/command_line.h"

#include "core/http_request.h"

#include <string_view>

namespace ostrel {

const char kUsageText[] =
    "usage: ostrel.exe <install|uninstall|run|console> --name <service-name> "
    "[--core <sing-box.exe>] [--gui <app.exe>]\n";
const char kInstallNeedsCoreText[] = "install requires --core <sing-box.exe>\n";
const char kUnknownCommandText[] = "unknown command\n";

CommandLine ParseCommandLine(const std::vector<std::u16string>& args) {
    CommandLine cl;
    bool haveCommand = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::u16string& a = args[i];
        std::u16string* target = nullptr;
        if (a == u"--name") target = &cl.name;
        else if (a == u"--core") target = &cl.core;
        else if (a == u"--gui") target = &cl.gui;
        // The next argument is taken as the value even if it looks like an option: "--name --core
        // x" sets the name to "--core" and leaves "x" to become the command. A repeated option
        // keeps its last value.
        if (target) {
            // An option as the very last argument has no value and is ignored.
            if (i + 1 < args.size()) *target = args[++i];
            continue;
        }
        // An empty argument does not begin with "-" either; it makes an empty command.
        if (!haveCommand && (a.empty() || a[0] != u'-')) {
            // Only the first such argument counts; later ones and unknown options are skipped
            // without a message.
            cl.command = a;
            haveCommand = true;
        }
    }
    return cl;
}

bool IsValidServiceName(const std::u16string& name) {
    if (name.empty() || name.size() > kMaxServiceNameLength) return false;
    if (name.back() == u'.' || name.back() == u' ') return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char16_t c = name[i];
        if (c < 0x20) return false;
        if (std::u16string_view(u"\\/:*?\"<>|%").find(c) != std::u16string_view::npos) return false;
        // Half of a surrogate pair alone is no text: no log line or message can carry it.
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 == name.size() || name[i + 1] < 0xDC00 || name[i + 1] > 0xDFFF) return false;
            // Steps over the low half just checked, which the next pass would otherwise refuse as
            // a lone one.
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return !IsDosDeviceSegment(name);
}

std::string InvalidNameText(const std::u16string& name) {
    return "invalid service name '" + Utf16ToUtf8(name) + "': use 1 to " + std::to_string(kMaxServiceNameLength) +
           " characters that a folder name may hold, none of \\ / : * ? \" < > | %, no control character, not "
           "ending in '.' or a blank and not a device name (CON, NUL, AUX, PRN, COM1-9, LPT1-9)\n";
}

Action DecideAction(const CommandLine& cl) {
    if (cl.command.empty() || cl.name.empty()) return Action::PrintUsage;
    // Checked before the command, so a bad name together with an unknown command gives
    // InvalidName.
    if (!IsValidServiceName(cl.name)) return Action::InvalidName;
    if (cl.command == u"install") return cl.core.empty() ? Action::InstallNeedsCore : Action::Install;
    if (cl.command == u"uninstall") return Action::Uninstall;
    if (cl.command == u"console") return Action::Console;
    if (cl.command == u"run") return Action::Run;
    return Action::UnknownCommand;
}

}  // namespace ostrel
