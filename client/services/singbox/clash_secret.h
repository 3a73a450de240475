#pragma once
// The Clash API of a running core is a control port (it switches nodes and lists every
// connection's destination), so each core start gets a fresh random secret that lives in
// memory only: the configuration builder writes it into experimental.clash_api.secret and
// every Clash API call sends it.
#include <QString>

namespace clash_secret {

// The secret of the current (or next) core start; made on first use.
QString current();
// Makes a new secret for a new core start and returns it.
QString renew();

}  // namespace clash_secret
