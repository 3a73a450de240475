#pragma once
// Screenshot scenes: each puts the client into one state with stand-in data (routes pushed
// with their arguments, sheets presented, services seeded) and the tool renders it in both
// themes and in each locale. Each area registers its scenes in a file of its own under
// scenes/, which the build collects by name.
#include <QString>

#include <functional>
#include <vector>

namespace screenshots {

struct Scene {
    // The file-name part: build/native/screenshots/<name>-<theme>-<locale>.png.
    QString name;
    // Puts the client into the scene's state; the stack starts as one loading route.
    std::function<void()> setup;
    // Undoes what setup changed outside the stack and the sheets (overrides, fakes).
    std::function<void()> teardown;
    // Time for animations and loads to settle before the picture is taken.
    int settleMs = 800;
};

// Registers a scene at start; use as a file-level static.
struct Register {
    explicit Register(Scene scene);
};

std::vector<Scene>& scenes();

}  // namespace screenshots
