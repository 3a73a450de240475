#pragma once
// The process-wide HTTP default: every connection that does not name a proxy itself goes
// direct, whatever proxy the environment names and whatever system proxy the client has
// pointed at its own core (a request through a core that is stopping would hang).
namespace direct_http {

void install();

}  // namespace direct_http
