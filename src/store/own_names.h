#pragma once

#include <string>
#include <string_view>

namespace vortane {

// Every name the program gives its own files, and what such a name means,
// decided here alone. In the station directory lies the journal of each
// capture file being filed; beside any file the program writes lie the
// hidden copies that take its name once they are whole and on stable storage
// (or are swapped with it, and then hold its old text until a later batch
// writes them again).
// Everything else of the program's own pattern is left over from an ended
// run (or from an earlier version) and is removed, never obeyed.

// The journal of a capture file, by the capture file's host name.
std::string JournalName(std::string_view capture_name);
// The capture file a journal's name belongs to; "" for any other name.
std::string CaptureOfJournal(std::string_view host_name);
// The record an earlier version kept of a capture file, by its host name.
std::string EarlierRecordName(std::string_view capture_name);

// The names of one run's hidden copies, ".vortane-<token>-<n>.tmp": the
// random token keeps two runs' copies apart, the count one run's.
class HiddenNames {
 public:
  HiddenNames();
  std::string Next();
  // The next name, after what the path holds: a copy's path made in place.
  void AppendNext(std::string& path);
  const std::string& Token() const { return token_; }

 private:
  std::string token_;
  long count_ = 0;
};

// Whether the name is one that HiddenNames gives.
bool IsHiddenCopyName(std::string_view host_name);
// The run token of such a name, or "" for any other name.
std::string TokenOfCopy(std::string_view host_name);
// Whether the text could be a run token that HiddenNames gives.
bool IsRunToken(std::string_view text);
// Whether the name is of the program's own pattern, of this version or an
// earlier one.
bool IsOwnName(std::string_view host_name);

}  // namespace vortane
