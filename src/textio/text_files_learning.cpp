#include "textio/text_files.h"

#include <cassert>
#include <memory>
#include <string_view>

#include "base/failure.h"
#include "textio/text_file.h"

// The channels' part in what a step learns of a file it reads and writes:
// a reach for its reads, how its lines end, where an append lands, and bytes
// in memory read as the file would be.

namespace vortane {

void TextFiles::OpenInMemory(std::string_view bytes, int channel) {
  if (channel < kFirstChannel || channel > kLastChannel) RaiseFailure(kBadFileNameOrNumber);
  if (Channel(channel) != nullptr) RaiseFailure(kFileAlreadyOpen);
  std::unique_ptr<TextFile> file = records_.Take();
  file->mode = OpenMode::kRead;
  ReadState& read = BeginState<ReadState>(*file);
  // Read as a held file is: every byte is in the buffer.
  file->buffer.assign(bytes.begin(), bytes.end());
  file->fill = file->buffer.size();
  read.bytes_read = file->fill;
  open_files_.push_back(file.get());
  channels_[static_cast<std::size_t>(channel)] = std::move(file);
}

void TextFiles::SetReadReach(int channel, std::uint64_t reach) {
  ReadingChannel(channel).Read().reach = reach;
}

LineEnd TextFiles::LastLineEnd(int channel) { return ReadingChannel(channel).Read().line_end; }

AppendPoint TextFiles::AppendPointOf(int channel) {
  TextFile& file = WritingChannel(channel);
  assert(file.mode == OpenMode::kAppend);
  if (file.IsHeld()) {
    const HeldState& held = file.Held();
    return {static_cast<std::uint64_t>(held.append_start), held.overwritten_tail};
  }
  if (file.AppendsInPlace()) {
    const AppendState& append = file.Append();
    return {static_cast<std::uint64_t>(append.append_start), append.overwritten_tail};
  }
  // A new file: its text begins at the start, over nothing.
  return {};
}

}  // namespace vortane
