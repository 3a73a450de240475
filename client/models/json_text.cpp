/*
 * Both parse forms and dump forward to nlohmann: failure to parse becomes an exception or a
 * discarded value, and BadUtf8 picks the serializer's error handler.
 */
#include "models/json_text.h"

#include <nlohmann/json.hpp>

namespace json_text {

Json parse(std::string_view text) { return Json::parse(text); }

Json parseOrDiscarded(std::string_view text) { return Json::parse(text, nullptr, /*allow_exceptions=*/false); }

std::string dump(const Json& value, int indent, BadUtf8 badUtf8, bool asciiOnly) {
    return value.dump(indent, ' ', asciiOnly,
                      badUtf8 == BadUtf8::replace ? Json::error_handler_t::replace : Json::error_handler_t::strict);
}

}  // namespace json_text
