#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/host_files.h"

namespace vortane {

// A host that writes nothing: every file it is asked to create, write, cut,
// rename or delete changes only in memory, and every later call sees the
// change, while what was not changed is read from the real host. A run
// through it does all its steps and leaves the station as it was; what it
// would have left is then told by Changes(). The refusals of the real host
// still come: a file that may not be written, a directory not there, a read-
// only file system, a link.
class OverlayHostFiles : public HostFiles {
 public:
  explicit OverlayHostFiles(HostFiles& real) : real_(real) {}
  ~OverlayHostFiles() override;
  OverlayHostFiles(const OverlayHostFiles&) = delete;
  OverlayHostFiles& operator=(const OverlayHostFiles&) = delete;

  int Open(const std::string& path, int flags, int mode) override;
  long Read(int fd, void* buffer, std::size_t count) override;
  long Write(int fd, const void* buffer, std::size_t count) override;
  long WriteAt(int fd, const void* buffer, std::size_t count, long offset) override;
  long Seek(int fd, long offset, int whence) override;
  int Truncate(int fd, long length) override;
  int Close(int fd) override;
  int Fsync(int fd) override;
  int SyncFileSystem(int fd) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Exchange(const std::string& from, const std::string& to) override;
  int Unlink(const std::string& path) override;
  int Stat(const std::string& path, HostStat* stat) override;
  int StatEntry(const std::string& path, HostStat* stat) override;
  int ListDirectory(const std::string& path, std::vector<std::string>* names) override;
  int WorkingDirectory(std::string* path) override { return real_.WorkingDirectory(path); }
  int StatOpen(int fd, HostStat* stat) override;
  long DescriptorLimit() override { return real_.DescriptorLimit(); }
  std::uint32_t RunUser() override { return real_.RunUser(); }
  void ForgetDirectories() override { real_.ForgetDirectories(); }
  std::optional<RefusedLink> TakeRefusedLink() override { return real_.TakeRefusedLink(); }

  // What a file of the real host would have become, by its whole path.
  struct Change {
    enum class Kind { kCreated, kReplaced, kGrown, kChanged, kDeleted };
    Kind kind = Kind::kCreated;
    std::string path;
    std::uint64_t old_size = 0;  // on the real host
    std::uint64_t new_size = 0;
  };
  // Every file that differs from the real host, in name order.
  std::vector<Change> Changes();
  // The names that files were put at by a rename or a swap, in the order of
  // the run, each once: where a run puts its finished files.
  const std::vector<std::string>& PlacedNames() const { return placed_; }
  // The bytes a file now holds, read through the overlay; false when it is
  // not there.
  bool ReadWhole(const std::string& path, std::string* bytes);

 private:
  // A file as the overlay holds it: the first base_length bytes of a real
  // file (none when source is empty), then bytes of its own.
  struct Node {
    std::string source;
    std::uint64_t base_length = 0;
    std::string added;
    HostStat stat;
    bool changed = false;  // written, cut or created, not only moved
    std::uint64_t Size() const { return base_length + added.size(); }
  };
  // A descriptor the overlay gave; the real host's own are not kept here.
  struct OpenFile {
    std::shared_ptr<Node> node;
    std::uint64_t offset = 0;
    bool append = false;
  };

  std::string FullPath(const std::string& path);
  // The node at the path: the overlay's, one made from the real file, or
  // null; *error says why there is none.
  std::shared_ptr<Node> NodeAt(const std::string& full, int* error, bool follow);
  int TakeUpRealFile(const std::string& full, int flags, std::shared_ptr<Node>* node);
  int CreateNode(const std::string& full, int mode, std::shared_ptr<Node>* node);
  long ReadNode(Node& node, std::uint64_t at, char* buffer, std::size_t count);
  void WriteNode(Node& node, std::uint64_t at, const void* buffer, std::size_t count);
  void Materialize(Node& node);
  void NotePlaced(const std::string& full);

  HostFiles& real_;
  std::string working_directory_;
  // By whole path: the overlay's node, or null where a real file was deleted.
  std::map<std::string, std::shared_ptr<Node>> nodes_;
  std::map<int, OpenFile> open_;
  int next_fd_ = 1 << 20;
  std::uint64_t next_inode_ = std::uint64_t{1} << 48;
  std::vector<std::string> placed_;
};

}  // namespace vortane
