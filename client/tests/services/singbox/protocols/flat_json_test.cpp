// The one-pass reader of vmess link JSON must read exactly what the full parser reads, or
// decline; a wrong value here would silently change a node.
#include "services/singbox/protocols/flat_json.h"
#include "models/json_text.h"
#include "services/singbox/subscription_parser.h"

#include <QByteArray>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

using Json = nlohmann::ordered_json;

// The full parser's view of a member, in the reader's terms; nothing for a nested value.
std::optional<FlatJsonObject::Value> expectedValue(const Json& v) {
    FlatJsonObject::Value out;
    if (v.is_string()) {
        out.kind = FlatJsonObject::Kind::Text;
    } else if (v.is_number_integer()) {
        out.kind = FlatJsonObject::Kind::Integer;
        out.integer = v.get<std::int64_t>();
    } else if (v.is_boolean()) {
        out.kind = FlatJsonObject::Kind::Boolean;
        out.boolean = v.get<bool>();
    } else if (v.is_null()) {
        out.kind = FlatJsonObject::Kind::Null;
    } else {
        return std::nullopt;
    }
    return out;
}

TEST(FlatJson, ReadsWhatTheFullParserReadsOrDeclines) {
    const struct {
        const char* json;
        bool read;  // whether the one-pass reader takes it
    } cases[] = {
        {R"({"ps":"香港 01","port":443,"tls":"tls","aid":"0"})", true},
        {R"( { "a" : "b" , "n" : -12 , "t" : true , "f" : false , "z" : null } )", true},
        {R"({})", true},
        {"{\"path\":\"\\/ws\\/x\",\"q\":\"a\\\"b\\\\c\\n\\t\\r\\b\\f\"}", true},
        {R"({"ps":"\u9999\u6e2f \ud83c\udded\ud83c\uddf0","e":"\u0041"})", true},
        {R"({"k\u0061y":"v"})", true},
        {R"({"a":"1","a":"2"})", true},  // the last one counts
        {R"({"port":0,"p2":-0,"big":123456789012345678})", true},
        {"{\"a\":\"b\"}\n\r\t ", true},
        {R"({"port":8443.0})", false},  // fractions: the full parser's
        {R"({"port":1e3})", false},
        {R"({"port":1234567890123456789})", false},  // 19 digits
        {R"({"alpn":["h2"]})", false},               // nested values
        {R"({"x":{"a":1}})", false},
        {"\xEF\xBB\xBF{\"a\":1}", false},  // byte-order mark
        {R"({"a":01})", false},            // malformed from here on
        {R"({"a":"\x"})", false},
        {R"({"a":"\ud800"})", false},
        {R"({"a":"\udc00x"})", false},
        {"{\"a\":\"tab\there\"}", false},
        {R"({"a":1,})", false},
        {R"({"a":1} x)", false},
        {R"({"a" 1})", false},
        {R"({"a":tru})", false},
        {R"([1,2])", false},
        {R"("text")", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        FlatJsonObject flat;
        EXPECT_EQ(FlatJsonObject::read(c.json, flat), c.read);
        if (!c.read) continue;
        const Json full = json_text::parse(c.json);
        ASSERT_TRUE(full.is_object());
        for (auto it = full.begin(); it != full.end(); ++it) {
            const auto want = expectedValue(it.value());
            ASSERT_TRUE(want.has_value()) << it.key();
            const FlatJsonObject::Value* got = flat.find(it.key());
            ASSERT_NE(got, nullptr) << it.key();
            EXPECT_EQ(int(got->kind), int(want->kind)) << it.key();
            if (want->kind == FlatJsonObject::Kind::Text) {
                EXPECT_EQ(std::string(got->text), it.value().get<std::string>()) << it.key();
            }
            EXPECT_EQ(got->integer, want->integer) << it.key();
            EXPECT_EQ(got->boolean, want->boolean) << it.key();
        }
        EXPECT_EQ(flat.find("absent"), nullptr);
    }
}

TEST(FlatJson, VmessLinksGiveTheSameRecordEitherWay) {
    // Each pair reads the same members, once in a form the one-pass reader takes and once in
    // a form only the full parser reads (a nested member it ignores is enough).
    const char* members[] = {
        R"("v":"2","ps":"\u9999\u6e2f","add":"h.example","port":"8443","id":"u","aid":2,"net":"ws","path":"\/ws")",
        R"("ps":7,"host":"h","port":true,"id":12,"scy":null,"tls":1,"sni":false)",
        R"("add":"a","server_port":-3,"id":"u","type":"http","host":"","aid":"x")",
    };
    for (const char* m : members) {
        SCOPED_TRACE(m);
        const std::string flat = std::string("{") + m + "}";
        const std::string nested = std::string("{") + m + R"(,"ignored":{"k":[1]}})";
        FlatJsonObject reader;
        ASSERT_TRUE(FlatJsonObject::read(flat, reader));
        FlatJsonObject declined;
        ASSERT_FALSE(FlatJsonObject::read(nested, declined));
        const auto a =
            SubscriptionParser::parseNodeUri("vmess://" + QByteArray::fromStdString(flat).toBase64().toStdString());
        const auto b =
            SubscriptionParser::parseNodeUri("vmess://" + QByteArray::fromStdString(nested).toBase64().toStdString());
        ASSERT_TRUE(a.has_value());
        ASSERT_TRUE(b.has_value());
        EXPECT_EQ(*a, *b);
        EXPECT_EQ(json_text::dump(a->toJson()), json_text::dump(b->toJson()));
    }
}

}  // namespace
