#pragma once
// The engine's neighbours as the application wires them: the native channel for the core,
// the core executable's installer, the stored rules and chain proxies and the traffic
// monitor. The session installs it before anything starts the engine.
class SingboxService;

namespace engine_wiring {

// The Clash API follows this engine's address from now on.
void install(SingboxService& engine);

}  // namespace engine_wiring
