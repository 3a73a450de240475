/*
 * Checks the decisions around starting the core and around knowing who calls: command line and
 * folder, the last line of stderr, whether a core path belongs to the client, and which process
 * owns a loopback connection. Status reports, control answers and the log line are checked too.
 * Everything runs on literal paths, rows and strings, so no process, socket or service is needed.
 */
#include "core/core_process.h"
#include "core/service_status.h"

#include <gtest/gtest.h>

namespace {

TEST(CoreLaunch, CommandLineAndFolder) {
    // Both paths are quoted so that a blank inside one does not split it into two arguments.
    EXPECT_EQ(ostrel::CoreCommandLine(u"C:\\p\\sing-box.exe", u"C:\\d\\config.json"),
              u"\"C:\\p\\sing-box.exe\" run -c \"C:\\d\\config.json\"");
    EXPECT_EQ(ostrel::CoreWorkingDirectory(u"C:\\d\\e\\config.json"), u"C:\\d\\e");
    // Without a backslash there is no folder to cut off, so the result is empty.
    EXPECT_EQ(ostrel::CoreWorkingDirectory(u"config.json"), u"");
    EXPECT_EQ(ostrel::FileNameOfPath(u"C:\\p\\Sing-Box.exe"), u"Sing-Box.exe");
    EXPECT_EQ(ostrel::FileNameOfPath(u"sing-box.exe"), u"sing-box.exe");
}

// A line of blanks counts as empty, so the search moves up past it. Trailing blanks are cut from
// the line found, but a leading tab stays.
TEST(CoreLaunch, StderrTail) {
    struct Case {
        std::string tail;
        std::string line;
    } cases[] = {
        {"", ""},
        {"\r\n \r\n\n", ""},
        {"first\nFATAL[0000] start service: bad\r\n", "FATAL[0000] start service: bad"},
        {"a\nlast without end", "last without end"},
        {"a\nb  \r\n\r\n  \n", "b"},
        {"\tindented\n", "\tindented"},
    };
    for (const auto& c : cases) EXPECT_EQ(ostrel::LastNonEmptyLine(c.tail), c.line) << c.tail;
    // A 10000-byte log: the window of its last 4096 bytes still ends with the right line.
    std::string log;
    while (log.size() < 10000 - 20) log += "line of output....\n";
    // The loop stops at 9994 bytes, the first multiple of 19 past the limit, so this cuts the text
    // to 9980, inside a line; the 20 bytes added next make 10000.
    log.resize(10000 - 20, 'x');
    log += "\nthe fatal line...\r\n";
    ASSERT_EQ(log.size(), 10000u);
    EXPECT_EQ(ostrel::LastNonEmptyLine(std::string_view(log).substr(log.size() - ostrel::kStderrTailBytes)),
              "the fatal line...");
}

// A row holds state, local address and port, remote address and port, then the owner. For caller
// port 50000 the first three rows fail, and the fourth and fifth both fit, so 14 wins by table
// order.
TEST(CallerCheck, TcpRowMatch) {
    using ostrel::TcpRow;
    const uint32_t lo = ostrel::kLoopbackAddr;
    const std::vector<TcpRow> rows = {
        {5, lo, 17900, lo, 50000, 11},          // the service's own end
        {5, 0x0A000001, 50000, lo, 17900, 12},  // not loopback locally
        {2, lo, 50000, lo, 17900, 13},          // SYN_SENT: not a live connection
        {8, lo, 50000, lo, 17900, 14},          // CLOSE_WAIT counts
        {5, lo, 50000, lo, 17900, 15},          // a later match loses
        {5, lo, 50001, lo, 17900, 16},
    };
    EXPECT_EQ(ostrel::MatchLoopbackOwner(rows, 50000, 17900), 14u);
    EXPECT_EQ(ostrel::MatchLoopbackOwner(rows, 50001, 17900), 16u);
    EXPECT_EQ(ostrel::MatchLoopbackOwner(rows, 50002, 17900), 0u);
    EXPECT_EQ(ostrel::MatchLoopbackOwner(rows, 50000, 17901), 0u);
    EXPECT_EQ(ostrel::MatchLoopbackOwner({}, 50000, 17900), 0u);
}

TEST(CallerCheck, OwnersOfOneTable) {
    using ostrel::TcpRow;
    const uint32_t lo = ostrel::kLoopbackAddr;
    const std::vector<TcpRow> rows = {
        {5, lo, 17900, lo, 50000, 11},                                 // the service's own end
        {8, lo, 50000, lo, 17900, 14},                                 // CLOSE_WAIT counts
        {5, lo, 50000, lo, 17900, 15},                                 // a later row of the same port loses
        {5, lo, 50001, lo, 17900, 16}, {5, lo, 50002, lo, 17901, 17},  // another listener
        {2, lo, 50003, lo, 17900, 18},                                 // SYN_SENT
    };
    const auto owners = ostrel::LoopbackOwners(rows, 17900);
    EXPECT_EQ(owners.size(), 2u);
    // Both lookups must agree on each port asked. 50002 talks to another listener, 50003 is in
    // state 2 and 17900 is the service's own end, so a missing map entry has to equal the 0 of the
    // single lookup.
    for (uint16_t port : {50000, 50001, 50002, 50003, 17900}) {
        const auto it = owners.find(port);
        EXPECT_EQ(it == owners.end() ? 0u : it->second, ostrel::MatchLoopbackOwner(rows, port, 17900)) << port;
    }
}

// The core must be named sing-box.exe and lie in the client's folder or below, both compared
// without regard to ASCII case. The folder has to match as a whole segment, or "Tovra2" would pass
// as "Tovra".
TEST(CoreLaunch, OnlyTheClientsOwnCoreRuns) {
    const std::u16string client = u"C:\\Program Files\\Tovra\\tovra.exe";
    struct Case {
        std::u16string core;
        bool ok;
    } cases[] = {
        {u"C:\\Program Files\\Tovra\\data\\app_assets\\assets\\singbox\\sing-box.exe", true},
        {u"c:\\program files\\tovra\\Sing-Box.EXE", true},
        // Outside the client's folder, or beside it under a longer name.
        {u"C:\\Program Files\\sing-box.exe", false},
        {u"C:\\Program Files\\Tovra2\\sing-box.exe", false},
        {u"C:\\Users\\me\\Downloads\\sing-box.exe", false},
        // Another program inside it.
        {u"C:\\Program Files\\Tovra\\core.exe", false},
        {u"C:\\Program Files\\Tovra\\tovra.exe", false},
        {u"C:\\Program Files\\Tovra\\sing-box.exe.bat", false},
        // Ways out of the folder or to another file under the same name.
        {u"C:\\Program Files\\Tovra\\..\\Evil\\sing-box.exe", false},
        {u"C:\\Program Files\\Tovra\\.\\sing-box.exe", false},
        {u"C:\\Program Files\\Tovra\\\\sing-box.exe", false},
        {u"C:\\Program Files\\Tovra\\sing-box.exe.", false},
        {u"C:\\Program Files\\Tovra\\sing-box.exe:stream", false},
        {u"C:\\Program Files\\Tovra/../Evil\\sing-box.exe", false},
        {u"C:\\Program Files\\Tovra\\CON\\sing-box.exe", false},
        {u"\\\\?\\C:\\Program Files\\Tovra\\sing-box.exe", false},
        {u"\\\\server\\share\\Tovra\\sing-box.exe", false},
        {u"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ostrel::IsClientsOwnCore(c.core, client), c.ok) << std::string(c.core.begin(), c.core.end());
    }
    // Without a registered client nothing is its own.
    EXPECT_FALSE(ostrel::IsClientsOwnCore(cases[0].core, u""));
    // Here the client's own path holds "..", and the core is refused although it passed with the
    // plain one.
    EXPECT_FALSE(ostrel::IsClientsOwnCore(cases[0].core, u"C:\\Program Files\\..\\tovra.exe"));
}

TEST(ServiceStatus, ReportsAndControls) {
    uint32_t counter = 1;
    auto start = ostrel::StartPendingReport(counter);
    EXPECT_EQ(start.state, ostrel::kServiceStartPending);
    EXPECT_EQ(start.checkpoint, 1u);
    EXPECT_EQ(start.waitHint, 3000u);
    auto running = ostrel::RunningReport();
    EXPECT_EQ(running.controlsAccepted, 5u);
    EXPECT_EQ(running.checkpoint, 0u);
    auto stop = ostrel::StopPendingReport(counter);
    EXPECT_EQ(stop.state, ostrel::kServiceStopPending);
    // Both pending reports take from the same counter, so start shows 1 and stop 2; the running
    // report between them leaves it alone.
    EXPECT_EQ(stop.checkpoint, start.checkpoint + 1);
    EXPECT_EQ(stop.waitHint, 12000u);
    EXPECT_EQ(stop.controlsAccepted, 0u);
    auto stopped = ostrel::StoppedReport(10048);
    EXPECT_EQ(stopped.state, ostrel::kServiceStopped);
    EXPECT_EQ(stopped.win32ExitCode, 10048u);

    struct Case {
        uint32_t control;
        bool stop;
        uint32_t result;
    } cases[] = {{1, true, 0}, {5, true, 0}, {4, false, 0}, {2, false, 120}, {3, false, 120}, {0x20, false, 120}};
    for (const auto& c : cases) {
        auto d = ostrel::DecideControl(c.control);
        EXPECT_EQ(d.stop, c.stop) << c.control;
        EXPECT_EQ(d.result, c.result) << c.control;
    }
}

TEST(ServiceLog, LineFormat) {
    EXPECT_EQ(ostrel::FormatLogLine(2026, 1, 2, 3, 4, 5, "listening on 127.0.0.1:17900"),
              "[2026-01-02 03:04:05] listening on 127.0.0.1:17900\r\n");
}

}  // namespace
