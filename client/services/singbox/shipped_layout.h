#pragma once
// Where the shipped folder keeps the core program and its two rule sets, named once: the
// client's folder, "data", the runner's asset folder, then the asset keys
// ("assets/singbox/sing-box.exe", "assets/singbox/geoip-cn.srs", ...). The service runs the
// core from there (SingboxDaemon::coreBinaryPath), the client imports it from there
// (SingboxBinary's local candidates), and scripts/package-win.sh lays the folder out from
// this line.
namespace shipped_layout {

inline constexpr char kRunnerAssetFolder[] = "app_assets";

}  // namespace shipped_layout
