/*
 * Reads a station file through the file layer into a LinesRead and judges it in two ways.
 * CheckLines looks at that one result alone. CheckLinesAcrossTheBuffer takes it as the yardstick,
 * reads the same bytes again behind filler, and wants equal lines and an equal failure.
 */
#include "fuzz/harness/line_checks.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string>

#include "base/failure.h"
#include "textio/text_files.h"
#include "textio/values.h"

namespace vortane::fuzzing {
namespace {

// The file layer reads this much at a time.
inline constexpr std::size_t kReadAhead = std::size_t{64} * 1024;

// Lines of x of the given length in all (at least 2), each ending in
// CR LF; gives their count.
std::size_t Filler(std::size_t length, std::string* filler) {
  filler->clear();
  std::size_t count = 0;
  while (filler->size() < length) {
    const std::size_t left = length - filler->size();
    // With 1001 bytes left, a line of 1000 would leave 1, too few for CR LF, so 999 are taken and
    // the last 2 make an empty line.
    std::size_t line = std::min<std::size_t>(1000, left);
    if (left - line == 1) --line;  // a line needs room for its line end
    filler->append(line - 2, 'x');
    filler->append("\r\n");
    ++count;
  }
  return count;
}

}  // namespace

LinesRead ReadLines(ConfinedStation& station, const std::string& name) {
  LinesRead read;
  TextFiles files(station.Files());
  try {
    files.OpenText(name, 1, OpenMode::kRead);
    while (!files.AtEndOfData(1)) read.lines.push_back(files.ReadLine(1));
  } catch (const Failure& failure) {
    read.failure = CodeNumber(failure.code());
  }
  return read;
}

std::string CheckLines(const LinesRead& read) {
  if (read.failure != 0 && read.failure != CodeNumber(kIllegalFunctionCall)) {
    return "reading lines raised " + std::to_string(read.failure);
  }
  for (const auto& line : read.lines) {
    if (line.size() > kTextLimit) return "line longer than a text";
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == 0 || line[i] == 26) return "byte 0 or 26 in a line";
      // LF then CR inside a line passes; a CR that begins the line or follows another byte does
      // not.
      if (line[i] == '\r' && (i == 0 || line[i - 1] != '\n')) return "CR ending no line";
    }
  }
  return "";
}

std::string CheckLinesAcrossTheBuffer(ConfinedStation& station, std::string_view bytes,
                                      const LinesRead& alone) {
  // From 0 to the input's size, 255 at most: for 3 bytes beginning with 10, 10 % 4 gives 2, so
  // 65534 bytes of filler put the buffer's end 2 bytes into the input.
  const std::size_t place = bytes.empty() ? 0
                                          : static_cast<unsigned char>(bytes[0]) %
                                                (std::min<std::size_t>(bytes.size(), 255) + 1);
  std::string shifted;
  const std::size_t filler_lines = Filler(kReadAhead - place, &shifted);
  shifted += bytes;
  station.WriteFile("SHIFTED.MSG", shifted);
  LinesRead behind = ReadLines(station, "SHIFTED.MSG");
  // Removed before any return, since FuzzCapture would take it for an unexpected file.
  std::filesystem::remove(station.PathOf("SHIFTED.MSG"));
  // Without this test the erase below could run past the end of the lines.
  if (behind.lines.size() < filler_lines) return "filler lines not read back";
  behind.lines.erase(behind.lines.begin(),
                     behind.lines.begin() + static_cast<std::ptrdiff_t>(filler_lines));
  if (behind.lines != alone.lines || behind.failure != alone.failure) {
    return "lines differ with the buffer's end " + std::to_string(place) + " bytes in";
  }
  return "";
}

}  // namespace vortane::fuzzing
