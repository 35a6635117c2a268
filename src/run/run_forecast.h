#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/host_files.h"

namespace vortane {

// What a run with a command line would do in the station as it stands: the
// run itself, all its steps, through a host that writes nothing.
struct RunForecast {
  int status = 0;                     // the run's exit status
  std::string failure;                // how it would end, as its copy for a batch job says it
  std::vector<long> numbers;          // the message numbers it would file, in order
  std::vector<std::string> replaced;  // message files there now that it would replace
  std::uint64_t set_aside_bytes = 0;  // what it would add to the reject file
  std::vector<std::string> set_aside_reasons;  // why, each once
};

// The message files are looked for in the host directory given (ending in
// "/") as AREA.nnn; the reject file in the station directory.
RunForecast ForecastRun(HostFiles& files, std::string_view command_line, const std::string& area,
                        const std::string& message_directory, const std::string& reject_name);

}  // namespace vortane
