#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/host_failure_codes.h"
#include "platform/host_files.h"
#include "store/held_files.h"
#include "store/own_file.h"
#include "textio/text_file.h"

namespace vortane {

// The room a file open for appending starts with; it grows to hold the
// whole appended text.
inline constexpr std::size_t kWriteBufferSize = 512;

// Writes out what the channel's buffer holds.
[[nodiscard]] FailureCode WriteOut(HostFiles& host, TextFile& file);

// Takes the bytes into the channel's buffer, keeping the column. A
// replacement's buffer is written out each time it fills; an append's grows.
// Without keep_column the caller sets the column itself.
[[nodiscard]] FailureCode PutBytes(HostFiles& host, TextFile& file, std::string_view bytes,
                                   bool keep_column = true);

}  // namespace vortane
