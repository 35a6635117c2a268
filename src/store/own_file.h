#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/byte_buffer.h"
#include "base/host_failure_codes.h"
#include "platform/host_files.h"

namespace vortane {

// Opens a file never following a link and never waiting on a FIFO or a
// device put at its name: the descriptor, or the host's refusal as -errno.
[[nodiscard]] int OpenUnfollowed(HostFiles& host, const std::string& path, int flags);

// One of the program's own files, or a file a journal names, opened as
// OpenUnfollowed opens it and then asked for its host record: not there, no
// ordinary file (closed again), refused by the host, of a record the host
// could not give (closed again), or open with its record. The error is the
// host's refusal of the opening or of the record; none for a file that
// opened and is no ordinary file.
struct OwnFile {
  enum class Kind { kMissing, kNotOrdinary, kRefused, kUnknown, kOpen };
  Kind kind = Kind::kMissing;
  int descriptor = -1;
  HostStat stat;
  HostError error;
};
[[nodiscard]] OwnFile TryOpenOwnFile(HostFiles& host, const std::string& path, int flags);

// TryOpenOwnFile, raising what the host refuses: the opening's refusal as an
// opening in that mode, the record's as a search.
[[nodiscard]] OwnFile OpenOwnFile(HostFiles& host, const std::string& path, int flags,
                                  OpenMode mode);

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

}  // namespace vortane
