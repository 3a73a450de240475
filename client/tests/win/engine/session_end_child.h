#pragma once
// The client whose session ends in the session-end test: this program started again with
// "--session-end-child <application-support folder>".
#include <QString>

int runSessionEndChild(const QString& appSupportDir);
