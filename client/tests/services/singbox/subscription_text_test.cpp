// Subscription bodies and the node-name filter.
#include "config.h"
#include "models/json_text.h"
#include "platform/app_logger.h"
#include "services/singbox/subscription_parser.h"

#include <QByteArray>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <new>

#include <sys/resource.h>
#include <unistd.h>

namespace {

const std::string kVless = "vless://u@v.example:443?type=ws#V%201";
const std::string kTrojan = "trojan://p@t.example:443?sni=s#T";
const std::string kSs = "ss://YWVzLTI1Ni1nY206cHc@s.example:8388#S";

std::string b64(const std::string& s) { return QByteArray::fromStdString(s).toBase64().toStdString(); }

std::vector<std::string> names(const NodeList& nodes) {
    std::vector<std::string> out;
    for (const auto& n : nodes) out.push_back(n.name.str());
    return out;
}

class SubscriptionText : public testing::Test {
protected:
    void SetUp() override {
        app_logger::appLogger().setConsoleEnabled(false);
        LogBuffer::instance().clear();
    }
    void TearDown() override { app_logger::appLogger().setConsoleEnabled(true); }
    // The buffer prefixes each line with the level's mark; the text itself follows.
    static void expectLastLine(const QString& text) {
        const auto lines = log();
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(lines.back().endsWith(text)) << lines.back().toStdString();
    }
    static std::vector<QString> log() {
        std::vector<QString> out;
        for (const auto& e : LogBuffer::instance().entries()) out.push_back(e.message);
        return out;
    }
};

TEST_F(SubscriptionText, BodiesInEveryFormGiveTheSameList) {
    const std::string links = kVless + "\r\n\r\n" + kTrojan + "\n";
    const std::string wrapped = [&] {
        // A Base64 body wrapped at 20 characters, as panels and mail deliver it.
        const std::string one = b64(links + kSs);
        std::string out;
        for (size_t i = 0; i < one.size(); i += 20) out += one.substr(i, 20) + "\r\n";
        return out;
    }();
    const struct {
        const char* what;
        std::string body;
        std::vector<std::string> names;
    } cases[] = {
        {"Base64", b64(links), {"V 1", "T"}},
        {"plain", links, {"V 1", "T"}},
        {"plain with blanks and unknown lines", "  \n" + kVless + "\n  ssr://x \n\t" + kTrojan + "  \n", {"V 1", "T"}},
        {"URL-safe Base64 without padding",
         QByteArray::fromStdString(links)
             .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
             .toStdString(),
         {"V 1", "T"}},
        {"Base64 wrapped in lines", wrapped, {"V 1", "T", "S"}},
        {"Base64 of blanks is read as plain text", b64("   \n"), {}},
        {"one plain link", kSs, {"S"}},
        {"byte-order mark before Base64", "\xEF\xBB\xBF" + b64(links), {"V 1", "T"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(names(SubscriptionParser::parseNodesFromSubscriptionText(c.body)), c.names) << c.what;
    }
}

TEST_F(SubscriptionText, LogsCountsPerProtocolOrTheHeadOfAnUnreadableBody) {
    SubscriptionParser::parseNodesFromSubscriptionText(kVless + "\n" + kTrojan + "\n" + kVless);
    expectLastLine(QStringLiteral("[SingboxSubscription] subscription read: 3 nodes (vless×2, trojan×1)"));

    // An unreadable body shows only its length and kind: configurations in other formats
    // carry their passwords in any line, links or not.
    const std::string vmessSecret = "vmess://" + b64(R"({"id":"s3cret-uuid","add":"h"})") + "x";  // broken Base64
    struct Case {
        std::string body;
        const char* line;
    } cases[] = {
        {"<" + std::string(300, 'x'), "[SingboxSubscription] no nodes in the subscription (301 bytes, html)"},
        {R"({"outbounds":[{"type":"trojan","password":"s3cret"}]})",
         "[SingboxSubscription] no nodes in the subscription (53 bytes, json)"},
        {"port: 7890\nproxies:\n  - {name: a, type: ss, password: s3cret}\n",
         "[SingboxSubscription] no nodes in the subscription (61 bytes, yaml)"},
        {"see https://panel.example/sub?token=s3cret now",
         "[SingboxSubscription] no nodes in the subscription (46 bytes, text)"},
        {"trojan://s3cret@h:0 " + vmessSecret, nullptr},
        {vmessSecret, nullptr},
    };
    for (const auto& c : cases) {
        LogBuffer::instance().clear();
        EXPECT_TRUE(SubscriptionParser::parseNodesFromSubscriptionText(c.body).empty()) << c.body;
        ASSERT_EQ(log().size(), 1u);
        if (c.line) expectLastLine(QString::fromUtf8(c.line));
        EXPECT_FALSE(log().back().contains(QStringLiteral("s3cret"))) << log().back().toStdString();
        EXPECT_FALSE(log().back().contains(QString::fromStdString(b64(R"({"id":"s3cret-uuid")").substr(0, 12))))
            << log().back().toStdString();
    }

    LogBuffer::instance().clear();
    EXPECT_TRUE(SubscriptionParser::parseNodesFromSubscriptionText(std::string(" \r\n\t ")).empty());
    EXPECT_TRUE(log().empty());
}

// Lines of protocols the client does not build leave one line per kind with its count, in
// the order each kind first occurs; lines that are no link at all, and broken links of a
// protocol the client builds, are not counted as a kind.
TEST_F(SubscriptionText, LinksOfProtocolsNotBuiltAreCountedPerKind) {
    const std::string body = "tuic://u:p@t1.example:443?sni=a#T1\n" + kVless + "\n" +
                             "hysteria://h.example:443?auth=s3cret#H\n" + "TUIC://u:p@t2.example:443#T2\n" +
                             "socks://dTpw@s.example:1080#S\n" + "http://dTpw@h.example:8080#P\n" +
                             "tuic://u:p@t3.example:443#T3\n" + "wireguard://k@w.example:51820#W\n" +
                             "STATUS=ok; remaining 10 GB\n" + "vless://@broken\n" + kTrojan;
    for (const std::string& text : {body, b64(body)}) {
        LogBuffer::instance().clear();
        EXPECT_EQ(names(SubscriptionParser::parseNodesFromSubscriptionText(text)),
                  (std::vector<std::string>{"V 1", "T"}));
        std::vector<QString> skipped;
        for (const QString& line : log()) {
            const qsizetype at = line.indexOf(
                QStringLiteral("[SingboxSubscription] skipped links of a protocol the client does not build: "));
            if (at >= 0) skipped.push_back(line.mid(at));
            EXPECT_FALSE(line.contains(QStringLiteral("s3cret"))) << line.toStdString();
        }
        EXPECT_EQ(
            skipped,
            (std::vector<QString>{
                QStringLiteral("[SingboxSubscription] skipped links of a protocol the client does not build: tuic: 3"),
                QStringLiteral(
                    "[SingboxSubscription] skipped links of a protocol the client does not build: hysteria: 1"),
                QStringLiteral("[SingboxSubscription] skipped links of a protocol the client does not build: socks: 1"),
                QStringLiteral("[SingboxSubscription] skipped links of a protocol the client does not build: http: 1"),
                QStringLiteral(
                    "[SingboxSubscription] skipped links of a protocol the client does not build: wireguard: 1")}));
    }
}

TEST_F(SubscriptionText, BytesThatAreNotUtf8SpoilOnlyTheirOwnLine) {
    const auto strict = [](const NodeRecord& n) { return json_text::dump(n.toJson(), -1); };
    const std::string broken = kVless + "\n" + "trojan://p\x90@h:1#n" + "\n" + kTrojan + "\r" +
                               "trojan://p@h:1#bad\xFF name" + "\n" + kSs + "\n\xC3";
    // Plain, Base64 and Base64 wrapped in lines: the other lines are all read, and one log
    // line tells how many were left out.
    for (const std::string& body : {broken, b64(broken), b64(broken).insert(40, "\r\n")}) {
        LogBuffer::instance().clear();
        const NodeList nodes = SubscriptionParser::parseNodesFromSubscriptionText(body);
        EXPECT_EQ(names(nodes), (std::vector<std::string>{"V 1", "T", "S"}));
        for (const NodeRecord& n : nodes) EXPECT_NO_THROW((void)strict(n));
        std::vector<QString> told;
        for (const QString& line : log())
            if (line.contains(QStringLiteral("UTF-8"))) told.push_back(line);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_TRUE(told[0].endsWith(
            QStringLiteral("[SingboxSubscription] left out lines of the subscription that are not UTF-8 text: 3")))
            << told[0].toStdString();
    }
    // An escape that does not decode as UTF-8 still drops just its line.
    const NodeList nodes =
        SubscriptionParser::parseNodesFromSubscriptionText(b64(kVless + "\n" + "vless://u%C3@h:1#x\n" + kTrojan));
    EXPECT_EQ(names(nodes), (std::vector<std::string>{"V 1", "T"}));
}

// A Base64 body far longer than any line is read just as the plain text it encodes: lines cut
// anywhere (inside a character too), every kind of line end, blank, broken, foreign and
// non-UTF-8 lines, the node bound. A body that is not Base64 as a whole, however late that
// shows, is read as plain text, as a short one is.
TEST_F(SubscriptionText, ALongBase64BodyReadsAsThePlainTextItHolds) {
    std::string plain;
    const char* ends[] = {"\n", "\r\n", "\r", "\n\n", " \r\n\t"};
    for (int i = 0; i < 6000; ++i) {
        plain += i % 97 == 5   ? "trojan://p\x90@h:1#bad"
                 : i % 89 == 3 ? "tuic://u:p@t.example:443#T"
                 : i % 83 == 1 ? "vless://@broken"
                               : "trojan://p" + std::to_string(i) + "@h" + std::to_string(i) +
                                     ".example:443?sni=s#%E9%A6%99%E6%B8%AF%20" + std::to_string(i);
        plain += ends[i % 5];
    }
    plain += kSs;  // the last line has no end
    const std::string body = b64(plain);
    ASSERT_GT(body.size(), 4u * 65536u);  // many times the longest line

    const auto read = [&](const std::string& text, const SubscriptionLimits& limits) {
        LogBuffer::instance().clear();
        std::vector<std::string> records;
        for (const NodeRecord& n : SubscriptionParser::parseNodesFromSubscriptionText(text, limits))
            records.push_back(n.toJson().dump());
        return std::make_pair(records, log());
    };
    for (const SubscriptionLimits& limits : {SubscriptionLimits{100000, 128}, SubscriptionLimits{4321, 6}}) {
        SCOPED_TRACE(limits.maxNodes);
        const auto fromPlain = read(plain, limits);
        EXPECT_GT(fromPlain.first.size(), 4000u);
        EXPECT_EQ(read(body, limits), fromPlain);
    }

    // Not Base64 as a whole: padding inside, a character outside the alphabet past the node
    // bound, a space between groups. Read as plain text, such a body holds no link.
    const std::string half = b64(plain.substr(0, plain.size() / 6 * 3 + 1));  // ends in padding
    const std::string notBase64[] = {half + body, body + "!", body.substr(0, 65536) + " " + body.substr(65536)};
    ASSERT_EQ(half.back(), '=');
    for (const std::string& text : notBase64) {
        const auto [records, lines] = read(text, SubscriptionLimits{10, 128});
        EXPECT_TRUE(records.empty());
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].contains(QStringLiteral("no nodes in the subscription"))) << lines[0].toStdString();
    }
}

// The address space held to what this process has plus a headroom, for the time of one read.
class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(size_t headroomBytes) {
        ::getrlimit(RLIMIT_AS, &m_saved);
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        rlimit tight = m_saved;
        tight.rlim_cur = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + headroomBytes;
        if (m_saved.rlim_cur != RLIM_INFINITY && tight.rlim_cur > m_saved.rlim_cur) tight.rlim_cur = m_saved.rlim_cur;
        ::setrlimit(RLIMIT_AS, &tight);
    }
    ~AddressSpaceLimit() { ::setrlimit(RLIMIT_AS, &m_saved); }

private:
    rlimit m_saved{};
};

// Bodies whose lines or entries are almost all empty: what is read takes room, what is not
// takes none (room for one record a line would be gigabytes here).
TEST_F(SubscriptionText, RoomGrowsWithWhatWasReadNotWithTheLines) {
    std::string blank(16 * 1024 * 1024 - kTrojan.size() - 1, '\n');
    const std::string body = blank + kTrojan + "\n";
    JsonValue reply = {{"data", JsonValue::array()}};
    auto& entries = reply["data"];
    for (int i = 0; i < 4'000'000; ++i) entries.push_back(0);
    entries.push_back(JsonValue{{"type", "trojan"}, {"name", "P"}, {"host", "h"}, {"port", 1}});
    NodeList fromText, fromPanel;
    {
        const AddressSpaceLimit limit(size_t(1) << 30);
        try {
            fromText = SubscriptionParser::parseNodesFromSubscriptionText(body);
            fromPanel = SubscriptionParser::nodesFromPanelReply(reply, "uid", PanelFlavour::V2Board);
        } catch (const std::bad_alloc&) {
            ADD_FAILURE() << "ran out of address space";
        }
    }
    EXPECT_EQ(names(fromText), (std::vector<std::string>{"T"}));
    EXPECT_EQ(names(fromPanel), (std::vector<std::string>{"P"}));
}

TEST_F(SubscriptionText, NameFilter) {
    const std::string body = kVless + "\n" + "trojan://p@h:1#%E5%89%A9%E4%BD%99%E6%B5%81%E9%87%8F%EF%BC%9A10GB\n" +
                             "trojan://p@h:1#%E5%A5%97%E9%A4%90%E5%88%B0%E6%9C%9F%EF%BC%9A2027-01-01\n" +
                             "trojan://p@h:1#HK%2001\n" +
                             // The real panels' traffic-reset notice: "距离下次重置剩余：12 天".
                             "trojan://p@h:1#%E8%B7%9D%E7%A6%BB%E4%B8%8B%E6%AC%A1%E9%87%8D%E7%BD%AE%E5%89%A9%E4%BD%99"
                             "%EF%BC%9A12%20%E5%A4%A9\n";
    const NodeList nodes = SubscriptionParser::parseNodesFromSubscriptionText(body);
    ASSERT_EQ(nodes.size(), 5u);
    const QString builtIn = config::config().value(QStringLiteral("node_filter")).value_or(QString());
    const struct {
        QString pattern;
        std::vector<std::string> kept;
    } cases[] = {
        {builtIn, {"V 1", "HK 01"}},
        {QStringLiteral("剩余流量|距离下次重置流量|套餐到期"), {"V 1", "HK 01", "距离下次重置剩余：12 天"}},
        // Case-sensitive.
        {QStringLiteral("hk"), {"V 1", "剩余流量：10GB", "套餐到期：2027-01-01", "HK 01", "距离下次重置剩余：12 天"}},
        {QStringLiteral("HK"), {"V 1", "剩余流量：10GB", "套餐到期：2027-01-01", "距离下次重置剩余：12 天"}},
        // Invalid: no filtering.
        {QStringLiteral("("), {"V 1", "剩余流量：10GB", "套餐到期：2027-01-01", "HK 01", "距离下次重置剩余：12 天"}},
        {QString(), {"V 1", "剩余流量：10GB", "套餐到期：2027-01-01", "HK 01", "距离下次重置剩余：12 天"}},
        // Characters, not bytes.
        {QStringLiteral("^.{4}："), {"V 1", "HK 01", "距离下次重置剩余：12 天"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(names(SubscriptionParser::applyNameFilter(nodes, c.pattern)), c.kept) << c.pattern.toStdString();
    }
    LogBuffer::instance().clear();
    SubscriptionParser::applyNameFilter(nodes, builtIn);
    expectLastLine(QStringLiteral("[SingboxSubscription] name filter: 5 → 2 (3 left out)"));
}

}  // namespace

// What no real subscription needs is bounded: the list at its node limit (the rest of the body
// left unread), each name at its character limit on a character boundary; each bound that
// applies says so once. Small limits stand for the real ones, which the last cases hold to.
TEST_F(SubscriptionText, NodeCountAndNameLengthAreBounded) {
    const auto link = [](int i, const std::string& name = {}) {
        return "trojan://p@h" + std::to_string(i) + ".example:443#" + (name.empty() ? "n" + std::to_string(i) : name);
    };
    const auto lines = [&](int count) {
        std::string out;
        for (int i = 0; i < count; ++i) out += link(i) + "\n";
        return out;
    };
    const QString kMore = QStringLiteral(
        "[SingboxSubscription] the subscription holds more than 3 nodes: the first "
        "3 are used");
    const QString kCut = QStringLiteral(
        "[SingboxSubscription] node names longer than 4 characters cut to that "
        "length: ");
    const SubscriptionLimits small{3, 4};
    const struct {
        const char* what;
        std::string body;
        std::vector<std::string> names;
        bool more;
        int cut;
    } cases[] = {
        {"as many nodes as the limit", lines(3), {"n0", "n1", "n2"}, false, 0},
        {"more nodes than the limit", lines(5), {"n0", "n1", "n2"}, true, 0},
        {"lines that are no link do not count", "x\n" + lines(2) + "ssr://y\n" + link(7), {"n0", "n1", "n7"}, false, 0},
        {"Base64 body", b64(lines(4)), {"n0", "n1", "n2"}, true, 0},
        // 香 is three bytes, 🇭 four: the cut never splits one.
        {"names cut at characters",
         link(0, "%E9%A6%99%E6%B8%AF%F0%9F%87%AD%F0%9F%87%B0!") + "\n" + link(1, "abcd") + "\n" + link(2, "abcde"),
         {"香港🇭🇰", "abcd", "abcd"},
         false,
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogBuffer::instance().clear();
        EXPECT_EQ(names(SubscriptionParser::parseNodesFromSubscriptionText(c.body, small)), c.names);
        int more = 0, cut = 0;
        for (const QString& line : log()) {
            more += line.endsWith(kMore) ? 1 : 0;
            cut += line.contains(kCut + QString::number(c.cut)) ? 1 : 0;
        }
        EXPECT_EQ(more, c.more ? 1 : 0);
        EXPECT_EQ(cut, c.cut ? 1 : 0);
    }

    // The panel's own list holds to the same limits.
    JsonValue reply = {{"data", JsonValue::array()}};
    for (int i = 0; i < 5; ++i)
        reply["data"].push_back(
            {{"type", "trojan"}, {"name", "name" + std::to_string(i)}, {"host", "h"}, {"port", 443}});
    LogBuffer::instance().clear();
    EXPECT_EQ(names(SubscriptionParser::nodesFromPanelReply(reply, "pw", PanelFlavour::V2Board, small)),
              (std::vector<std::string>{"name", "name", "name"}));
    EXPECT_TRUE(log().back().endsWith(kCut + QStringLiteral("3"))) << log().back().toStdString();

    // The real limits: a name of 15 MB keeps 128 characters, a list 5,000 nodes.
    const SubscriptionLimits limits;
    EXPECT_EQ(limits.maxNodes, 5000u);
    EXPECT_EQ(limits.maxNameChars, 128u);
    const NodeList huge = SubscriptionParser::parseNodesFromSubscriptionText(link(0, std::string(15 << 20, 'x')));
    ASSERT_EQ(huge.size(), 1u);
    EXPECT_EQ(huge[0].name, std::string(128, 'x'));
    EXPECT_EQ(SubscriptionParser::parseNodesFromSubscriptionText(lines(5001)).size(), 5000u);
}
