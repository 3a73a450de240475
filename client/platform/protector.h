#pragma once
// The process-wide data protection that the preferences use for credentials.
#include "platform/data_protection.h"

#include <memory>

namespace data_protection {

// The installed protector; the system's one (key file in the application-support folder)
// unless a test installed another.
Protector& protector();
// Deletes the system protector's key file and forgets the key it read, so that the next value
// is protected under a fresh one; values protected before no longer open. Not for a test's
// protector.
void forgetSystemKey();
// Installs a protector (tests install fakes); nullptr returns to the system's one.
void setProtector(std::unique_ptr<Protector> replacement);

}  // namespace data_protection
