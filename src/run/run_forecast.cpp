/*
 * Carries out a complete run against an overlay on the real host files, then reads the forecast
 * off what the run left in the overlay. The console, key and error classes swallow the run's
 * output, and the console keeps one failure text. Once the run has returned, the names it placed
 * give the message numbers, and the growth of the reject file gives the bytes and reasons set
 * aside.
 */
#include "run/run_forecast.h"

#include <algorithm>
#include <cstdint>

#include "filing/reject_file.h"
#include "platform/overlay_host_files.h"
#include "platform/system_clock.h"
#include "run/run_sequence.h"
#include "textio/station_files.h"
#include "textio/values.h"

namespace vortane {
namespace {

// Shows nothing; keeps how the run would end.
class ForecastConsole : public Console {
 public:
  int Rows() const override { return 25; }
  int Columns() const override { return 80; }
  CursorPlace ReadCursor() override { return {1, 1}; }
  void PlaceCursor(int /*row*/, int /*column*/) override {}
  void WriteConsole(const std::string& /*text*/, bool /*line_end*/) override {}
  void ClearScreen() override {}
  void SoundBell() override {}
  void CopyFailure(const std::string& text) override {
    // The first non-empty text stays; later ones do not replace it.
    if (failure.empty()) failure = text;
  }
  std::string failure;
};

class NoKeys : public KeyWait {
 public:
  bool Interactive() override { return false; }
  void WaitForKey() override {}
};

class NoErrors : public StandardError {
 public:
  void WriteLine(const std::string& /*line*/) override {}
};

// The number of a message file AREA.nnn in the directory, or 0.
long NumberOfMessageFile(const std::string& path, const std::string& area,
                         const std::string& directory) {
  // Matches only at position 0, so the substr below starts within the path.
  if (path.rfind(directory, 0) != 0) return 0;
  return MessageFileNumber(std::string_view(path).substr(directory.size()), area).value_or(0);
}

void ReadSetAside(OverlayHostFiles& overlay, const OverlayHostFiles::Change& change,
                  RunForecast& forecast) {
  forecast.set_aside_bytes = change.new_size - change.old_size;
  std::string bytes;
  // The byte count above stands even when the text cannot be read.
  if (!overlay.ReadWhole(change.path, &bytes)) return;
  // Starting at the old size leaves out reasons that earlier runs wrote.
  for (std::size_t at = bytes.find(kSetAsidePrefix, change.old_size); at != std::string::npos;
       at = bytes.find(kSetAsidePrefix, at + 1)) {
    // The prefix counts only at the start of a line, not inside set-aside text.
    if (at != 0 && bytes[at - 1] != '\n') continue;
    const std::size_t end = bytes.find("\r\n", at);
    const std::string line = bytes.substr(at, end == std::string::npos ? end : end - at);
    const std::size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    // Cut at the first ": ", so a reason that itself holds ": " stays whole.
    std::string reason = line.substr(colon + 2);
    // "15 more bytes not kept" counts no reason of its own.
    if (reason.find(" more bytes not kept") != std::string::npos) continue;
    if (std::find(forecast.set_aside_reasons.begin(), forecast.set_aside_reasons.end(), reason) ==
        forecast.set_aside_reasons.end()) {
      forecast.set_aside_reasons.push_back(std::move(reason));
    }
  }
}

}  // namespace

RunForecast ForecastRun(HostFiles& files, std::string_view command_line, const std::string& area,
                        const std::string& message_directory, const std::string& reject_name) {
  OverlayHostFiles overlay(files);
  ForecastConsole console;
  SystemClock clock;
  NoKeys keys;
  NoErrors errors;
  RunForecast forecast;
  {
    Host host{overlay, console, clock, keys, UnsharedStation::Instance(), errors};
    forecast.status = RunVortane(host, command_line);
  }
  forecast.failure = console.failure;
  for (const std::string& placed : overlay.PlacedNames()) {
    const long number = NumberOfMessageFile(placed, area, message_directory);
    if (number == 0) continue;
    forecast.numbers.push_back(number);
    HostStat there;
    // Asks the real host: in the overlay the run has already placed this file, so each one would
    // look replaced.
    if (files.StatEntry(placed, &there) == 0) {
      forecast.replaced.push_back(placed.substr(placed.rfind('/') + 1));
    }
  }
  std::string station;
  // Without a working directory the set-aside fields stay zero and empty.
  if (files.WorkingDirectory(&station) == 0) {
    const std::string reject = station + "/" + reject_name;
    for (const OverlayHostFiles::Change& change : overlay.Changes()) {
      // Only growth is passed on, which keeps the subtraction in ReadSetAside above zero.
      if (SameText(change.path, reject) && change.new_size > change.old_size) {
        ReadSetAside(overlay, change, forecast);
      }
    }
  }
  return forecast;
}

}  // namespace vortane
