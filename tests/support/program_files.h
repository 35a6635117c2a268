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
inline std::string JournalOf(const std::string& capture) { return ".vortane-progress-" + capture; }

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

// The note beside an appended file that lets the next run put it back, if
// the program keeps one there.
inline std::string AppendNoteOf(const std::string& path) {
  const std::size_t at = path.rfind('/') + 1;
  return path.substr(0, at) + ".vortane-append-" + path.substr(at);
}

// The station file a hidden file of the program's stands for, when its name
// says it (a note beside an appended file; the note of a batch, which
// carries the journal's entries, for the journal); the path itself otherwise.
inline std::string FileOfNote(const std::string& path, const std::string& journal) {
  const std::string note = ".vortane-append-";
  const std::size_t at = path.rfind('/') + 1;
  if (path.compare(at, 16, ".vortane-commit-") == 0) return path.substr(0, at) + journal;
  if (path.compare(at, note.size(), note) != 0) return path;
  return path.substr(0, at) + path.substr(at + note.size());
}

}  // namespace vortane::testing
