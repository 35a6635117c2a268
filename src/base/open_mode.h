#pragma once

namespace vortane {

enum class OpenMode { kRead, kWrite, kAppend };

}  // namespace vortane
