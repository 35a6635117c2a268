/*
 * Gives test doubles a base in which each file operation has a default: the same operation on a
 * wrapped host, with arguments and result handed through. A derived class adds its own work around
 * a call and reaches the wrapped host through Inner(). Since a double is itself a host, doubles
 * can be stacked on one another. The base holds no state but the reference to the wrapped host.
 */
#pragma once

#include <string>
#include <vector>

#include "platform/host_files.h"

namespace vortane::testing {

// Passes every call on to another host unchanged; the test doubles derive
// from it and override only the calls they change.
class ForwardingHostFiles : public HostFiles {
 public:
  // Only a reference is kept, so the inner host must outlive this object and is not destroyed with
  // it.
  explicit ForwardingHostFiles(HostFiles& inner) : inner_(inner) {}

  int Open(const std::string& path, int flags, int mode) override {
    return inner_.Open(path, flags, mode);
  }
  long Read(int fd, void* buffer, std::size_t count) override {
    return inner_.Read(fd, buffer, count);
  }
  long Write(int fd, const void* buffer, std::size_t count) override {
    return inner_.Write(fd, buffer, count);
  }
  long WriteAt(int fd, const void* buffer, std::size_t count, long offset) override {
    return inner_.WriteAt(fd, buffer, count, offset);
  }
  long Seek(int fd, long offset, int whence) override { return inner_.Seek(fd, offset, whence); }
  int Truncate(int fd, long length) override { return inner_.Truncate(fd, length); }
  int Close(int fd) override { return inner_.Close(fd); }
  int Fsync(int fd) override { return inner_.Fsync(fd); }
  int SyncFileSystem(int fd) override { return inner_.SyncFileSystem(fd); }
  int Rename(const std::string& from, const std::string& to) override {
    return inner_.Rename(from, to);
  }
  int Exchange(const std::string& from, const std::string& to) override {
    return inner_.Exchange(from, to);
  }
  int Unlink(const std::string& path) override { return inner_.Unlink(path); }
  int Stat(const std::string& path, HostStat* stat) override { return inner_.Stat(path, stat); }
  int StatEntry(const std::string& path, HostStat* stat) override {
    return inner_.StatEntry(path, stat);
  }
  int ListDirectory(const std::string& path, std::vector<std::string>* names) override {
    return inner_.ListDirectory(path, names);
  }
  int WorkingDirectory(std::string* path) override { return inner_.WorkingDirectory(path); }
  int StatOpen(int fd, HostStat* stat) override { return inner_.StatOpen(fd, stat); }
  long DescriptorLimit() override { return inner_.DescriptorLimit(); }
  std::uint32_t RunUser() override { return inner_.RunUser(); }
  void ForgetDirectories() override { inner_.ForgetDirectories(); }
  std::optional<RefusedLink> TakeRefusedLink() override { return inner_.TakeRefusedLink(); }

 protected:
  // Calls made through here go straight to the wrapped host, so a double can make the real call
  // from inside its own override without calling itself.
  HostFiles& Inner() { return inner_; }

 private:
  HostFiles& inner_;
};

}  // namespace vortane::testing
