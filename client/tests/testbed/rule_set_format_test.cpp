// The rule-set files in the core's compiled format: what the build's writer makes, the core
// stand-in reads back item for item, and what the stand-in refuses, it refuses at start the
// way the core does. The shipped files themselves pass.
#include "core/rule_set_file.h"
#include "core/standin_core.h"
#include "services/singbox/node_fixtures.h"
#include "services/singbox/singbox_config_builder.h"
#include "srs_writer.h"
#include "support/shipped_rule_sets.h"
#include "support/standin_core.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

namespace {

using standin_core::DecodedRuleSet;
using Strings = std::vector<std::string>;

// Takes its list by value, so the caller's stays as it was. Names are compared through it where
// their order does not matter.
Strings sorted(Strings list) {
    std::sort(list.begin(), list.end());
    return list;
}

// Uses EXPECT, because ASSERT cannot be used in a function that returns a value; after a refusal
// the caller gets whatever the set holds. The message after << is evaluated only when the check
// fails, so *refused is never read from an empty optional.
DecodedRuleSet decoded(const std::string& bytes) {
    DecodedRuleSet set;
    const auto refused = standin_core::decodeRuleSet(bytes, &set);
    EXPECT_EQ(refused, std::nullopt) << *refused;
    return set;
}

// Packs a handwritten body as a zlib stream, for contents that the cases below spell out byte by
// byte. compress2 takes the buffer's capacity in size and leaves the real length there, hence the
// resize afterwards.
std::string zlibOf(const std::string& body) {
    uLongf size = compressBound(uLong(body.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(body.data()),
              uLong(body.size()), 9);
    out.resize(size);
    return out;
}

TEST(RuleSetFormat, DomainAndAddressItemsRoundTrip) {
    struct Case {
        const char* what;
        // In the cases the first list holds exact names, the second suffixes and the fifth address
        // ranges.
        srs::Rule rule;
        int version;
        Strings domain, suffix, cidr;  // as read back
    };
    const Case cases[] = {
        {"names, names with subdomains and dotted suffixes",
         {{"exact.example", "a.b.example"}, {"cn", "qq.com", ".only-below.net"}, {}, {}, {}},
         2,
         {"a.b.example", "exact.example"},
         {".only-below.net", "cn", "qq.com"},
         {}},
        {"the same in the legacy layout of version 1",
         {{"exact.example", "a.b.example"}, {"cn", "qq.com", ".only-below.net"}, {}, {}, {}},
         1,
         {"a.b.example", "exact.example"},
         {".only-below.net", "cn", "qq.com"},
         {}},
        {"a name that is also a suffix is the suffix, repeats once",
         {{"qq.com", "x.org", "x.org"}, {"qq.com", "qq.com"}, {}, {}, {}},
         2,
         {"x.org"},
         {"qq.com"},
         {}},
        {"names that share their ends, one a suffix of another",
         {{"b.a", "ab.a", "a"}, {"c.b.a"}, {}, {}, {}},
         3,
         {"a", "ab.a", "b.a"},
         {"c.b.a"},
         {}},
        {"adjacent and overlapping ranges join, IPv4 before IPv6",
         {{}, {}, {}, {}, {"2001:db8::/32", "1.0.2.0/23", "1.0.1.0/24", "1.0.1.128/25", "10.0.0.1", "::1"}},
         2,
         {},
         {},
         {"1.0.1.0/24", "1.0.2.0/23", "10.0.0.1/32", "::1/128", "2001:db8::/32"}},
        {"a prefix with host bits set is its network; a range splits into prefixes",
         {{}, {}, {}, {}, {"192.168.1.77/24", "192.168.2.0/24", "192.168.3.0/25"}},
         2,
         {},
         {},
         {"192.168.1.0/24", "192.168.2.0/24", "192.168.3.0/25"}},
        {"the whole spaces", {{}, {}, {}, {}, {"0.0.0.0/0", "::/0"}}, 2, {}, {}, {"0.0.0.0/0", "::/0"}},
    };
    for (const Case& c : cases) {
        const std::string bytes = srs::writeRuleSet({c.rule}, std::uint8_t(c.version));
        ASSERT_EQ(bytes.substr(0, 3), "SRS") << c.what;
        const DecodedRuleSet set = decoded(bytes);
        EXPECT_EQ(set.version, c.version) << c.what;
        // Must stop the test on failure, since rules[0] is indexed right after.
        ASSERT_EQ(set.rules.size(), 1u) << c.what;
        EXPECT_EQ(sorted(set.rules[0].domain), c.domain) << c.what;
        EXPECT_EQ(sorted(set.rules[0].domainSuffix), c.suffix) << c.what;
        // Compared without sorting, unlike the names: ascending order with IPv4 first is part of
        // what is checked.
        EXPECT_EQ(set.rules[0].ipCidr, c.cidr) << c.what;
        EXPECT_FALSE(set.rules[0].invert) << c.what;
    }

    // Several rules in order, with text items and the invert flag.
    srs::Rule first;
    first.domainKeyword = {"ads"};
    first.domainRegex = {"^stun\\..+"};
    first.invert = true;
    srs::Rule second;
    second.ipCidr = {"8.8.8.8"};
    // No version is passed, so the writer's default applies.
    const DecodedRuleSet set = decoded(srs::writeRuleSet({first, second}));
    EXPECT_EQ(set.version, srs::kDefaultVersion);
    ASSERT_EQ(set.rules.size(), 2u);
    // Keywords and regular expressions come back in one list, the keyword first.
    EXPECT_EQ(set.rules[0].texts, (Strings{"ads", "^stun\\..+"}));
    EXPECT_TRUE(set.rules[0].invert);
    EXPECT_EQ(set.rules[1].ipCidr, (Strings{"8.8.8.8/32"}));

    // Version 3 is written in a case above, so 4 is the first one refused.
    EXPECT_THROW(srs::writeRuleSet({second}, 4), srs::Error);
    srs::Rule bad;
    // An IPv4 prefix has at most 32 bits.
    bad.ipCidr = {"1.2.3.0/33"};
    EXPECT_THROW(srs::writeRuleSet({bad}), srs::Error);
}

TEST(RuleSetFormat, TheStandInRefusesWhatTheCoreRefuses) {
    srs::Rule rule;
    rule.domainSuffix = {"cn", "qq.com"};
    rule.ipCidr = {"1.0.1.0/24"};
    // One valid file from which several of the broken ones are made, each by a single change, so
    // that the expected cause can only come from that change.
    const std::string good = srs::writeRuleSet({rule});
    const auto withVersion = [&](int v) {
        std::string b = good;
        // The byte after the three letters "SRS" is the version. The stream behind it stays
        // untouched.
        b[3] = char(v);
        return b;
    };
    std::string flipped = good;
    // A zlib stream ends in its checksum. XOR with a nonzero value always changes the byte, so the
    // data still unpacks and only the final comparison fails.
    flipped.back() = char(flipped.back() ^ 0x55);  // the stream's checksum
    std::string badHeader = good;
    // Offset 4 is the first byte of the zlib stream. Its low four bits name the compression method
    // and must be 8 for deflate; 0x12 has 2 there.
    badHeader[4] = char(0x12);
    // No bytes at all give "EOF", while a read that stops partway gives "unexpected EOF". Cutting
    // nine bytes removes the four of the checksum and five of the compressed data. The handwritten
    // bodies pass their length because they contain zero bytes, at which a plain C string would
    // end. 0x63 is the 99 in its message.
    const struct {
        const char* what;
        std::string bytes;
        std::string cause;
    } cases[] = {
        {"empty", "", "EOF"},
        {"cut inside the magic", "SR", "unexpected EOF"},
        {"not a rule set", "<html>", "invalid sing-box rule-set file"},
        {"no version", "SRS", "EOF"},
        {"a version after the core's", withVersion(4), "unsupported version: 4"},
        {"cut inside the stream", good.substr(0, good.size() - 9), "unexpected EOF"},
        {"only the header", good.substr(0, 4), "unexpected EOF"},
        {"a corrupted checksum", flipped, "zlib: invalid checksum"},
        {"not a zlib stream", badHeader, "zlib: invalid header"},
        {"an item the core does not know", "SRS\x02" + zlibOf(std::string("\x01\x00\x63", 3)),
         "read rule[0]: unknown rule item type: 99, last type: 0"},
        {"an unknown rule type", "SRS\x02" + zlibOf(std::string("\x01\x07", 2)), "read rule[0]: unknown rule type: 7"},
        {"a rule cut off", "SRS\x02" + zlibOf(std::string("\x02\x00\xff\x00\x00", 5)), "read rule[1]: EOF"},
        {"an IP set of another layout", "SRS\x02" + zlibOf(std::string("\x01\x00\x06\x02", 4)),
         "read rule[0]: invalid argument"},
    };
    for (const auto& c : cases) {
        const auto refused = standin_core::decodeRuleSet(c.bytes);
        ASSERT_TRUE(refused.has_value()) << c.what;
        EXPECT_EQ(*refused, c.cause) << c.what;
    }
    // Every version the core knows loads, also the one it never wrote.
    for (int v : {0, 1, 2, 3}) EXPECT_EQ(standin_core::decodeRuleSet(withVersion(v)), std::nullopt) << v;
}

// The stand-in reads the configuration's rule sets as the core loads it: at the check and at
// the start of a run, with the core's message.
TEST(RuleSetFormat, ARefusedRuleSetStopsTheCheckAndTheStart) {
    QTemporaryDir dir;
    // Works on copies, because the test cuts and deletes one of the files.
    ASSERT_TRUE(test_support::copyShippedRuleSets(dir.path()));
    SingboxConfigInputs in;
    in.nodes = fixtures::goldenNodes();
    // Free ports: the run below must end before it binds any, but must not take a shared one.
    in.clashApiPort = test_support::freePort();
    in.mixedPort = test_support::freePort();
    in.dataDirectory = dir.path();
    in.pathSeparator = QLatin1Char('/');
    in.clashSecret = QStringLiteral("s");
    // Built once and used for every check below. The rule sets are read from disk each time, so
    // damage to a file shows without a new configuration.
    const std::string config = SingboxConfigBuilder::buildConfigForNodes(in);
    ASSERT_EQ(standin_core::checkConfigText(config), std::nullopt);

    const QString geoip = dir.filePath(QStringLiteral("geoip-cn.srs"));
    // Keeps the header and the start of the stream, so the refusal comes from the missing rest and
    // not from the magic or the version.
    QFile::resize(geoip, 100);
    EXPECT_EQ(standin_core::checkConfigText(config), "initialize router: parse rule-set[0]: unexpected EOF");
    QFile::remove(geoip);
    // The same entry, rule-set[0], now fails on opening, and the message carries the full path.
    EXPECT_EQ(standin_core::checkConfigText(config),
              "initialize router: parse rule-set[0]: open " + geoip.toStdString() + ": no such file or directory");

    const QString configPath = dir.filePath(QStringLiteral("config.json"));
    QFile file(configPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(config));
    // Closing flushes the text to disk before the other process reads it.
    file.close();
    QProcess run;
    // geoip-cn.srs is still missing at this point, so the run has to fail on the same entry as the
    // check did.
    run.start(QStringLiteral(TOVRA_BIN_DIR "/sing-box"), {QStringLiteral("run"), QStringLiteral("-c"), configPath});
    ASSERT_TRUE(run.waitForFinished(30000));
    EXPECT_EQ(run.exitCode(), 1);
    // Behind the log prefix stands the same cause as from the check. The expected text stops
    // before the path.
    EXPECT_TRUE(run.readAllStandardError().contains(
        QByteArray("FATAL[0000] create service: initialize router: parse rule-set[0]: open ")))
        << "the run ends at once, before any port opens";
}

// The files the build ships: the writer's, read back whole by the stand-in.
TEST(RuleSetFormat, TheShippedRuleSetsLoad) {
    // Each holds one rule, in the version the core's compiler writes for such items.
    const auto loaded = [](const char* name) {
        DecodedRuleSet set;
        const auto refused = standin_core::loadRuleSetFile(
            test_support::shippedRuleSet(QString::fromLatin1(name)).toStdString(), "binary", &set);
        EXPECT_EQ(refused, std::nullopt) << name << ": " << refused.value_or("");
        EXPECT_EQ(set.version, 2) << name;
        EXPECT_EQ(set.rules.size(), 1u) << name;
        // The checks above do not stop the test, so an empty rule stands in after a failed load
        // and keeps rules[0] valid for the callers.
        if (set.rules.empty()) set.rules.emplace_back();
        return set;
    };
    const DecodedRuleSet geoip = loaded("geoip-cn.srs");
    const Strings& ranges = geoip.rules[0].ipCidr;
    EXPECT_GT(ranges.size(), 1000u) << "the country's blocks of the packaged database";
    // A colon occurs only in the text form of an IPv6 prefix.
    EXPECT_TRUE(std::any_of(ranges.begin(), ranges.end(), [](const std::string& p) {
        return p.find(':') != std::string::npos;
    })) << "IPv6 blocks too";
    EXPECT_TRUE(geoip.rules[0].domain.empty());

    const DecodedRuleSet geosite = loaded("geosite-cn.srs");
    // Every name of the project's list, "cn" (every name below it) first among them.
    std::ifstream list(TOVRA_SOURCE_DIR "/assets/singbox/geosite-cn.txt");
    Strings names;
    std::string line;
    while (std::getline(list, line)) {
        // Drops a comment from the line; without a '#', find gives npos and substr keeps
        // everything. The first word is the name, so "qq.com # note" gives "qq.com", and blank or
        // comment-only lines give nothing.
        std::istringstream words(line.substr(0, line.find('#')));
        std::string name;
        if (words >> name) names.push_back(name);
    }
    // front() on an empty list would be undefined, so the test stops here if the list could not be
    // read.
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "cn");
    // The writer stores a repeated suffix once, while names keeps repeats, so a name listed twice
    // in the text file makes this fail.
    EXPECT_EQ(sorted(geosite.rules[0].domainSuffix), sorted(names));
    // The names must all be stored as suffixes, none as an exact name.
    EXPECT_TRUE(geosite.rules[0].domain.empty());
}

}  // namespace
