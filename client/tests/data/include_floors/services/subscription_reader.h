#pragma once
// A service that reads the subscription from the panel itself: the panel sits above the
// services, so the floor check refuses this include.
#include "panel/user.h"
