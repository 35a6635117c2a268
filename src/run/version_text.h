#pragma once

namespace vortane {

// The version the status texts show.
inline constexpr const char* kVersionText = "V2.13F";

}  // namespace vortane
