#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_files.h"
#include "textio/host_failure_codes.h"
#include "textio/text_file.h"

namespace vortane {

// The room a file open for appending starts with; it grows to hold the
// whole appended text.
inline constexpr std::size_t kWriteBufferSize = 512;
// A replacement's bytes reach only its hidden file until the close, so its
// buffer may be larger: most files then take one host write.
inline constexpr std::size_t kReplacementBufferSize = std::size_t{64} * 1024;

// Writes all the bytes, a short write followed by the rest.
[[nodiscard]] FailureCode WriteAll(HostFiles& host, int fd, const char* bytes, std::size_t count);
// The same from the offset of the file on, the descriptor's own offset left
// where it was.
[[nodiscard]] FailureCode WriteAllAt(HostFiles& host, int fd, const char* bytes, std::size_t count,
                                     long offset);

// Writes all the bytes to a file just made and closes it; the first failure
// of the two.
[[nodiscard]] FailureCode WriteAllAndClose(HostFiles& host, int fd, const char* bytes,
                                           std::size_t count);

// Reads what is left of an open file, to its end. The bytes get room for
// the size expected and an appended text at once, so that a file of about
// that size is read into them without growing them.
[[nodiscard]] FailureCode ReadAll(HostFiles& host, int fd, ByteBuffer& bytes,
                                  std::size_t expected_size = 0);

// Reads up to bytes.size() bytes of an open file from the offset on, leaving
// it after them; bytes is cut to what the file holds there. The host's
// refusal of the seek or a read is given.
[[nodiscard]] HostError ReadBytesAt(HostFiles& host, int fd, std::uint64_t offset,
                                    std::string& bytes);

// Writes out what the channel's buffer holds.
[[nodiscard]] FailureCode WriteOut(HostFiles& host, TextFile& file);

// Takes the bytes into the channel's buffer, keeping the column. A
// replacement's buffer is written out each time it fills; an append's grows.
// Without keep_column the caller sets the column itself.
[[nodiscard]] FailureCode PutBytes(HostFiles& host, TextFile& file, std::string_view bytes,
                                   bool keep_column = true);

}  // namespace vortane
