#pragma once
// The panel's account reads, as the floor check sees a panel header.
