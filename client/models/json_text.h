#pragma once
// Reading and writing JSON text, compiled once for the whole project: nlohmann's parser and
// serializer are large templates, and every source that called parse or dump itself paid
// for instantiating them again. Sources that only hold or walk a document include
// <nlohmann/json.hpp>; turning it into text or back goes through here.
#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

namespace json_text {

using Json = nlohmann::ordered_json;

// One JSON document; throws nlohmann::json::parse_error (the type ordered_json's parse
// throws) when the text is not one, trailing text included.
Json parse(std::string_view text);
// As parse, but a value whose is_discarded() is true instead of the exception.
Json parseOrDiscarded(std::string_view text);

// What to do with a text value that is not valid UTF-8: throw nlohmann::json::type_error,
// or write U+FFFD in its place.
enum class BadUtf8 { fail, replace };

// The text of a value: compact when indent is negative, else one member a line indented by
// that many spaces; asciiOnly writes every other character as a \u escape.
std::string dump(const Json& value, int indent = -1, BadUtf8 badUtf8 = BadUtf8::fail, bool asciiOnly = false);

}  // namespace json_text
