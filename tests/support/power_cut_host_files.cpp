/*
 * Models which names and bytes of a station directory would survive a power cut, and rewrites the
 * directory to match. File calls still reach the real files; durable_names_ and durable_files_
 * hold what the flushes have secured, renames_since_flush_ and pending_changes_ what came after. A
 * successful flush moves state from the second pair to the first, and CutPower combines them
 * through FilesAfterCut. Ids from IdOf tie names, bytes and changes to one file. The model's own
 * looks at the files are direct system calls, which are not numbered and so do not shift the call
 * chosen for a cut.
 */
#include "support/power_cut_host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <utility>

namespace vortane::testing {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives "day/a" for "day/a/b" and "" for a name without a slash; "" is also how ForEachFile and
// MakeNamesDurable are told of the station directory itself.
std::string ParentOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash);
}

mode_t PermissionsOf(const struct stat& info) { return info.st_mode & 07777; }

constexpr long kSector = 512;

// Calls visit(name, path, info) for each regular file in the directory of
// the station, or below it, by its name relative to the station.
template <typename Visit>
void ForEachFile(const std::string& station, const std::string& directory, bool below,
                 Visit visit) {
  auto each = [&](const std::filesystem::directory_entry& entry) {
    struct stat info {};
    if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    visit(entry.path().lexically_relative(station).generic_string(), entry.path().string(), info);
  };
  const std::string path = directory.empty() ? station : station + "/" + directory;
  if (below) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) each(entry);
  } else {
    for (const auto& entry : std::filesystem::directory_iterator(path)) each(entry);
  }
}

}  // namespace

// Each change since the flush is durable or not, as the seed draws it; the
// durable ones are applied in the order they were made. Bytes past the end
// of a file leave a hole of NUL bytes before them, as on the disk.
void PowerCutHostFiles::ApplySomeChanges(const std::vector<PendingChange>& changes, unsigned seed,
                                         std::map<FileId, FileContents>& files) {
  std::mt19937 draw(seed);
  for (const PendingChange& change : changes) {
    // One number is drawn per change, so the same seed over the same list picks the same subset;
    // an even number loses the change.
    if (draw() % 2 == 0) continue;
    std::string& bytes = files[change.file].bytes;
    const auto offset = static_cast<std::size_t>(change.offset);
    if (change.truncation) {
      bytes.resize(offset, '\0');
      continue;
    }
    // Needed when an earlier change was lost: with 10 durable bytes, a 4-byte piece at offset 512
    // grows the file to 516 bytes, and bytes 10 to 511 read as NUL.
    if (bytes.size() < offset + change.bytes.size())
      bytes.resize(offset + change.bytes.size(), '\0');
    bytes.replace(offset, change.bytes.size(), change.bytes);
  }
}

// The directory must exist, since walking it throws otherwise, and whatever it holds now counts as
// durable. Its path is made canonical because StationName compares canonical paths with it.
PowerCutHostFiles::PowerCutHostFiles(HostFiles& inner, const std::string& station_directory)
    : NumberedHostFiles(inner),
      station_(std::filesystem::weakly_canonical(station_directory).generic_string()) {
  MakeStationDurable();
}

PowerCutHostFiles::~PowerCutHostFiles() {
  std::error_code ignored;
  // A cut at a chosen call never gets here, as SIGKILL runs no destructors; CutPower has by then
  // removed the directory through MakeStationDurable.
  if (!kept_aside_.empty()) std::filesystem::remove_all(kept_aside_, ignored);
}

void PowerCutHostFiles::CutAtCall(long n, PowerCutFate fate, unsigned seed) {
  cut_at_call_ = n;
  cut_fate_ = fate;
  cut_seed_ = seed;
}

int PowerCutHostFiles::OnCall(long n, const RecordedCall&) {
  if (cut_at_call_ == 0 || n != cut_at_call_) return 0;
  CutPower(cut_fate_, cut_seed_);
  std::raise(SIGKILL);
  return 0;
}

// Every file of the station is kept aside, so that one that comes back is
// the same file; then the station holds the files that are left.
void PowerCutHostFiles::CutPower(PowerCutFate fate, unsigned seed) {
  // The order matters: links are made while the names still exist, and FilesAfterCut runs before
  // the unlinks because some fates read the names now on disk. Without the links an unlinked inode
  // could be freed, and a returning file would get another one.
  std::vector<std::string> present;
  ForEachFile(station_, {}, true, [&](const std::string&, const std::string& path, const auto&) {
    KeepAside(path, true);
    present.push_back(path);
  });
  const std::map<std::string, LeftFile> left = FilesAfterCut(fate, seed);
  for (const auto& path : present) ::unlink(path.c_str());
  for (const auto& [name, file] : left) {
    const std::string path = station_ + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ::link(KeptPath(file.file).c_str(), path.c_str());
    // A kept inode is emptied and refilled with the bytes the cut leaves. With nothing kept for
    // the file, O_CREAT makes a new one, and 0600 lasts only until fchmod.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) continue;
    const std::string& bytes = file.contents.bytes;
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (put <= 0) break;
      done += static_cast<std::size_t>(put);
    }
    ::fchmod(fd, file.contents.permissions);
    ::close(fd);
  }
  MakeStationDurable();
}

void PowerCutHostFiles::KeepAside(const std::string& path, bool always) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  const FileId file = IdOf(info.st_dev, info.st_ino);
  // Rename and Unlink keep only files with durable contents; CutPower passes always because it
  // removes the name of every regular file, and any of them may be left.
  if (!always && durable_files_.count(file) == 0) return;
  if (kept_aside_.empty()) {
    // Beside the station, on its file system, out of the run's sight.
    std::string pattern = station_ + "-kept-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return;
    kept_aside_ = pattern;
  }
  ::link(path.c_str(), KeptPath(file).c_str());
}

std::string PowerCutHostFiles::KeptPath(FileId file) const {
  return kept_aside_ + "/" + std::to_string(file);
}

std::string PowerCutHostFiles::StationName(const std::string& path) const {
  // weakly_canonical accepts a path whose end does not exist, which Rename relies on when it asks
  // for the old name afterwards. For station /s, /s/day/a gives "day/a", /s gives "." and /t/a
  // gives "../t/a", which is turned into the empty name.
  std::string name = std::filesystem::weakly_canonical(std::filesystem::absolute(path))
                         .lexically_relative(station_)
                         .generic_string();
  if (name.empty() || name.rfind("..", 0) == 0) return {};
  return name;
}

PowerCutHostFiles::FileId PowerCutHostFiles::IdOf(dev_t device, ino_t inode) {
  const auto [at, made] = ids_.try_emplace({device, inode}, next_id_);
  if (made) ++next_id_;
  return at->second;
}

void PowerCutHostFiles::MakeStationDurable() {
  durable_names_.clear();
  durable_files_.clear();
  renames_since_flush_.clear();
  pending_changes_.clear();
  // What was unlinked or renamed over before is gone for good.
  std::error_code ignored;
  if (!kept_aside_.empty()) std::filesystem::remove_all(kept_aside_, ignored);
  kept_aside_.clear();
  ForEachFile(station_, {}, true,
              [&](const std::string& name, const std::string& path, const struct stat& info) {
                const FileId file = IdOf(info.st_dev, info.st_ino);
                durable_names_[name] = file;
                durable_files_[file] = {ReadAll(path), PermissionsOf(info)};
              });
}

// The names in the directory become what they are now; the bytes of a file
// that has none durable are lost.
void PowerCutHostFiles::MakeNamesDurable(const std::string& directory) {
  // Old names go first, so a name unlinked or renamed away since does not come back after a cut.
  // Only direct entries count: for "day", "day/a" is renewed and "day/x/b" is left alone.
  std::erase_if(durable_names_,
                [&](const auto& named) { return ParentOf(named.first) == directory; });
  ForEachFile(station_, directory, false,
              [&](const std::string& name, const std::string&, const struct stat& info) {
                const FileId file = IdOf(info.st_dev, info.st_ino);
                durable_names_[name] = file;
                durable_files_.try_emplace(file, FileContents{{}, PermissionsOf(info)});
              });
  // A rename between two directories stays listed, as a flush of one covers only one of its names.
  std::erase_if(renames_since_flush_, [&](const KeptRename& rename) {
    return ParentOf(rename.from) == directory && ParentOf(rename.to) == directory;
  });
}

std::map<std::string, PowerCutHostFiles::LeftFile> PowerCutHostFiles::FilesAfterCut(
    PowerCutFate fate, unsigned seed) const {
  std::map<std::string, FileId> names = durable_names_;
  std::map<FileId, FileContents> files = durable_files_;
  const bool some_writes = fate == PowerCutFate::kSomeWrites;
  // For kSomeWrites the seed also picks the names: an odd one, such as 3, takes those now on disk;
  // an even one, such as 4, takes the durable ones.
  if (fate == PowerCutFate::kKeepNames || (some_writes && seed % 2 == 1)) {
    names.clear();
    ForEachFile(station_, {}, true,
                [&](const std::string& name, const std::string&, const struct stat& info) {
                  const auto known = ids_.find({info.st_dev, info.st_ino});
                  if (known == ids_.end()) return;
                  names[name] = known->second;
                  files.try_emplace(known->second, FileContents{{}, PermissionsOf(info)});
                });
  }
  if (fate == PowerCutFate::kKeepRenames) {
    // Replayed in the order they were made: a to b and then b to c leaves only c. An exchange
    // erases from as well, then sets it again to the other file.
    for (const KeptRename& rename : renames_since_flush_) {
      names.erase(rename.from);
      names[rename.to] = rename.file;
      files.try_emplace(rename.file, FileContents{{}, rename.permissions});
      if (!rename.exchange) continue;
      names[rename.from] = rename.other_file;
      files.try_emplace(rename.other_file, FileContents{{}, rename.other_permissions});
    }
  }
  if (some_writes) ApplySomeChanges(pending_changes_, seed, files);
  std::map<std::string, LeftFile> left;
  for (const auto& [name, file] : names) left[name] = {file, files[file]};
  return left;
}

int PowerCutHostFiles::Open(const std::string& path, int flags, int mode) {
  struct stat info {};
  const bool is_new = (flags & O_CREAT) != 0 && ::lstat(path.c_str(), &info) != 0;
  const int fd = NumberedHostFiles::Open(path, flags, mode);
  // An inode number freed since may be given again; the file is a new one.
  if (fd >= 0 && is_new && ::fstat(fd, &info) == 0) ids_[{info.st_dev, info.st_ino}] = next_id_++;
  return fd;
}

// A write is kept in pieces that end at the sectors of the file, each of
// which a cut keeps or loses on its own.
long PowerCutHostFiles::Write(int fd, const void* buffer, std::size_t count) {
  // Taken before the write, which moves the position and, for an appending descriptor, the end of
  // the file.
  const long offset = OffsetOfWrite(fd, ::lseek(fd, 0, SEEK_CUR));
  const long written = NumberedHostFiles::Write(fd, buffer, count);
  NoteWritten(fd, offset, buffer, written);
  return written;
}

long PowerCutHostFiles::WriteAt(int fd, const void* buffer, std::size_t count, long offset) {
  const long at = OffsetOfWrite(fd, offset);
  const long written = NumberedHostFiles::WriteAt(fd, buffer, count, offset);
  NoteWritten(fd, at, buffer, written);
  return written;
}

// Where a write lands: a descriptor opened for appending writes at the end.
long PowerCutHostFiles::OffsetOfWrite(int fd, long offset) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && (::fcntl(fd, F_GETFL) & O_APPEND) != 0
             ? static_cast<long>(info.st_size)
             : offset;
}

void PowerCutHostFiles::NoteWritten(int fd, long offset, const void* buffer, long written) {
  // A failed write leaves nothing to record, and a negative offset means lseek could not tell the
  // position. A short write is recorded only as far as it went.
  if (written <= 0 || offset < 0) return;
  const std::string bytes(static_cast<const char*>(buffer), static_cast<std::size_t>(written));
  for (std::size_t done = 0; done < bytes.size();) {
    // For example, 1000 bytes at offset 300 become pieces of 212, 512 and 276 bytes, at offsets
    // 300, 512 and 1024.
    const auto piece = std::min<std::size_t>(bytes.size() - done,
                                             static_cast<std::size_t>(kSector - offset % kSector));
    NotePending(fd, {0, offset, bytes.substr(done, piece), false});
    done += piece;
    offset += static_cast<long>(piece);
  }
}

int PowerCutHostFiles::Truncate(int fd, long length) {
  const int result = NumberedHostFiles::Truncate(fd, length);
  if (result == 0) NotePending(fd, {0, length, {}, true});
  return result;
}

void PowerCutHostFiles::NotePending(int fd, PendingChange change) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return;
  change.file = IdOf(info.st_dev, info.st_ino);
  pending_changes_.push_back(std::move(change));
}

int PowerCutHostFiles::Fsync(int fd) {
  const int result = NumberedHostFiles::Fsync(fd);
  struct stat info {};
  if (result != 0 || ::fstat(fd, &info) != 0) return result;
  // The descriptor's own link reaches the file whatever its name is now.
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  if (S_ISREG(info.st_mode)) {
    const FileId file = IdOf(info.st_dev, info.st_ino);
    durable_files_[file] = {ReadAll(link), PermissionsOf(info)};
    // Otherwise an old change could be replayed over newer durable bytes: "A" and then "B" written
    // at offset 0 and flushed is "B", and keeping only the first write would bring back "A".
    std::erase_if(pending_changes_,
                  [&](const PendingChange& change) { return change.file == file; });
  } else if (S_ISDIR(info.st_mode)) {
    // StationName gives "." for the station itself, which MakeNamesDurable knows as "", and "" for
    // a directory outside, which is ignored.
    const std::string directory = StationName(std::filesystem::read_symlink(link));
    if (!directory.empty()) MakeNamesDurable(directory == "." ? std::string() : directory);
  }
  return result;
}

int PowerCutHostFiles::SyncFileSystem(int fd) {
  const int result = NumberedHostFiles::SyncFileSystem(fd);
  if (result == 0) MakeStationDurable();
  return result;
}

int PowerCutHostFiles::Rename(const std::string& from, const std::string& to) {
  // Must come before the rename, which may free the inode that had this name; info is read early
  // too, since from no longer names the file afterwards.
  KeepAside(to);
  struct stat info {};
  const bool is_file = ::lstat(from.c_str(), &info) == 0 && S_ISREG(info.st_mode);
  const int result = NumberedHostFiles::Rename(from, to);
  if (result != 0 || !is_file) return result;
  KeptRename rename{StationName(from), StationName(to), IdOf(info.st_dev, info.st_ino),
                    PermissionsOf(info)};
  if (!rename.from.empty() && !rename.to.empty()) renames_since_flush_.push_back(rename);
  return result;
}

// Both files keep their inodes and their bytes: nothing is renamed over.
int PowerCutHostFiles::Exchange(const std::string& from, const std::string& to) {
  struct stat from_info {};
  struct stat to_info {};
  const bool are_files = ::lstat(from.c_str(), &from_info) == 0 && S_ISREG(from_info.st_mode) &&
                         ::lstat(to.c_str(), &to_info) == 0 && S_ISREG(to_info.st_mode);
  const int result = NumberedHostFiles::Exchange(from, to);
  if (result != 0 || !are_files) return result;
  KeptRename exchange{StationName(from),
                      StationName(to),
                      IdOf(from_info.st_dev, from_info.st_ino),
                      PermissionsOf(from_info),
                      true,
                      IdOf(to_info.st_dev, to_info.st_ino),
                      PermissionsOf(to_info)};
  if (!exchange.from.empty() && !exchange.to.empty()) renames_since_flush_.push_back(exchange);
  return result;
}

int PowerCutHostFiles::Unlink(const std::string& path) {
  // The link must be made while the name exists. durable_names_ is not touched here, which is why
  // a cut can bring a durable file back.
  KeepAside(path);
  return NumberedHostFiles::Unlink(path);
}

}  // namespace vortane::testing
