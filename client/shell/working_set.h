#pragma once
// The pages a hidden client keeps only because it once touched them: the code of the
// libraries (the graphics driver's compiler above all), read-only data and the font files.
// They live on in the system's file cache; handing them back takes them out of the process's
// resident set, and the first touch after the next show maps them in again from that cache.
// Nothing the process wrote is given up: a mapping holding a page of its own is left alone.
#include <cstddef>

namespace working_set {

// Hands back the clean file-backed pages; returns how many bytes were resident in them.
std::size_t handBackCleanPages();

}  // namespace working_set
