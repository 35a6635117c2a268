#include "run/command_line.h"

#include "textio/values.h"

namespace vortane {
namespace {

// The area word: what follows the first slash up to the second slash or the
// end of the text, spaces left out.
std::string AreaWord(std::string_view text) {
  enum { kNoSlash, kOnFirstSlash, kCollecting } scan = kNoSlash;
  std::string word;
  for (const char c : text) {
    if (c == '/' && scan == kCollecting) break;
    if (c == '/') scan = kOnFirstSlash;
    if (c != ' ' && scan == kCollecting) word.push_back(c);
    if (scan == kOnFirstSlash) scan = kCollecting;
  }
  return word;
}

}  // namespace

std::string CommandLineText(std::string_view raw) {
  const std::size_t end = raw.find_first_of(std::string_view("\r\0", 2));
  if (end != std::string_view::npos) raw = raw.substr(0, end);
  return UpperCase(TrimLeft(raw));
}

void ReadCommandLine(RunState& state, std::string_view raw) {
  CommandLineValues& values = state.command_line;
  values.command_line_text = CommandLineText(raw);
  values.report_option_given = ReportOptionGiven(values.command_line_text);
  const std::string word = AreaWord(values.command_line_text);
  if (word.empty()) {
    values.area = "DATA";
    values.capture_file_name = "VORTANE.MSG";
    values.report_file_name = "VORTANE.OUT";
  } else {
    values.area = word;
    values.capture_file_name = "ZELT" + word + ".MSG";
    values.report_file_name = "ZELT" + word + ".OUT";
  }
}

bool ReportOptionGiven(std::string_view command_line_text) {
  // The leading space must stand beyond position 5.
  return FindText(command_line_text, " / O ") > 5 || FindText(command_line_text, " /O ") > 5;
}

}  // namespace vortane
