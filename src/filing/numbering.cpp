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
  FilingValues& filing = state.filing;
  state.files.OpenText(counter_name, kCounterChannel, OpenMode::kWrite);
  filing.counter_line = NumberText(filing.message_number);
  filing.counter_line_number = filing.message_number;
  state.files.WriteLine(kCounterChannel, filing.counter_line);
  AssignNumberExtension(filing.number_extension, filing.counter_line);
}

}  // namespace

const std::string& CounterFileName(RunState& state) {
  FilingValues& filing = state.filing;
  if (filing.counter_name.empty() || filing.counter_area != state.command_line.area) {
    filing.counter_area = state.command_line.area;
    filing.counter_name = CounterFileName(filing.counter_area);
  }
  return filing.counter_name;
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
  FilingValues& filing = state.filing;
  // The text this pass wrote, unless its number was changed since.
  if (filing.counter_line.empty() || filing.counter_line_number != filing.message_number) {
    filing.counter_text = NumberText(filing.message_number);
  } else {
    filing.counter_text = filing.counter_line;
  }
  state.filing.counter_generation = state.files.Batch().Generation();
}

void TakeMessageNumber(RunState& state) {
  const std::string& counter_name = CounterFileName(state);
  NamingFile(counter_name, [&] { TakeNumber(state, counter_name); });
}

void AssignNumberExtension(std::string& extension, std::string_view number_text) {
  std::string_view digits = number_text;
  while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
  // The last three digits, with zeros before fewer: 5 gives ".005".
  const std::size_t kept = std::min<std::size_t>(digits.size(), 3);
  extension.assign(".000");
  extension.replace(extension.size() - kept, kept, digits.substr(digits.size() - kept));
}

std::string NumberExtension(float message_number) {
  std::string extension;
  AssignNumberExtension(extension, NumberText(message_number));
  return extension;
}

}  // namespace vortane
