#include "textio/buffered_writing.h"

#include <cstdio>

#include <algorithm>

namespace vortane {

FailureCode WriteOut(HostFiles& host, TextFile& file) {
  const FailureCode failure = WriteAll(host, file.descriptor, file.buffer.data(), file.fill);
  if (failure) return failure;
  if (HeldState* held = std::get_if<HeldState>(&file.state)) {
    held->copy_digest.Add(std::string_view(file.buffer.data(), file.fill));
    held->copy_size += file.fill;
  }
  if (AppendState* append = std::get_if<AppendState>(&file.state);
      append && append->extends_batch) {
    append->extended.Write(append->write_at, std::string_view(file.buffer.data(), file.fill));
    append->write_at += file.fill;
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
  // but for a batch's append that has gone to its hidden copy, or is made in
  // place.
  if (file.mode == OpenMode::kAppend && !(file.IsHeld() && file.descriptor >= 0) &&
      !file.ExtendsBatch()) {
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
