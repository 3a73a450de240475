#pragma once
// Hooks the product never calls: tests point discovery at loopback resolvers and a
// configuration of their own, and start each case from a clean panel connection.
#include "config.h"

#include <QStringList>

#include <optional>

namespace request::seams {

// Empty: the built-in public resolvers.
void setDohResolvers(const QStringList& urls);
QStringList dohResolvers();
// Nothing: the built-in configuration map.
void setSettings(std::optional<config::ConfigMap> settings);
// Drops the panel client, the flags and the token held in memory.
void reset();

}  // namespace request::seams
