// The switch between the two composition engines and the topology engine's
// optional pruning, read anew at every call from the environment and the
// program's settings store (never written here).
#pragma once

#include <string>

namespace korvane {

inline constexpr const char* ENGINE_LEGACY = "legacy";
inline constexpr const char* ENGINE_TOPOLOGY = "topology";

// "legacy" or "topology": KORVANE_GEOMETRY_ENGINE when it holds one of the
// two words (any case, surrounding blanks ignored), else the setting
// "geometry_engine" by the same rule, else "legacy". Never fails.
std::string geometry_engine();

// Whether the topology engine's prune step is on: KORVANE_TOPOLOGY_PRUNE's
// on or off word ("1", "true", "on", "yes" / "0", "false", "off", "no"),
// else the setting "topology_prune" (a boolean or one of the on words),
// else off. Never fails.
bool prune_enabled();

}  // namespace korvane
