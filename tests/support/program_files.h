#pragma once

#include <string>

namespace vortane::testing {

// What the program's own files in a station are, by name: the one place the
// sweeps' oracle knows them. A path is relative to the station or absolute.
enum class ProgramFile {
  kNone,        // a station file
  kJournal,     // what tells a later run what to do; one per capture file
  kHiddenCopy,  // any other hidden name of the program's: a file's new bytes, a note
};

inline std::string BaseNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

inline ProgramFile ProgramFileOf(const std::string& path) {
  const std::string name = BaseNameOf(path);
  if (name.rfind(".vortane-journal-", 0) == 0 || name.rfind(".vortane-progress-", 0) == 0) {
    return ProgramFile::kJournal;
  }
  return name.rfind(".vortane-", 0) == 0 ? ProgramFile::kHiddenCopy : ProgramFile::kNone;
}

// The journal a run keeps of the filing of one capture file.
inline std::string JournalOf(const std::string& capture) { return ".vortane-journal-" + capture; }

inline bool IsJournal(const std::string& path) {
  return ProgramFileOf(path) == ProgramFile::kJournal;
}

// Any hidden entry below the station: the program's own, or one it must not leave.
inline bool IsHiddenPath(const std::string& relative) {
  return relative.front() == '.' || relative.find("/.") != std::string::npos;
}

// Whether the files of a station (by their paths relative to it) hold hidden
// files of the program's beside its journal: a batch an ended run left, which
// the next run may put in place before it looks for the capture file.
template <typename Files>
bool HoldsLeftBatch(const Files& files) {
  for (const auto& [name, bytes] : files) {
    if (ProgramFileOf(name) == ProgramFile::kHiddenCopy) return true;
  }
  return false;
}

// The file that lets the next run put back an append in place that a kill
// tore: the journal, for the station's files appended to in place (the
// report and ERROR.LOG); none for others, which a batch appends to as whole
// copies.
inline std::string AppendNoteOf(const std::string& path, const std::string& journal) {
  return path.find('/') == std::string::npos ? journal : std::string();
}

// The station file a call on one of the program's own files stands for: the
// path itself, the journal standing for itself.
inline std::string FileOfNote(const std::string& path, const std::string&) { return path; }

}  // namespace vortane::testing
