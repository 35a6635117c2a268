#pragma once

// The bodies of the fuzz targets. Each writes its input into a scratch
// station, runs the real code in-process and checks what must hold for any
// input; it gives a description of what did not hold, or "". The fuzz
// targets abort on a description; the regression test replays kept inputs
// through the same functions.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace vortane::fuzzing {

// The capture file: the line reader and the scanner over any bytes.
std::string FuzzCapture(std::string_view bytes);
// The setup file, with a small fixed capture file.
std::string FuzzSetup(std::string_view bytes);
// The counter file: text to number, then the file in a whole run.
std::string FuzzCounter(std::string_view bytes);
// An existing index file of the hundred that the one message is filed in.
std::string FuzzIndex(std::string_view bytes);
// A name: its standard form, the file layer's look-up, and a command line.
std::string FuzzNames(std::string_view bytes);
// The journal of a capture file. The first byte tells what the rest is:
// with bit 0 set, payloads that each get their check; with bit 1 set, the
// journal is also planted in a station and a whole run made there.
std::string FuzzJournal(std::string_view bytes);

inline std::string_view Bytes(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// What a fuzz target does with a description: stop the fuzzer on it.
inline void Check(const std::string& problem) {
  if (problem.empty()) return;
  std::fprintf(stderr, "invariant broken: %s\n", problem.c_str());
  std::abort();
}

}  // namespace vortane::fuzzing
