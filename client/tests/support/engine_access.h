#pragma once
// What a test may ask of an engine that no caller of it can: to hold as up a core the test
// never started (so the steps that need one, such as the system proxy, run without a core),
// and to date an earlier ungraceful TUN teardown (so the wait that follows is short).
#include "services/singbox/singbox_service.h"

#include <QDateTime>

struct EngineTestAccess {
    static void setCoreUp(SingboxService& engine, bool up) { engine.setCoreUp(up); }
    static void noteTunTeardown(SingboxService& engine, const QDateTime& at) { engine.noteTunTeardown(at); }
};
