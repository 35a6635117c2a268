#include "filing/numbering.h"

#include <string>

#include "textio/text_files.h"
#include "textio/values.h"

namespace vortane {

void TakeMessageNumber(RunState& state) {
  const std::string counter_name = "LAST" + state.command_line.area;
  state.failure.current_file_name = counter_name;
  if (state.files.Names().FileExists(counter_name, counter_name)) {
    state.files.OpenText(counter_name, kCounterChannel, OpenMode::kRead);
    const std::string first_line = state.files.ReadLine(kCounterChannel);
    state.filing.message_number = StoreCounter(TextToNumber(first_line) + 1.0);
    state.files.CloseChannel(kCounterChannel);
  } else if (state.filing.message_number != 0) {
    // The counter file was written by an earlier pass of this run and has
    // gone since: count on from that pass, so no number is given out twice.
    state.filing.message_number =
        StoreCounter(static_cast<double>(state.filing.message_number) + 1.0);
  }
  if (static_cast<double>(state.filing.message_number) >
      static_cast<double>(state.setup.message_limit)) {
    state.filing.message_number = 0;
  }
  if (state.filing.message_number == 0) state.filing.message_number = 1;

  state.files.OpenText(counter_name, kCounterChannel, OpenMode::kWrite);
  state.files.WriteLine(kCounterChannel, NumberText(state.filing.message_number));
  state.files.CloseChannel(kCounterChannel);
  state.filing.number_extension = NumberExtension(state.filing.message_number);
}

std::string NumberExtension(float message_number) {
  const std::string digits = TrimLeft(NumberText(message_number));
  return "." + RightPart("000" + digits, 3);
}

}  // namespace vortane
