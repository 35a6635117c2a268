#include "textio/buffered_writing.h"

#include <cstdio>

#include <algorithm>

namespace vortane {

namespace {

// Puts the bytes through write_some, which writes some of the bytes from
// the count written so far on, until all are written.
template <typename WriteSome>
FailureCode WriteEvery(std::size_t count, WriteSome write_some) {
  std::size_t done = 0;
  while (done < count) {
    const long written = write_some(done);
    if (const HostError error = ErrorOf(written)) return WriteOutFailureCode(error);
    if (written == 0) return {kDiskFull};
    done += static_cast<std::size_t>(written);
  }
  return {};
}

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
  bytes.reserve(expected_size + kWriteBufferSize);
  for (;;) {
    // The room there is is read into; more is made only once it is full.
    const std::size_t had = bytes.size();
    if (bytes.capacity() == had) bytes.reserve(std::max(kPiece, 2 * had));
    bytes.resize(bytes.capacity());
    const long count = host.Read(fd, bytes.data() + had, bytes.size() - had);
    bytes.resize(had + static_cast<std::size_t>(std::max(count, 0L)));
    if (count < 0) return ReadFailureCode(ErrorOf(count));
    if (count > 0) continue;
    // A small file does not keep the room of a large read.
    if (bytes.capacity() - bytes.size() > std::max(bytes.size(), kPiece)) bytes.shrink_to_fit();
    return {};
  }
}

FailureCode WriteOut(HostFiles& host, TextFile& file) {
  const FailureCode failure = WriteAll(host, file.descriptor, file.buffer.data(), file.fill);
  if (failure) return failure;
  if (file.held) {
    file.copy_digest.Add(std::string_view(file.buffer.data(), file.fill));
    file.copy_size += file.fill;
  }
  file.fill = 0;
  return failure;
}

// The column after the bytes: what follows their last CR counts, printing
// bytes only.
long ColumnAfter(long column, std::string_view bytes) {
  const std::size_t last_return = bytes.rfind('\r');
  if (last_return != std::string_view::npos) {
    column = 0;
    bytes.remove_prefix(last_return + 1);
  }
  for (const char c : bytes) column += static_cast<unsigned char>(c) >= 32 ? 1 : 0;
  return column;
}

FailureCode PutBytes(HostFiles& host, TextFile& file, std::string_view bytes, bool keep_column) {
  if (keep_column) file.column = ColumnAfter(file.column, bytes);
  // An appended text is kept whole until the close, which writes it at once;
  // but for a batch's append that has gone to its hidden copy.
  if (file.mode == OpenMode::kAppend && !(file.held && file.descriptor >= 0)) {
    if (file.buffer.size() - file.fill < bytes.size()) {
      // Room for more small texts, but a large file is given just its room:
      // doubling it would hold it in memory three times over.
      const std::size_t needed = file.fill + bytes.size();
      file.buffer.resize(
          needed > kReplacementBufferSize ? needed : std::max(2 * file.buffer.size(), needed));
    }
    std::copy(bytes.begin(), bytes.end(), file.buffer.data() + file.fill);
    file.fill += bytes.size();
    return {};
  }
  while (!bytes.empty()) {
    const std::size_t room = file.buffer.size() - file.fill;
    const std::size_t count = std::min(room, bytes.size());
    std::copy_n(bytes.data(), count, file.buffer.data() + file.fill);
    file.fill += count;
    bytes.remove_prefix(count);
    if (file.fill == file.buffer.size()) {
      if (const FailureCode failure = WriteOut(host, file)) return failure;
    }
  }
  return {};
}

}  // namespace vortane
