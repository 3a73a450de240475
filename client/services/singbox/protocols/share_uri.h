#pragma once
// Our own splitter for share links. A general URI class would normalise the user information
// and re-encode escapes, which changes the credential a link carries; this one hands back
// the parts exactly as written and only refuses what cannot name a server.
#include <optional>
#include <string>
#include <string_view>

struct ShareUri {
    std::string_view userInfo;  // before the last "@" of the authority, as written
    std::string host;           // lower-cased; an IPv6 literal without its brackets
    std::optional<int> port;    // absent when the authority names none
    bool hasQuery = false;
    std::string_view query;  // after the first "?", up to the fragment
    bool hasFragment = false;
    std::string_view fragment;  // after the first "#"
};

// Splits "scheme://[userinfo@]host[:port][/path][?query][#fragment]". Refuses: no "://",
// an empty host, a port that is empty, not decimal, 0 or above 65535, and broken IPv6
// brackets. White space, control characters and "<>\"{}|\\^`" are refused in the host;
// in the user information, query and fragment any byte is accepted as written.
std::optional<ShareUri> splitShareUri(std::string_view link);
// The same for the text after "scheme://".
std::optional<ShareUri> splitShareUriAfterScheme(std::string_view rest);
// The same two into `uri`, which keeps the room its host had (a reader of many links reuses
// one); false when refused, with `uri` left unusable.
bool splitShareUriInto(std::string_view link, ShareUri& uri);
bool splitShareUriAfterSchemeInto(std::string_view rest, ShareUri& uri);
