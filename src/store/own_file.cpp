/*
 * Opens files without following a link at the path's end, and moves whole buffers through
 * descriptors whose single calls may transfer only part of what was asked. Opening is layered: one
 * function adds the flags, the next sorts the result into a kind, and the last raises two of those
 * kinds as failures. The read and write functions return their failure instead. Nothing is kept
 * between calls, so a descriptor handed out is the caller's to close.
 */
#include "store/own_file.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdio>

#include "base/failure.h"

namespace vortane {

int OpenUnfollowed(HostFiles& host, const std::string& path, int flags) {
  return host.Open(path, flags | O_NOFOLLOW | O_NONBLOCK, 0);
}

OwnFile TryOpenOwnFile(HostFiles& host, const std::string& path, int flags) {
  OwnFile file;
  const int fd = OpenUnfollowed(host, path, flags);
  file.error = ErrorOf(fd);
  if (IsNotThere(file.error)) return file;
  // The kind is set ahead of each test, so an early return already carries the right one; the
  // return before this relies on the default, kMissing.
  file.kind = OwnFile::Kind::kNotOrdinary;
  if (IsNoOrdinaryFile(file.error)) return file;
  file.kind = OwnFile::Kind::kRefused;
  if (file.error) return file;
  // Asked of the descriptor, not the path, so the record describes the opened file even if the
  // name is replaced meanwhile.
  file.error = ErrorOf(host.StatOpen(fd, &file.stat));
  if (file.error) {
    host.Close(fd);
    file.kind = OwnFile::Kind::kUnknown;
    return file;
  }
  if (!file.stat.is_regular) {
    host.Close(fd);
    file.kind = OwnFile::Kind::kNotOrdinary;
    return file;
  }
  file.kind = OwnFile::Kind::kOpen;
  file.descriptor = fd;
  return file;
}

OwnFile OpenOwnFile(HostFiles& host, const std::string& path, int flags, OpenMode mode) {
  OwnFile file = TryOpenOwnFile(host, path, flags);
  // kMissing and kNotOrdinary come back unraised with descriptor -1, so callers must check the
  // kind first.
  if (file.kind == OwnFile::Kind::kRefused) RaiseFailure(OpenFailureCode(file.error, mode));
  if (file.kind == OwnFile::Kind::kUnknown) RaiseFailure(SearchFailureCode(file.error));
  return file;
}

namespace {

// Puts the bytes through write_some, which writes some of the bytes from
// the count written so far on, until all are written.
template <typename WriteSome>
FailureCode WriteEvery(std::size_t count, WriteSome write_some) {
  std::size_t done = 0;
  while (done < count) {
    const long written = write_some(done);
    if (const HostError error = ErrorOf(written)) return WriteOutFailureCode(error);
    // A zero write with bytes still left would repeat forever, so it ends the loop as a failure.
    if (written == 0) return {kDiskFull};
    done += static_cast<std::size_t>(written);
  }
  return {};
}

// What an appended text usually takes: room kept at once behind a file read.
constexpr std::size_t kAppendRoom = 512;

}  // namespace

FailureCode WriteAll(HostFiles& host, int fd, const char* bytes, std::size_t count) {
  return WriteEvery(count,
                    [&](std::size_t done) { return host.Write(fd, bytes + done, count - done); });
}

FailureCode WriteAllAt(HostFiles& host, int fd, const char* bytes, std::size_t count, long offset) {
  return WriteEvery(count, [&](std::size_t done) {
    return host.WriteAt(fd, bytes + done, count - done, offset + static_cast<long>(done));
  });
}

FailureCode WriteAllAndClose(HostFiles& host, int fd, const char* bytes, std::size_t count) {
  FailureCode failure = WriteAll(host, fd, bytes, count);
  // Closed even after a failed write, so the descriptor is released; the close's error counts only
  // if the writing succeeded.
  const HostError closed = ErrorOf(host.Close(fd));
  if (!failure && closed) failure = WriteOutFailureCode(closed);
  return failure;
}

HostError ReadBytesAt(HostFiles& host, int fd, std::uint64_t offset, std::string& bytes) {
  if (const HostError error = ErrorOf(host.Seek(fd, static_cast<long>(offset), SEEK_SET))) {
    bytes.clear();
    return error;
  }
  std::size_t got = 0;
  while (got < bytes.size()) {
    const long count = host.Read(fd, bytes.data() + got, bytes.size() - got);
    if (const HostError error = ErrorOf(count)) {
      // Bytes read before the failure are kept, whereas a failed seek leaves none.
      bytes.resize(got);
      return error;
    }
    if (count == 0) break;
    got += static_cast<std::size_t>(count);
  }
  bytes.resize(got);
  return {};
}

FailureCode ReadAll(HostFiles& host, int fd, ByteBuffer& bytes, std::size_t expected_size) {
  bytes.clear();
  constexpr std::size_t kPiece = std::size_t{64} * 1024;
  bytes.reserve(expected_size + kAppendRoom);
  for (;;) {
    // The room there is is read into; more is made only once it is full.
    const std::size_t had = bytes.size();
    // With no expected size the first room is at least 512 bytes; once that is full, at least 64
    // KiB is reserved, and later the room doubles.
    if (bytes.capacity() == had) bytes.reserve(std::max(kPiece, 2 * had));
    bytes.resize(bytes.capacity());
    const long count = host.Read(fd, bytes.data() + had, bytes.size() - had);
    // Cut back before the error test, so even a failed read leaves only bytes really read, without
    // filler.
    bytes.resize(had + static_cast<std::size_t>(std::max(count, 0L)));
    if (count < 0) return ReadFailureCode(ErrorOf(count));
    if (count > 0) continue;
    // A small file does not keep the room of a large read.
    if (bytes.capacity() - bytes.size() > std::max(bytes.size(), kPiece)) bytes.shrink_to_fit();
    return {};
  }
}

}  // namespace vortane
