#pragma once
// The process-wide data protection that the preferences use for credentials.
#include "platform/data_protection.h"

#include <memory>

namespace data_protection {

// The installed protector; the system's one (key file in the application-support folder)
// unless a test installed another.
Protector& protector();
// Installs a protector (tests install fakes); nullptr returns to the system's one.
void setProtector(std::unique_ptr<Protector> replacement);

}  // namespace data_protection
