/*
 * Turns the raw command line into the values a run works with, and separately into hints for the
 * user. ReadCommandLine cleans the text first, then takes the report option and the area word from
 * the cleaned text and the file names from the word. CommandLineHints cleans the text the same way
 * and uses the same scanners, so that its hints agree with what is read, but it sets no run state.
 */
#include "run/command_line.h"

#include "textio/station_files.h"
#include "textio/values.h"

namespace vortane {
namespace {

// The area word: what follows the first slash up to the second slash or the
// end of the text, spaces left out.
std::string AreaWord(std::string_view text) {
  // The middle state keeps the opening slash out of the word, as collecting starts with the
  // character after it. "X /W X/ R" gives WX; in "//" the second slash ends the word while it is
  // still empty.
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

std::string AreaWordOf(std::string_view raw) { return AreaWord(CommandLineText(raw)); }

std::string CommandLineText(std::string_view raw) {
  // The length 2 is given because the literal holds a NUL, where a plain C string would end and
  // leave only CR to search for.
  const std::size_t end = raw.find_first_of(std::string_view("\r\0", 2));
  if (end != std::string_view::npos) raw = raw.substr(0, end);
  return UpperCase(TrimLeft(raw));
}

void ReadCommandLine(RunState& state, std::string_view raw) {
  CommandLineValues& values = state.command_line;
  values.command_line_text = CommandLineText(raw);
  values.report_option_given = ReportOptionGiven(values.command_line_text);
  const std::string word = AreaWord(values.command_line_text);
  // Only the area takes the unnamed value; the file name functions below get the word itself, even
  // when it is empty.
  values.area = word.empty() ? std::string(kUnnamedArea) : word;
  values.capture_file_name = CaptureFileName(word);
  values.report_file_name = ReportFileName(word);
  values.reject_file_name = RejectFileName(word);
}

// In "/WX/ /O X" the space before /O is the fifth character, so the option is not seen; in "/WX/
// REPORT /O X" it is the twelfth and counts.
bool ReportOptionGiven(std::string_view command_line_text) {
  // The leading space must stand beyond position 5.
  return FindText(command_line_text, " / O ") > 5 || FindText(command_line_text, " /O ") > 5;
}

std::vector<std::string> CommandLineHints(std::string_view raw) {
  std::vector<std::string> hints;
  const std::string text = CommandLineText(raw);
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return hints;
  const std::size_t slash = text.find('/');
  if (slash == std::string::npos) {
    const std::string word = text.substr(first, text.find(' ', first) - first);
    hints.push_back(
        "the command line has no /AREA word, so this run files area DATA "
        "(VORTANE.MSG); for area " +
        word + " write /" + word);
    return hints;
  }
  // A word like an option after the area word is taken into it; the words
  // are shown as given, before upper-casing.
  const std::string given = TrimLeft(raw.substr(0, raw.find_first_of(std::string_view("\r\0", 2))));
  // Starting at the first slash leaves out options that stand before the area word. For "/WX -q"
  // the hint suggests "-q /WX".
  for (std::size_t at = given.find(" -", given.find('/')); at != std::string::npos;
       at = given.find(" -", at + 1)) {
    const std::string option = given.substr(at + 1, given.find(' ', at + 1) - at - 1);
    if (option.size() < 2) continue;
    hints.push_back("options go before the /AREA word: " + option +
                    " after it is part of the area word or the report option, not an option; "
                    "write vortane " +
                    std::string(option) + " " + std::string(given.substr(0, at)));
    return hints;
  }
  // The area word runs to the next slash or the end, spaces left out.
  const std::size_t area_end = text.find('/', slash + 1);
  const std::string area_text = text.substr(
      slash + 1, area_end == std::string::npos ? std::string::npos : area_end - slash - 1);
  const std::size_t area_first = area_text.find_first_not_of(' ');
  const std::size_t area_last = area_text.find_last_not_of(' ');
  // Only a space inside the word counts: "/W X" gives the hint for area WX, but "/WX " does not,
  // as its space lies behind the last letter. Without a space, npos fails the test too.
  if (area_first != std::string::npos && area_text.find(' ', area_first) < area_last) {
    const std::string word = AreaWord(text);
    std::string hint =
        "the area word runs to the next slash or the end, spaces left out: " +
        text.substr(slash, area_end == std::string::npos ? std::string::npos : area_end - slash) +
        " is area " + word + " (ZELT" + word + ".MSG)";
    if (area_text.substr(area_first, 2) == "O ") {
      hint += "; to append the report for the default area write // REPORT /O X";
    }
    hints.push_back(hint);
  }
  // The added space stands for the one the option needs behind it, so "/WX/ REPORT /O" is found
  // only with it.
  if (!ReportOptionGiven(text) && ReportOptionGiven(text + " ")) {
    hints.push_back(
        "/O at the end of the command line is not seen, so the report is replaced; "
        "put a word after it: /O X");
  } else if (!ReportOptionGiven(text) &&
             (FindText(text, " /O ") > 0 || FindText(text, " / O ") > 0)) {
    hints.push_back(
        "/O within the first five characters of the command line is not seen, so "
        "the report is replaced; put a word before it, as in /WX/ REPORT /O X");
  }
  return hints;
}

}  // namespace vortane
