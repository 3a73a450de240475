#pragma once
// service.conf (port and shared token), the default port and the token text, free of any OS call.
#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel {

struct ServiceConf {
    int32_t port = 0;   // 0: not set
    std::string token;  // shared secret of every API call but "/version"
};

// A usable record: a TCP port and a token. A port outside 1..65535 could never be bound or
// reached, so such a file counts as invalid and gets replaced.
bool IsValidServiceConf(const ServiceConf& conf);

// Applies the lines of a service.conf file to `conf` (later lines win) and tells whether the
// record is valid afterwards. The bytes are read as the C library's 256-byte line reader sees
// them: a longer line arrives in pieces, each a line of its own.
bool ParseServiceConf(std::string_view bytes, ServiceConf& conf);

// "port=%d\ntoken=%s\n", nothing else.
std::string FormatServiceConf(const ServiceConf& conf);

// FNV-1a over whole UTF-16 code units, folded into 17800..18199.
int DefaultPortFor(std::u16string_view serviceName);

// Four random 32-bit words as 32 lowercase hexadecimal digits, in the order given.
std::string FormatToken(const uint32_t words[4]);

// atoi as the C library reads: leading white space, optional sign, digits. Values beyond the
// int range saturate instead of overflowing.
int32_t ParseDecimal(std::string_view text);

}  // namespace ostrel
