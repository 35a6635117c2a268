/*
 * Keeps a run's file changes in memory, in a map from whole path to node; a null entry marks a
 * name as gone, and a path without an entry is left to the real host. A node is a leading piece of
 * a real file plus bytes of its own, so appending copies nothing, while a write into the real
 * piece first loads it. Opening for writing puts a node in the map and hands out a descriptor that
 * shares it, so renames and deletes leave open descriptors working. Since the real files stay as
 * they were, reads can go back to them at any time, and the list of changes comes from comparing
 * the map with them at the end.
 */
#include "platform/overlay_host_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace vortane {
namespace {

// The most that ReadWhole asks for in one read.
constexpr std::size_t kPiece = std::size_t{64} * 1024;

// O_CREAT and O_TRUNC count as writing even with O_RDONLY, since either can change the host
// without a single Write.
bool Writes(int flags) {
  return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0;
}

// Keeps the closing slash: "/w/a" gives "/w/" and "/a" gives "/". ListDirectory compares against
// this form.
std::string ParentOf(const std::string& full) { return full.substr(0, full.rfind('/') + 1); }

// Whether this process may create and remove entries in the directory: the
// refusal it would meet, or 0.
int DirectoryRefusal(const std::string& directory) {
  // AT_EACCESS checks with the effective user, as a real create or unlink would. The errno comes
  // back positive, so callers negate it.
  return faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

}  // namespace

OverlayHostFiles::~OverlayHostFiles() = default;

// Gives the key used in nodes_. From /w, "./a//b" becomes "/w/a/b". A ".." part is kept as it is,
// and so is a slash at the end.
std::string OverlayHostFiles::FullPath(const std::string& path) {
  std::string full;
  if (!path.empty() && path.front() == '/') {
    full = path;
  } else {
    // Asked once and then kept, so that a relative path gives the same key for the whole run.
    if (working_directory_.empty() && real_.WorkingDirectory(&working_directory_) != 0) {
      working_directory_ = ".";
    }
    full = working_directory_ + "/" + path;
  }
  // One spelling a file: no empty or "." parts.
  std::string clean;
  clean.reserve(full.size());
  for (std::size_t at = 0; at < full.size();) {
    const std::size_t end = std::min(full.find('/', at), full.size());
    const std::string part = full.substr(at, end - at);
    if (!part.empty() && part != ".") {
      clean += '/';
      clean += part;
    }
    at = end + 1;
  }
  if (full.back() == '/') clean += '/';
  return clean.empty() ? "/" : clean;
}

// A node made here from a real file is not entered in nodes_: a caller that moves it must store
// it. Null with *error 0 means that something is there but is no regular file, so callers have to
// tell that case from a missing name.
std::shared_ptr<OverlayHostFiles::Node> OverlayHostFiles::NodeAt(const std::string& full,
                                                                 int* error, bool follow) {
  *error = 0;
  const auto found = nodes_.find(full);
  if (found != nodes_.end()) {
    if (!found->second) *error = ENOENT;
    return found->second;
  }
  HostStat stat;
  const int refused = follow ? real_.Stat(full, &stat) : real_.StatEntry(full, &stat);
  if (refused < 0) {
    *error = -refused;
    return nullptr;
  }
  // A directory, a link, a FIFO: the real host's own, never the overlay's.
  if (!stat.is_regular) return nullptr;
  auto node = std::make_shared<Node>();
  node->source = full;
  node->base_length = stat.size;
  node->stat = stat;
  return node;
}

// A real file about to be written: its refusal, or the node that holds it.
int OverlayHostFiles::TakeUpRealFile(const std::string& full, int flags,
                                     std::shared_ptr<Node>* node) {
  // The caller has already found an entry at this path, so an exclusive create must fail, as it
  // would on the host.
  if ((flags & O_CREAT) != 0 && (flags & O_EXCL) != 0) return -EEXIST;
  // Opened as asked, but changing nothing, for the real host's refusal;
  // never waiting on a FIFO.
  const int probe = real_.Open(full, (flags & ~(O_CREAT | O_EXCL | O_TRUNC)) | O_NONBLOCK, 0);
  if (probe < 0) return probe;
  HostStat opened;
  // Asked of the descriptor, not the path, so the size and type belong to the very file that the
  // probe opened.
  const int unknown = real_.StatOpen(probe, &opened);
  real_.Close(probe);
  if (unknown < 0) return unknown;
  if (!opened.is_regular) return -EACCES;
  *node = std::make_shared<Node>();
  (*node)->source = full;
  (*node)->base_length = opened.size;
  (*node)->stat = opened;
  // Entered before anything is written; Changes() passes over it while its changed flag is false.
  nodes_[full] = *node;
  return 0;
}

// A file the run creates: its directory's refusal, or the new node.
int OverlayHostFiles::CreateNode(const std::string& full, int mode, std::shared_ptr<Node>* node) {
  const std::string directory = ParentOf(full);
  HostStat where;
  // The directory must exist on the real host, because the overlay holds only files.
  if (const int refused = real_.Stat(directory, &where); refused < 0) return refused;
  if (!where.is_directory) return -ENOTDIR;
  if (const int refused = DirectoryRefusal(directory)) return -refused;
  *node = std::make_shared<Node>();
  (*node)->changed = true;
  (*node)->stat.is_regular = true;
  (*node)->stat.permissions = static_cast<std::uint32_t>(mode) & 0777;
  (*node)->stat.owner_writable = (mode & 0200) != 0;
  (*node)->stat.device = where.device;
  (*node)->stat.inode = next_inode_++;
  (*node)->stat.owner = real_.RunUser();
  // Also replaces the null left by an earlier delete or rename, so the name exists again.
  nodes_[full] = *node;
  return 0;
}

int OverlayHostFiles::Open(const std::string& path, int flags, int mode) {
  if ((flags & O_DIRECTORY) != 0) return real_.Open(path, flags, mode);
  const std::string full = FullPath(path);
  std::shared_ptr<Node> node;
  const auto found = nodes_.find(full);
  if (found != nodes_.end() && found->second) {
    if ((flags & O_CREAT) != 0 && (flags & O_EXCL) != 0) return -EEXIST;
    node = found->second;
  } else if (found == nodes_.end()) {
    // What is only read is read from the real host as it stands.
    if (!Writes(flags)) return real_.Open(path, flags, mode);
    HostStat entry;
    const int missing = real_.StatEntry(full, &entry);
    // Only a missing entry may lead on to creating a file; any other refusal goes back to the
    // caller.
    if (missing != 0 && missing != -ENOENT) return missing;
    if (missing == 0) {
      if (const int refused = TakeUpRealFile(full, flags, &node)) return refused;
    }
  }
  if (!node) {
    if ((flags & O_CREAT) == 0) return -ENOENT;
    if (const int refused = CreateNode(full, mode, &node)) return refused;
  }
  // With the source cleared, Changes() reports a real file emptied this way as replaced, even if
  // the same bytes are written again.
  if ((flags & O_TRUNC) != 0) {
    node->source.clear();
    node->base_length = 0;
    node->added.clear();
    node->changed = true;
  }
  const int fd = next_fd_++;
  open_[fd] = OpenFile{node, 0, (flags & O_APPEND) != 0};
  return fd;
}

// A read stops where the real piece ends, so callers must expect short counts. With a base of 100
// and 20 added bytes, 50 bytes asked at 80 give 20 from the real file; the next read, at 100,
// gives the 20 added ones.
long OverlayHostFiles::ReadNode(Node& node, std::uint64_t at, char* buffer, std::size_t count) {
  if (at >= node.Size() || count == 0) return 0;
  if (at >= node.base_length) {
    const auto from = static_cast<std::size_t>(at - node.base_length);
    const std::size_t taken = std::min(count, node.added.size() - from);
    std::copy_n(node.added.data() + from, taken, buffer);
    return static_cast<long>(taken);
  }
  // Opened anew for each read, so a node holds no real descriptor between calls.
  const int fd = real_.Open(node.source, O_RDONLY | O_NONBLOCK, 0);
  if (fd < 0) return fd;
  const std::size_t wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(count, node.base_length - at));
  long got = real_.Seek(fd, static_cast<long>(at), SEEK_SET);
  if (got >= 0) got = real_.Read(fd, buffer, wanted);
  real_.Close(fd);
  return got;
}

void OverlayHostFiles::Materialize(Node& node) {
  if (node.base_length == 0) {
    node.source.clear();
    return;
  }
  // The whole real piece goes into memory, however small the write that needs it. base_length and
  // source are cleared last, as ReadNode needs both during the loop.
  std::string bytes(static_cast<std::size_t>(node.base_length), '\0');
  std::size_t have = 0;
  while (have < bytes.size()) {
    const long got = ReadNode(node, have, bytes.data() + have, bytes.size() - have);
    if (got <= 0) break;
    have += static_cast<std::size_t>(got);
  }
  bytes.resize(have);
  node.added = bytes + node.added;
  node.base_length = 0;
  node.source.clear();
}

long OverlayHostFiles::Read(int fd, void* buffer, std::size_t count) {
  const auto found = open_.find(fd);
  if (found == open_.end()) return real_.Read(fd, buffer, count);
  OpenFile& file = found->second;
  const long got = ReadNode(*file.node, file.offset, static_cast<char*>(buffer), count);
  if (got > 0) file.offset += static_cast<std::uint64_t>(got);
  return got;
}

void OverlayHostFiles::WriteNode(Node& node, std::uint64_t at, const void* buffer,
                                 std::size_t count) {
  // Afterwards base_length is 0, so the offset below counts from the start of the file. With a
  // base of 100, a write at 100 skips this and lands at 0 in added; one at 110 lands at 10, after
  // ten zero bytes.
  if (at < node.base_length) Materialize(node);
  const auto from = static_cast<std::size_t>(at - node.base_length);
  if (node.added.size() < from + count) node.added.resize(from + count, '\0');
  std::copy_n(static_cast<const char*>(buffer), count, node.added.data() + from);
  node.changed = true;
}

long OverlayHostFiles::Write(int fd, const void* buffer, std::size_t count) {
  const auto found = open_.find(fd);
  // A descriptor of the real host is only ever read.
  if (found == open_.end()) return -EBADF;
  OpenFile& file = found->second;
  // The end is taken at each write, so appends through two descriptors of one node follow each
  // other.
  const std::uint64_t at = file.append ? file.node->Size() : file.offset;
  WriteNode(*file.node, at, buffer, count);
  file.offset = at + count;
  return static_cast<long>(count);
}

long OverlayHostFiles::WriteAt(int fd, const void* buffer, std::size_t count, long offset) {
  const auto found = open_.find(fd);
  if (found == open_.end()) return -EBADF;
  if (offset < 0) return -EINVAL;
  OpenFile& file = found->second;
  // As the host does, a descriptor opened for appending writes at the end.
  const std::uint64_t at = file.append ? file.node->Size() : static_cast<std::uint64_t>(offset);
  WriteNode(*file.node, at, buffer, count);
  return static_cast<long>(count);
}

long OverlayHostFiles::Seek(int fd, long offset, int whence) {
  const auto found = open_.find(fd);
  if (found == open_.end()) return real_.Seek(fd, offset, whence);
  OpenFile& file = found->second;
  long base = 0;
  if (whence == SEEK_CUR) base = static_cast<long>(file.offset);
  if (whence == SEEK_END) base = static_cast<long>(file.node->Size());
  // A place past the end is allowed: reads there give 0, and a later write fills the gap with
  // zeros.
  if (base + offset < 0) return -EINVAL;
  file.offset = static_cast<std::uint64_t>(base + offset);
  return static_cast<long>(file.offset);
}

int OverlayHostFiles::Truncate(int fd, long length) {
  const auto found = open_.find(fd);
  if (found == open_.end()) return -EBADF;
  Node& node = *found->second.node;
  const auto kept = static_cast<std::uint64_t>(length);
  // With a base of 100 and 20 added bytes, a cut to 60 leaves a base of 60 and nothing added; a
  // length of 110 keeps 10 added bytes, and 130 makes them 30, the last ten zero.
  if (kept <= node.base_length) {
    node.base_length = kept;
    node.added.clear();
  } else {
    node.added.resize(static_cast<std::size_t>(kept - node.base_length), '\0');
  }
  node.changed = true;
  return 0;
}

int OverlayHostFiles::Close(int fd) {
  // Only the descriptor goes: the node stays in nodes_, so what was written is there at the next
  // open.
  if (open_.erase(fd) != 0) return 0;
  return real_.Close(fd);
}

// Nothing of the overlay is on a disk, and the real files did not change.
int OverlayHostFiles::Fsync(int /*fd*/) { return 0; }
int OverlayHostFiles::SyncFileSystem(int /*fd*/) { return 0; }

void OverlayHostFiles::NotePlaced(const std::string& full) {
  if (std::find(placed_.begin(), placed_.end(), full) == placed_.end()) placed_.push_back(full);
}

int OverlayHostFiles::Rename(const std::string& from, const std::string& to) {
  const std::string source = FullPath(from);
  const std::string target = FullPath(to);
  int error = 0;
  std::shared_ptr<Node> node = NodeAt(source, &error, false);
  if (!node) return error != 0 ? -error : -EXDEV;
  // Checked before the map changes, so a refused rename leaves both names as they were.
  if (const int refused = DirectoryRefusal(ParentOf(target))) return -refused;
  // The source is cleared before the target is set, so renaming a file to its own name keeps it.
  // The node still reads from its old real path, where the bytes remain.
  nodes_[source] = nullptr;
  nodes_[target] = std::move(node);
  NotePlaced(target);
  return 0;
}

int OverlayHostFiles::Exchange(const std::string& from, const std::string& to) {
  const std::string first = FullPath(from);
  const std::string second = FullPath(to);
  int error = 0;
  std::shared_ptr<Node> first_node = NodeAt(first, &error, false);
  if (!first_node) return error != 0 ? -error : -EINVAL;
  // Both nodes are in hand before either entry changes, so a failure here leaves the names
  // unswapped.
  std::shared_ptr<Node> second_node = NodeAt(second, &error, false);
  if (!second_node) return error != 0 ? -error : -EINVAL;
  nodes_[first] = std::move(second_node);
  nodes_[second] = std::move(first_node);
  NotePlaced(second);
  return 0;
}

int OverlayHostFiles::Unlink(const std::string& path) {
  const std::string full = FullPath(path);
  int error = 0;
  const std::shared_ptr<Node> node = NodeAt(full, &error, false);
  if (!node && error != 0) return -error;
  if (!node) {
    HostStat entry;
    // A link or a FIFO passes on and is only marked as gone; a directory is refused.
    if (real_.StatEntry(full, &entry) == 0 && entry.is_directory) return -EISDIR;
  }
  if (const int refused = DirectoryRefusal(ParentOf(full))) return -refused;
  nodes_[full] = nullptr;
  return 0;
}

int OverlayHostFiles::Stat(const std::string& path, HostStat* stat) {
  const auto found = nodes_.find(FullPath(path));
  if (found == nodes_.end()) return real_.Stat(path, stat);
  if (!found->second) return -ENOENT;
  *stat = found->second->stat;
  // The size in the stored stat is not updated by writes, so it is worked out here.
  stat->size = found->second->Size();
  return 0;
}

int OverlayHostFiles::StatEntry(const std::string& path, HostStat* stat) {
  const auto found = nodes_.find(FullPath(path));
  if (found == nodes_.end()) return real_.StatEntry(path, stat);
  // Nodes are regular files, never links, so following or not gives the same answer.
  return Stat(path, stat);
}

int OverlayHostFiles::StatOpen(int fd, HostStat* stat) {
  const auto found = open_.find(fd);
  if (found == open_.end()) return real_.StatOpen(fd, stat);
  *stat = found->second.node->stat;
  stat->size = found->second.node->Size();
  return 0;
}

int OverlayHostFiles::ListDirectory(const std::string& path, std::vector<std::string>* names) {
  if (const int refused = real_.ListDirectory(path, names); refused < 0) return refused;
  std::string directory = FullPath(path);
  if (directory.back() != '/') directory += '/';
  for (const auto& [full, node] : nodes_) {
    if (ParentOf(full) != directory) continue;
    const std::string name = full.substr(directory.size());
    const auto listed = std::find(names->begin(), names->end(), name);
    // The real listing still names files that the overlay deleted or moved away; a replaced file
    // is listed already and must not appear twice.
    if (!node && listed != names->end()) names->erase(listed);
    if (node && listed == names->end()) names->push_back(name);
  }
  return 0;
}

std::vector<OverlayHostFiles::Change> OverlayHostFiles::Changes() {
  std::vector<Change> changes;
  for (const auto& [full, node] : nodes_) {
    HostStat real;
    const bool there = real_.StatEntry(full, &real) == 0;
    Change change;
    change.path = full;
    change.old_size = there ? real.size : 0;
    change.new_size = node ? node->Size() : 0;
    if (!node) {
      // Created and deleted within the run: nothing to tell.
      if (!there) continue;
      change.kind = Change::Kind::kDeleted;
    } else if (!there) {
      change.kind = Change::Kind::kCreated;
    } else if (node->source != full) {
      change.kind = Change::Kind::kReplaced;
    } else if (!node->changed) {
      continue;
    } else if (node->base_length == real.size) {
      if (node->added.empty()) continue;
      change.kind = Change::Kind::kGrown;
    } else {
      change.kind = Change::Kind::kChanged;
    }
    changes.push_back(std::move(change));
  }
  return changes;
}

bool OverlayHostFiles::ReadWhole(const std::string& path, std::string* bytes) {
  const std::string full = FullPath(path);
  int error = 0;
  // Follows a link, unlike the calls that move or delete names. The node is not stored, so looking
  // at a file adds nothing to Changes().
  std::shared_ptr<Node> node = NodeAt(full, &error, true);
  if (!node) return false;
  bytes->assign(static_cast<std::size_t>(node->Size()), '\0');
  std::size_t have = 0;
  while (have < bytes->size()) {
    const long got =
        ReadNode(*node, have, bytes->data() + have, std::min(bytes->size() - have, kPiece));
    if (got <= 0) break;
    have += static_cast<std::size_t>(got);
  }
  bytes->resize(have);
  return true;
}

}  // namespace vortane
