#include "filing/numbering.h"

#include <algorithm>
#include <cassert>
#include <string>
#include <string_view>
#include <utility>

#include "textio/text_files.h"
#include "textio/values.h"

namespace vortane {
namespace {

// Whether the counter file found holds what the last pass wrote: the batch
// still holds it, or has put it in place and it is still of that size. Then
// its first line is the text written.
bool KnowsCounter(RunState& state, const FoundFile& found) {
  const FilingValues& filing = state.filing;
  FileBatch& batch = state.files.Batch();
  return filing.recall_files && !filing.counter_text.empty() && batch.IsOpen() &&
         batch.Generation() == filing.counter_generation &&
         (found.held || found.size == filing.counter_text.size() + kLineEnd.size());
}

void TakeNumber(RunState& state, const std::string& counter_name) {
  FoundFile found;
  const bool exists = state.files.Names().FileExists(counter_name, counter_name, &found);
  const bool known = exists && KnowsCounter(state, found);
  // Known again only once this pass has written the file.
  std::string first_line = std::move(state.filing.counter_text);
  state.filing.counter_text.clear();
  const int limit = state.setup.message_limit;
  if (exists) {
    if (!known) first_line = ReadCounterLine(state.files, counter_name, kCounterChannel);
    state.filing.message_number = NumberAfterCounter(first_line, limit);
  } else {
    // Without a counter file numbering starts at 1; when an earlier pass of
    // this run wrote it and it has gone since, it counts on from that pass,
    // so no number is given out twice.
    state.filing.message_number = NumberAfter(state.filing.message_number, limit);
  }

  // The new text stays on its open channel until the pass is done with it:
  // a failure before drops it, and the number goes back.
  state.files.OpenText(counter_name, kCounterChannel, OpenMode::kWrite);
  state.files.WriteLine(kCounterChannel, NumberText(state.filing.message_number));
  state.filing.number_extension = NumberExtension(state.filing.message_number);
}

}  // namespace

std::string CounterFileName(const RunState& state) {
  return CounterFileName(state.command_line.area);
}

std::string ReadCounterLine(TextFiles& files, const std::string& counter_name, int channel) {
  files.OpenText(counter_name, channel, OpenMode::kRead);
  std::string first_line = files.ReadLine(channel);
  files.CloseChannel(channel);
  return first_line;
}

float NumberAfter(double last_number, int message_limit) {
  const float number = StoreCounter(last_number + 1.0);
  if (number == 0 || static_cast<double>(number) > static_cast<double>(message_limit)) return 1;
  return number;
}

float NumberAfterCounter(std::string_view first_line, int message_limit) {
  return NumberAfter(TextToNumber(first_line), message_limit);
}

void KeepMessageNumber(RunState& state) {
  assert(state.files.IsOpen(kCounterChannel));
  NamingFile(CounterFileName(state), [&] { state.files.CloseChannel(kCounterChannel); });
  state.filing.counter_text = NumberText(state.filing.message_number);
  state.filing.counter_generation = state.files.Batch().Generation();
}

void TakeMessageNumber(RunState& state) {
  const std::string counter_name = CounterFileName(state);
  NamingFile(counter_name, [&] { TakeNumber(state, counter_name); });
}

std::string NumberExtension(float message_number) {
  const std::string text = NumberText(message_number);
  std::string_view digits = text;
  while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
  // The last three digits, with zeros before fewer: 5 gives ".005".
  const std::size_t kept = std::min<std::size_t>(digits.size(), 3);
  std::string extension = ".000";
  extension.replace(extension.size() - kept, kept, digits.substr(digits.size() - kept));
  return extension;
}

}  // namespace vortane
