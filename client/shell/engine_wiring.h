#pragma once
// The engine's neighbours as the application wires them: the native channel for the core,
// the core executable's installer, the stored rules and chain proxies and the traffic
// monitor. The entry point installs it before anything starts the engine.
namespace engine_wiring {

void install();

}  // namespace engine_wiring
