#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/host_files.h"
#include "textio/commit_note.h"
#include "textio/host_failure_codes.h"
#include "textio/replacement_file.h"

namespace vortane {

// A file of the open batch, closed and waiting to be put in place: its whole
// new content, in memory or already in its hidden file.
struct HeldFile {
  std::string identity;    // as TextFile::identity
  std::string given_name;  // as the step named it
  std::string host_directory;
  std::string host_path;       // the name it takes
  std::string temporary_path;  // its hidden file, once written
  std::vector<char> bytes;     // the content while it is only in memory
  int permissions = 0;

  std::string HostName() const { return host_path.substr(host_directory.size()); }
};

// The files of one batch, in the order they were first closed.
class HeldFiles {
 public:
  HeldFile* Find(const std::string& identity);
  // Takes the file's new content in the place of any earlier one; the hidden
  // file of that one goes.
  void Hold(HostFiles& host, HeldFile file);
  // The bytes held in memory.
  std::size_t MemoryBytes() const { return memory_bytes_; }
  bool Empty() const { return files_.empty(); }
  std::vector<HeldFile>& Files() { return files_; }
  void Clear();

 private:
  std::vector<HeldFile> files_;
  std::unordered_map<std::string, std::size_t> index_;  // by identity
  std::size_t memory_bytes_ = 0;
};

// Writes the hidden file of every held file still in memory. On failure the
// file that failed is named.
[[nodiscard]] FailureCode WriteHeldFiles(HostFiles& host, HiddenNames& hidden, HeldFiles& held,
                                         std::string* failed_name);

}  // namespace vortane
