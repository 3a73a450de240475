#pragma once
// What the panel family the build names ("backend_type") offers and how it differs, so that
// no screen reads the family itself. Read from the configuration at every call: tests and
// the screenshots switch the family while the client runs.
namespace panel {

enum class Family {
    V2Board,  // also any name the client does not know
    XBoard,
    XiaoV2Board,
};

struct Capabilities {
    Family family = Family::V2Board;
    // Gift cards can be redeemed (XBoard's own route, or the older one on XiaoV2Board).
    bool giftCards = false;
    // Deposits to the balance and the auto-renewal switch.
    bool deposits = false;
    bool autoRenewal = false;
    // "reply_status" of a ticket is 0 when the user wrote last (XBoard); 1 elsewhere.
    bool userReplyIsZero = false;
};

Capabilities capabilities();

}  // namespace panel
