// The core stand-in's "check": each kind of fault the core refuses, on an otherwise valid
// generated document, and the program's exit code and last stderr line.
#include "core/standin_core.h"
#include "services/singbox/singbox_config_builder.h"
#include "singbox/node_fixtures.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

using fixtures::Json;

// Goes through the real config builder and parses its text back, so each call gives a new document
// that a case may damage freely. Several cases address entries by position, such as dns.servers[6]
// or outbounds[2], so a change to these inputs or to the golden fixtures can move the entry a case
// means to break.
Json validDocument() {
    SingboxConfigInputs in;
    in.nodes = fixtures::goldenNodes();
    in.chainProxies = fixtures::goldenChainProxies();
    in.routingRules = fixtures::goldenRoutingRules();
    in.clashApiPort = 12440;
    in.mixedPort = 12450;
    // The duplicate inbound case renames inbounds[1] to "tun-in", which is a duplicate only while
    // another inbound carries that tag.
    in.tun = true;
    in.dataDirectory = QStringLiteral("/data");
    in.clashSecret = QStringLiteral("s");
    return Json::parse(SingboxConfigBuilder::buildConfigForNodes(in));
}

// Returns a reference into doc, so an assignment through it edits the document itself. It must not
// be kept across a change to the outbounds array, which may move the elements. With repeated tags
// the first one is returned.
Json& outboundByTag(Json& doc, const std::string& tag) {
    for (Json& out : doc["outbounds"])
        if (out["tag"] == tag) return out;
    // A tag that is no longer in the fixtures fails the test here, rather than leaving the
    // document intact and the case without a fault to find.
    throw std::runtime_error("no outbound " + tag);
}

// One row of the table: mutate edits a valid document in place, and message is looked up as a
// substring of the fault. It can therefore leave out a prefix such as the outbound's index.
struct FaultCase {
    const char* what;
    std::function<void(Json&)> mutate;
    const char* message;  // expected part of the fault line
};

TEST(StandinCoreCheck, RejectsEachFaultWithItsMessage) {
    // The baseline has to pass first: a fault already in the valid document could be reported in
    // place of the one a case introduces. ASSERT ends the test here because the table would then
    // prove nothing.
    ASSERT_EQ(standin_core::checkConfigText(validDocument().dump()), std::nullopt);

    // Outbounds found by tag have expected texts without an index, so they don't depend on their
    // position. The port cases sit just outside the range at 0 and 65536, with -1 for a negative
    // value, and "80" shows that a number held as text is refused too. Renaming an entry to make a
    // duplicate may also leave references to its old tag unresolved; the duplicate is still the
    // fault that must be reported.
    const std::vector<FaultCase> cases = {
        {"unknown inbound type", [](Json& d) { d["inbounds"][1]["type"] = "mixd"; },
         "inbounds[1]: unknown inbound type: mixd"},
        {"unknown outbound type", [](Json& d) { outboundByTag(d, "US WS")["type"] = "vlass"; },
         "unknown outbound type: vlass"},
        {"unknown transport type", [](Json& d) { outboundByTag(d, "US WS")["transport"]["type"] = "xhttp"; },
         "transport: unknown transport type: xhttp"},
        {"unknown DNS server type", [](Json& d) { d["dns"]["servers"][2]["type"] = "doh"; },
         "dns.servers[2]: unknown DNS server type: doh"},
        {"missing server", [](Json& d) { outboundByTag(d, "US WS").erase("server"); }, ": missing server"},
        {"empty server", [](Json& d) { outboundByTag(d, "Office SOCKS")["server"] = ""; }, ": missing server"},
        {"missing server_port", [](Json& d) { outboundByTag(d, "Hy2 Japan").erase("server_port"); },
         ": missing server_port"},
        {"missing uuid", [](Json& d) { outboundByTag(d, "HK 01").erase("uuid"); }, ": missing uuid"},
        {"empty uuid", [](Json& d) { outboundByTag(d, "US WS")["uuid"] = ""; }, ": missing uuid"},
        {"missing password", [](Json& d) { outboundByTag(d, "Trojan 美国").erase("password"); },
         ": missing password"},
        {"missing method", [](Json& d) { outboundByTag(d, "SS 新加坡").erase("method"); }, ": missing method"},
        {"missing DNS server address", [](Json& d) { d["dns"]["servers"][6].erase("server"); },
         "dns.servers[6]: missing server"},
        {"duplicate outbound tag", [](Json& d) { outboundByTag(d, "HK 01 (2)")["tag"] = "HK 01"; },
         "duplicate outbound tag: HK 01"},
        {"duplicate inbound tag", [](Json& d) { d["inbounds"][1]["tag"] = "tun-in"; },
         "duplicate inbound tag: tun-in"},
        {"duplicate DNS server tag", [](Json& d) { d["dns"]["servers"][3]["tag"] = "dns-doh-ten"; },
         "duplicate DNS server tag: dns-doh-ten"},
        {"duplicate rule-set tag", [](Json& d) { d["route"]["rule_set"][1]["tag"] = "geoip-cn"; },
         "duplicate rule-set tag: geoip-cn"},
        {"detour nowhere", [](Json& d) { outboundByTag(d, "Home HTTP")["detour"] = "Gone"; },
         "detour not found: Gone"},
        {"selector member nowhere", [](Json& d) { d["outbounds"][0]["outbounds"].push_back("Gone"); },
         "outbounds[0]: outbound not found: Gone"},
        {"urltest member nowhere", [](Json& d) { d["outbounds"][2]["outbounds"][0] = "Gone"; },
         "outbounds[2]: outbound not found: Gone"},
        {"route rule outbound nowhere", [](Json& d) { d["route"]["rules"][3]["outbound"] = "Gone"; },
         "route.rules[3]: outbound not found: Gone"},
        {"route rule rule_set nowhere", [](Json& d) { d["route"]["rules"].back()["rule_set"] = "geoip-us"; },
         "rule-set not found: geoip-us"},
        {"DNS rule rule_set nowhere", [](Json& d) { d["dns"]["rules"][0]["rule_set"] = "geosite-us"; },
         "dns.rules[0]: rule-set not found: geosite-us"},
        {"DNS rule server nowhere", [](Json& d) { d["dns"]["rules"][3]["server"] = "dns-gone"; },
         "dns.rules[3]: DNS server not found: dns-gone"},
        {"DNS group member nowhere", [](Json& d) { d["dns"]["servers"][0]["servers"][1] = "dns-gone"; },
         "dns.servers[0]: DNS server not found: dns-gone"},
        {"DNS domain_resolver nowhere", [](Json& d) { d["dns"]["servers"][4]["domain_resolver"] = "dns-gone"; },
         "dns.servers[4].domain_resolver: DNS server not found: dns-gone"},
        {"outbound domain_resolver nowhere", [](Json& d) { outboundByTag(d, "US WS")["domain_resolver"] = "x"; },
         "domain_resolver: DNS server not found: x"},
        {"default_domain_resolver nowhere", [](Json& d) { d["route"]["default_domain_resolver"] = "x"; },
         "route.default_domain_resolver: DNS server not found: x"},
        {"dns final nowhere", [](Json& d) { d["dns"]["final"] = "dns-gone"; }, "dns.final: DNS server not found: dns-gone"},
        {"route final nowhere", [](Json& d) { d["route"]["final"] = "Gone"; }, "route.final: outbound not found: Gone"},
        {"server port too high", [](Json& d) { outboundByTag(d, "Office SOCKS")["server_port"] = 65536; },
         "server_port: port out of range (1-65535): 65536"},
        {"server port zero", [](Json& d) { outboundByTag(d, "US WS")["server_port"] = 0; },
         "server_port: port out of range (1-65535): 0"},
        {"listen port negative", [](Json& d) { d["inbounds"][1]["listen_port"] = -1; },
         "inbounds[1].listen_port: port out of range (1-65535): -1"},
        {"port as text", [](Json& d) { outboundByTag(d, "US WS")["server_port"] = "80"; },
         "server_port: expected an integer port"},
        {"empty selector", [](Json& d) { d["outbounds"][1]["outbounds"] = Json::array(); },
         "outbounds[1]: missing outbounds of the urltest group"},
    };
    for (const FaultCase& c : cases) {
        // Built anew for each case so that faults don't add up and hide one another.
        Json doc = validDocument();
        c.mutate(doc);
        const auto fault = standin_core::checkConfigText(doc.dump());
        // ASSERT guards the dereference below. It also ends the loop at the first damaged document
        // that is accepted, whereas a wrong message only marks the failure and lets the later
        // cases run.
        ASSERT_TRUE(fault.has_value()) << c.what;
        EXPECT_NE(fault->find(c.message), std::string::npos) << c.what << ": " << *fault;
    }

    // The first two texts are not complete JSON. The last two parse, but have the wrong shape: an
    // array at the top level, and an object where outbounds should be a list. All four must be
    // reported as decoding faults.
    for (const char* text : {"{\"log\": {", "", "[1, 2]", "{\"outbounds\": {}}"}) {
        const auto fault = standin_core::checkConfigText(text);
        ASSERT_TRUE(fault.has_value()) << text;
        // rfind with position 0 can match only at the start, so the result is 0 when the fault
        // begins with this prefix and npos otherwise.
        EXPECT_EQ(fault->rfind("decode config", 0), 0u) << *fault;
    }
}

// exitCode is -1 when the program gave no result in time, and lastErrorLine is empty when it
// printed nothing to stderr.
struct RunResult {
    int exitCode;
    QString lastErrorLine;
};

// Runs the built program as "sing-box check ARGS..." and waits for it. TOVRA_BIN_DIR must be a
// string literal, since it is joined to the file name at compile time.
RunResult runCheck(const QStringList& args) {
    QProcess core;
    core.start(QStringLiteral(TOVRA_BIN_DIR "/sing-box"), QStringList{QStringLiteral("check")} + args);
    // Also false when the program could not be started. The -1 matches neither 0 nor 1, so every
    // caller's exit code check fails.
    if (!core.waitForFinished(10000)) return {-1, {}};
    QStringList lines = QString::fromUtf8(core.readAllStandardError()).split(QLatin1Char('\n'));
    // Output ending in a newline splits into a final empty item: "a\nb\n" gives "a", "b" and "".
    // Without the empty items, last() is the last line with text.
    lines.removeAll(QString());
    return {core.exitCode(), lines.isEmpty() ? QString() : lines.last()};
}

TEST(StandinCoreCheck, ProgramExitCodeAndLastErrorLine) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Returns the full path for the command line. The file is closed when the lambda ends, so its
    // content is flushed before the program reads it. EXPECT is used because ASSERT can't appear
    // in a function that returns a value.
    const auto write = [&](const QString& name, const std::string& content) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content.data(), static_cast<qint64>(content.size()));
        return file.fileName();
    };
    Json doc = validDocument();
    const QString good = write(QStringLiteral("good.json"), doc.dump(2));
    // The good file is already written, so the bad one differs from it in this field alone.
    doc["route"]["final"] = "Nowhere";
    const QString bad = write(QStringLiteral("bad.json"), doc.dump(2));
    const QString broken = write(QStringLiteral("broken.json"), "{\"log\":");

    RunResult r = runCheck({QStringLiteral("-c"), good});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.lastErrorLine.isEmpty()) << r.lastErrorLine.toStdString();

    r = runCheck({QStringLiteral("-c"), bad});
    EXPECT_EQ(r.exitCode, 1);
    // The whole line is compared here, while the decoding fault below is matched by its beginning
    // because further detail may follow.
    EXPECT_EQ(r.lastErrorLine, QStringLiteral("FATAL[0000] route.final: outbound not found: Nowhere"));

    r = runCheck({QStringLiteral("-c"), broken});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.lastErrorLine.startsWith(QStringLiteral("FATAL[0000] decode config: invalid JSON")))
        << r.lastErrorLine.toStdString();

    // This path lies in the temporary folder but is never written, so the read itself fails.
    r = runCheck({QStringLiteral("-c"), dir.filePath(QStringLiteral("missing.json"))});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.lastErrorLine.contains(QStringLiteral("read config at"))) << r.lastErrorLine.toStdString();

    // The flag comes last with no value after it, which must end in exit code 1 like a faulty
    // file.
    r = runCheck({QStringLiteral("-c")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.lastErrorLine.contains(QStringLiteral("flag needs an argument")));
}

}  // namespace
