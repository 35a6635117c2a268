#pragma once

#include <initializer_list>
#include <string>

namespace vortane::testing {

// Lines joined with CR LF after each.
inline std::string CrLf(std::initializer_list<std::string> lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

// One capture-file message in the usual header order.
inline std::string CaptureMessage(const std::string& sender, const std::string& subject,
                                  std::initializer_list<std::string> body) {
  std::string text =
      CrLf({"From    : " + sender + " QB1BBS", "To      : ALL", "Date    : 14 Mar 94 12:05",
            "Msgid   : 4711_QB1BBS", "Subject : " + subject, "Path    : QB1BBS"});
  for (const auto& line : body) text += line + "\r\n";
  return text;
}

// A capture of that many messages to SALE, numbered from 1: message n from
// QB1A<n>, subject "Item <n>", one body line.
inline std::string NumberedItems(int messages) {
  std::string capture;
  for (int i = 1; i <= messages; ++i) {
    const std::string n = std::to_string(i);
    capture += "From    : QB1A" + n + " QB1BBS\r\nTo      : SALE\r\nDate    : 14 Mar 94 09:30\r\n" +
               "Msgid   : " + n + "_QB1BBS\r\nSubject : Item " + n +
               "\r\nPath    : QB1BBS\r\nx\r\n";
  }
  return capture;
}

}  // namespace vortane::testing
