// The program's version text.
#pragma once

namespace korvane {

inline constexpr const char* APP_VERSION = "6.2.15";

}  // namespace korvane
