// Build-time maker of the two rule sets the client ships beside the core:
//   geoip-cn.srs    every address range that the packaged IP-to-country database (Debian's
//                   geoip-database) places in one country, IPv4 and IPv6;
//   geosite-cn.srs  the names of a short list the project keeps, each with its subdomains.
// They are a small seed: the first connect refreshes both from the public rule-set host.
//
//   make_rule_sets --geoip GeoIP.dat --geoip6 GeoIPv6.dat --country CN
//                  --domains geosite-cn.txt --geoip-out geoip-cn.srs --geosite-out geosite-cn.srs
#include "srs_writer.h"

#include <GeoIP.h>
#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using u128 = unsigned __int128;

std::string prefixText(const unsigned char* bytes, bool v6, int length) {
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(v6 ? AF_INET6 : AF_INET, bytes, text, sizeof text);
    return std::string(text) + "/" + std::to_string(length);
}

GeoIP* openDatabase(const std::string& path) {
    GeoIP* db = GeoIP_open(path.c_str(), GEOIP_STANDARD | GEOIP_SILENCE);
    if (!db) throw srs::Error("cannot open the IP-to-country database " + path);
    return db;
}

// Walks the whole IPv4 space leaf by leaf: every lookup also tells the length of the
// database's block that holds the address, so the next lookup starts right after it.
std::vector<std::string> ipv4Blocks(const std::string& path, int country) {
    GeoIP* db = openDatabase(path);
    std::vector<std::string> out;
    std::uint64_t ip = 0;
    while (ip <= 0xFFFFFFFFull) {
        GeoIPLookup lookup{};
        const int id = GeoIP_id_by_ipnum_gl(db, static_cast<unsigned long>(ip), &lookup);
        // A leaf covers at least its own address and at most the whole space.
        const int length = std::clamp(lookup.netmask, 1, 32);
        if (id == country) {
            const std::uint32_t be = htonl(static_cast<std::uint32_t>(ip));
            out.push_back(prefixText(reinterpret_cast<const unsigned char*>(&be), false, length));
        }
        ip += std::uint64_t(1) << (32 - length);
    }
    GeoIP_delete(db);
    return out;
}

// The same over the global unicast space (2000::/3), where all assigned IPv6 blocks lie.
// The tunnel spaces that carry IPv4 addresses inside (Teredo 2001::/32, 6to4 2002::/16) are
// the IPv4 blocks again, cut fine, and left out, as are the database's copies of the IPv4
// space outside 2000::/3.
std::vector<std::string> ipv6Blocks(const std::string& path, int country) {
    GeoIP* db = openDatabase(path);
    std::vector<std::string> out;
    const u128 start = u128(0x2) << 124;
    const u128 end = u128(0x4) << 124;
    const struct {
        u128 from, to;
    } tunnels[] = {{u128(0x20010000) << 96, (u128(0x20010000) << 96) + (u128(1) << 96)},
                   {u128(0x2002) << 112, (u128(0x2002) << 112) + (u128(1) << 112)}};
    for (u128 ip = start; ip < end;) {
        bool skipped = false;
        for (const auto& t : tunnels) {
            if (ip >= t.from && ip < t.to) {
                ip = t.to;
                skipped = true;
            }
        }
        if (skipped) continue;
        geoipv6_t address{};
        for (int i = 0; i < 16; ++i) address.s6_addr[i] = static_cast<unsigned char>(ip >> (8 * (15 - i)));
        GeoIPLookup lookup{};
        const int id = GeoIP_id_by_ipnum_v6_gl(db, address, &lookup);
        const int length = std::clamp(lookup.netmask, 3, 128);
        if (id == country) out.push_back(prefixText(address.s6_addr, true, length));
        ip += u128(1) << (128 - length);
    }
    GeoIP_delete(db);
    return out;
}

// One name a line; "#" starts a comment. A name matches itself and its subdomains.
std::vector<std::string> domainList(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw srs::Error("cannot read the domain list " + path);
    std::vector<std::string> names;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string name;
        if (!(words >> name)) continue;
        for (const char c : name) {
            const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
            if (!ok) throw srs::Error(path + ":" + std::to_string(number) + ": not a lower-case domain name: " + name);
        }
        names.push_back(name);
    }
    if (names.empty()) throw srs::Error("the domain list " + path + " names nothing");
    return names;
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out.flush()) throw srs::Error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> args;
    for (int i = 1; i + 1 < argc; i += 2) args[argv[i]] = argv[i + 1];
    for (const char* key : {"--geoip", "--geoip6", "--country", "--domains", "--geoip-out", "--geosite-out"}) {
        if (!args.count(key)) {
            std::fprintf(stderr, "make_rule_sets: missing %s\n", key);
            return 2;
        }
    }
    try {
        const int country = GeoIP_id_by_code(args["--country"].c_str());
        if (country <= 0) throw srs::Error("unknown country code " + args["--country"]);
        srs::Rule ip;
        ip.ipCidr = ipv4Blocks(args["--geoip"], country);
        const std::size_t v4 = ip.ipCidr.size();
        for (std::string& block : ipv6Blocks(args["--geoip6"], country)) ip.ipCidr.push_back(std::move(block));
        if (v4 == 0) throw srs::Error("the database has no IPv4 block of " + args["--country"]);
        writeFile(args["--geoip-out"], srs::writeRuleSet({ip}));

        srs::Rule site;
        site.domainSuffix = domainList(args["--domains"]);
        writeFile(args["--geosite-out"], srs::writeRuleSet({site}));
        std::printf("make_rule_sets: %zu IPv4 and %zu IPv6 blocks, %zu names\n", v4, ip.ipCidr.size() - v4,
                    site.domainSuffix.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_rule_sets: %s\n", e.what());
        return 1;
    }
    return 0;
}
