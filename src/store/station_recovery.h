#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/host_files.h"

namespace vortane {

// Where a directory as the setup file names it lies on the host.
class DirectoryLookUp {
 public:
  // The host directory of a directory name ("" the current one); false when
  // it is not there or not a name. Other host failures are raised.
  virtual bool HostDirectoryOf(std::string_view directory_name, std::string* directory) = 0;

 protected:
  ~DirectoryLookUp() = default;
};

enum class JournaledWrite { kReplace, kAppend };

// The files a run writes, and where: all that a journal may name.
class RunWrittenFiles {
 public:
  // Whether a run writes the entry of that host name in that host directory,
  // replacing it or appending to it in place; station is the station's host
  // directory.
  virtual bool IsWritten(const std::string& station, const std::string& host_directory,
                         std::string_view host_name, JournaledWrite write) = 0;

 protected:
  ~RunWrittenFiles() = default;
};

// What the start of a run found: lines for the operator, and, when a
// journal could not be one this program wrote, its name and why; the run
// then does nothing more.
struct RecoveryOutcome {
  std::vector<std::string> notices;
  std::string refused_name;
  std::string refused_reason;
  // What the operator removes so that the next run files as usual: the
  // journal, or a hidden copy it names that is not the run's own (a journal
  // whose copies are gone puts nothing in place).
  std::string remove_name;
};

// Before anything else in a run, under the station's lock: every journal of
// the station finishes or drops the last batch it holds (a batch is redone
// only where every hidden copy it names is there with its size and digest,
// or has already taken its name), and puts back an append in place that was
// left torn. Then every file of the program's own pattern that no journal
// names is removed from the station directory and the message directories
// of the areas. Nothing outside those directories is touched. A journal is
// judged whole before any of it is obeyed, and not obeyed at all when it
// names a directory the setup file does not give (of the message
// directories, as it names them), or a file that no run writes there, or
// when it, a hidden copy it would put
// in place or the file it would put back is not the run's user's own with
// one name. Host failures are raised; what was not finished stays for the
// next run.
void RecoverStation(HostFiles& host, DirectoryLookUp& directories,
                    const std::vector<std::string>& message_directories, RunWrittenFiles& written,
                    RecoveryOutcome& outcome);

}  // namespace vortane
