#include <cstdio>
#include <string>
#include <string_view>

#include "platform/host.h"
#include "platform/posix_host_files.h"
#include "platform/process_console.h"
#include "platform/system_clock.h"
#include "platform/terminal_key_wait.h"
#include "run/run_sequence.h"

namespace {

constexpr const char* kUsage =
    "usage: vortane [/AREA] [/O]\n"
    "\n"
    "Files the messages of the capture file ZELT<AREA>.MSG (VORTANE.MSG without\n"
    "an area) as numbered message files in the area's message directory named in\n"
    "HALDREN.CFG, keeps LAST<AREA> and the index files, deletes the capture file\n"
    "and writes the report ZELT<AREA>.OUT (VORTANE.OUT); /O appends the report\n"
    "to an earlier one. Failures are recorded in ERROR.LOG.\n"
    "\n"
    "Exit status: 0 done (or no capture file), 1 failed (see ERROR.LOG),\n"
    "2 HALDREN.CFG missing, 255 bad area name.\n";

// The arguments joined by single spaces, as one command-line text.
std::string JoinArguments(int argc, char** argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += argv[i];
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("vortane %s (V2.13F)\n", VORTANE_VERSION);
    return 0;
  }
  vortane::PosixHostFiles files;
  vortane::SystemClock clock;
  vortane::TerminalKeyWait key_wait;
  int status = 0;
  {
    auto console = vortane::MakeProcessConsole();
    vortane::Host host{files, *console, clock, key_wait};
    status = vortane::RunVortane(host, JoinArguments(argc, argv));
  }
  std::fflush(stdout);
  return status;
}
