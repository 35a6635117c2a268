/*
 * Drives TextFiles into failures and checks the code raised, whether the channel is free
 * afterwards and which bytes and names are left on the disk. TextFiles works on a temporary
 * station through a host wrapper that can fail chosen calls or kill the process at one of them.
 * The first tests stay within one process and cover opening, writing, closing, deleting and
 * flushing. The later ones leave unfinished work behind, by a kill, a signal or hand-written
 * journals, and let RecoverStationOfAreas finish, undo or refuse it. Injected faults are cleared
 * before a step that is meant to succeed.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/failure.h"
#include "platform/posix_host_files.h"
#include "run/left_work.h"
#include "store/journal.h"
#include "store/own_names.h"
#include "store/stream_digest.h"
#include "support/fault_injecting_host_files.h"
#include "support/raised_code.h"
#include "support/temp_station.h"
#include "textio/text_files.h"

namespace vortane::testing {
namespace {

// Area DATA, whose message and index files lie in the station directory.
const std::vector<SetupArea> kDataInStation = {{"DATA", ""}};

// The order of the members matters: host_ is built on the station's files and files_ on host_, so
// each comes after what it uses and is destroyed before it.
class TextFilesFailureTest : public ::testing::Test {
 protected:
  TempStation station_;
  FaultInjectingHostFiles host_{station_.Files()};
  TextFiles files_{host_};
};

TEST_F(TextFilesFailureTest, ChannelNameAndModeFailures) {
  // The cases rely on this state: channels 1, 2 and 3 are open for reading, replacing and
  // appending, and 4 is free. A case that opened something by mistake would take channel 4 and
  // upset the ones after it.
  station_.WriteFile("IN.TXT", "A\r\n");
  files_.OpenText("IN.TXT", 1, OpenMode::kRead);
  files_.OpenText("OUT.TXT", 2, OpenMode::kWrite);
  files_.OpenText("LOG.TXT", 3, OpenMode::kAppend);
  // Numbers 0 and 256 lie outside the channels. A free channel gives kBadFileNameOrNumber whatever
  // is asked of it, while an open one in the wrong mode gives kInputPastEndOfFile for ReadLine and
  // kBadFileMode for AtEndOfData and the writes. In the last case OTHER does not exist and the
  // code is still kFileAlreadyOpen, so the channel is checked before the file is looked for.
  const std::vector<std::pair<std::function<void()>, ErrorCode>> cases = {
      {[&] { files_.OpenText("X", 0, OpenMode::kRead); }, kBadFileNameOrNumber},
      {[&] { files_.OpenText("X", 256, OpenMode::kWrite); }, kBadFileNameOrNumber},
      {[&] { files_.OpenText("", 4, OpenMode::kWrite); }, kBadFileNameOrNumber},
      {[&] { files_.OpenText("DATA.*", 4, OpenMode::kWrite); }, kBadFileName},
      {[&] { files_.OpenText("A?", 4, OpenMode::kRead); }, kBadFileName},
      {[&] { files_.OpenText("A.B.C", 4, OpenMode::kWrite); }, kBadFileName},
      {[&] { files_.OpenText("D:X", 4, OpenMode::kWrite); }, kDeviceUnavailable},
      {[&] { files_.Names().LookUpName("X|Y"); }, kBadFileName},
      {[&] { files_.DeleteFiles("E:X"); }, kDeviceUnavailable},
      {[&] { files_.ReadLine(4); }, kBadFileNameOrNumber},
      {[&] { files_.AtEndOfData(4); }, kBadFileNameOrNumber},
      {[&] { files_.WriteLine(4, "x"); }, kBadFileNameOrNumber},
      {[&] { files_.WriteZoned(0, "x"); }, kBadFileNameOrNumber},
      {[&] { files_.ReadLine(2); }, kInputPastEndOfFile},
      {[&] { files_.ReadLine(3); }, kInputPastEndOfFile},
      {[&] { files_.AtEndOfData(2); }, kBadFileMode},
      {[&] { files_.AtEndOfData(3); }, kBadFileMode},
      {[&] { files_.WriteLine(1, "x"); }, kBadFileMode},
      {[&] { files_.WriteText(1, "x"); }, kBadFileMode},
      {[&] { files_.WriteZoned(1, "x"); }, kBadFileMode},
      {[&] { files_.OpenText("OTHER", 1, OpenMode::kRead); }, kFileAlreadyOpen},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(RaisedCode(cases[i].first), cases[i].second) << "case " << i;
  }
  files_.CloseChannel(4);  // not open: nothing happens
  // Closing ignores even a number that opening refuses, so a caller may close without first asking
  // whether the channel is open.
  files_.CloseChannel(300);
  files_.CloseAll();
  files_.CloseAll();
  EXPECT_FALSE(files_.IsOpen(1));
}

TEST_F(TextFilesFailureTest, ConflictingOpeningsOfOneFile) {
  station_.WriteFile("SHARED.TXT", "A\r\n");
  files_.OpenText("SHARED.TXT", 1, OpenMode::kRead);
  files_.OpenText("shared.txt", 2, OpenMode::kRead);  // two readers are allowed
  // Conflicts are judged by the file a name leads to, not by its spelling: "shared.txt" and
  // ".\SHARED.TXT" are both the file on channel 1.
  EXPECT_EQ(RaisedCode([&] { files_.OpenText(".\\SHARED.TXT", 3, OpenMode::kWrite); }),
            kFileAlreadyOpen);
  EXPECT_EQ(RaisedCode([&] { files_.OpenText("SHARED.TXT", 3, OpenMode::kAppend); }),
            kFileAlreadyOpen);
  // Readers alone are enough to block a deletion.
  EXPECT_EQ(RaisedCode([&] { files_.DeleteFiles("SHARED.TXT"); }), kFileAlreadyOpen);
  files_.CloseAll();

  station_.WriteFile("OTHER.TXT", "B\r\n");
  files_.OpenText("SHARED.TXT", 4, OpenMode::kWrite);
  // A file that is being replaced shuts out readers too, although its old bytes stay under the
  // name until the channel is closed.
  EXPECT_EQ(RaisedCode([&] { files_.OpenText("SHARED.TXT", 1, OpenMode::kRead); }),
            kFileAlreadyOpen);
  // No file of a wildcard deletion goes while one of them is open.
  EXPECT_EQ(RaisedCode([&] { files_.DeleteFiles("*.TXT"); }), kFileAlreadyOpen);
  EXPECT_TRUE(station_.Exists("OTHER.TXT"));
  files_.CloseChannel(4);
  files_.DeleteFiles("*.TXT");
  EXPECT_EQ(station_.Listing(), "");
}

TEST_F(TextFilesFailureTest, OpeningFailuresOnTheRealFileSystem) {
  // NOTADIR is a plain file used below as a directory, and SUB.DIR a directory used as a file. The
  // codes here come from the real file system, with no fault injected.
  station_.WriteFile("NOTADIR", "");
  station_.MakeDirectory("SUB.DIR");
  station_.WriteFile("LOCKED.TXT", "keep\r\n");
  station_.MakeReadOnly("LOCKED.TXT");
  struct Case {
    std::string name;
    OpenMode mode;
    ErrorCode code;
  };
  const Case cases[] = {
      {"MISSING.TXT", OpenMode::kRead, kFileNotFound},
      {"NOSUCH\\X", OpenMode::kRead, kPathNotFound},
      {"NOSUCH\\X", OpenMode::kWrite, kPathNotFound},
      {"NOSUCH\\X", OpenMode::kAppend, kPathNotFound},
      {"NOTADIR\\X", OpenMode::kWrite, kPathNotFound},
      {"LOCKED.TXT", OpenMode::kWrite, kPathFileAccessError},
      {"LOCKED.TXT", OpenMode::kAppend, kPathFileAccessError},
      {"SUB.DIR", OpenMode::kRead, kPathFileAccessError},
      {"SUB.DIR", OpenMode::kWrite, kPathFileAccessError},
      {"SUB.DIR", OpenMode::kAppend, kPathFileAccessError},
  };
  // LOCKED.TXT is refused for kWrite as well. A replacement ends in a rename, and a POSIX rename
  // asks for no write permission on the file it replaces, so the refusal has to come at the
  // opening.
  for (const Case& each : cases) {
    EXPECT_EQ(RaisedCode([&] { files_.OpenText(each.name, 2, each.mode); }), each.code)
        << each.name;
    EXPECT_FALSE(files_.IsOpen(2)) << each.name;
  }
  // POSIX asks an unlink for write permission on the directory, not on the file, so deleting has
  // to look at the file's own mode to refuse this.
  EXPECT_EQ(RaisedCode([&] { files_.DeleteFiles("LOCKED.TXT"); }), kPathFileAccessError);
  EXPECT_EQ(station_.ReadFile("LOCKED.TXT"), "keep\r\n");
  files_.OpenText("LOCKED.TXT", 1, OpenMode::kRead);  // reading it is allowed
  EXPECT_EQ(files_.ReadLine(1), "keep");
  // The refused openings have left neither an empty file nor a hidden copy behind.
  EXPECT_EQ(station_.Listing(), "LOCKED.TXT\nNOTADIR\nSUB.DIR\n");
}

// Appending through a symbolic link would put text from the radio into
// whatever file the link names: such a name is refused like a read-only file.
TEST_F(TextFilesFailureTest, NothingIsAppendedThroughASymbolicLink) {
  const ScratchDirectory outside("vortane-outside");
  const std::string target = outside.PathOf("target");
  outside.WriteFile("target", "keep\r\n");
  ASSERT_EQ(::symlink(target.c_str(), station_.PathOf("DATA0.IDX").c_str()), 0);
  // This link dangles. An append that followed it would create "absent" outside the station, which
  // the check of the outside names below would show.
  ASSERT_EQ(::symlink(outside.PathOf("absent").c_str(), station_.PathOf("ERROR.LOG").c_str()), 0);
  for (const char* name : {"DATA0.IDX", "ERROR.LOG"}) {
    EXPECT_EQ(RaisedCode([&] { files_.OpenText(name, 2, OpenMode::kAppend); }),
              kPathFileAccessError)
        << name;
    EXPECT_FALSE(files_.IsOpen(2));
  }
  EXPECT_EQ(outside.ReadFile("target"), "keep\r\n");
  EXPECT_EQ(outside.Names(), std::set<std::string>{"target"});

  // Reading follows the link; a replacement replaces the link itself.
  files_.OpenText("DATA0.IDX", 1, OpenMode::kRead);
  EXPECT_EQ(files_.ReadLine(1), "keep");
  files_.CloseChannel(1);
  files_.OpenText("DATA0.IDX", 2, OpenMode::kWrite);
  files_.WriteLine(2, "new");
  files_.CloseChannel(2);
  EXPECT_EQ(station_.ReadFile("DATA0.IDX"), "new\r\n");
  EXPECT_EQ(outside.ReadFile("target"), "keep\r\n");

  // A directory that is a link is a directory like any other.
  ASSERT_EQ(::symlink(outside.Directory().c_str(), station_.PathOf("AREA").c_str()), 0);
  files_.OpenText("AREA\\AREA0.IDX", 2, OpenMode::kAppend);
  files_.WriteLine(2, ".001 < A,  x");
  files_.CloseChannel(2);
  EXPECT_EQ(outside.ReadFile("AREA0.IDX"), ".001 < A,  x\r\n");
}

TEST_F(TextFilesFailureTest, HostRefusalsOfOpeningMapOntoCodes) {
  station_.WriteFile("THERE.TXT", "A\r\n");
  struct Case {
    int error;
    OpenMode mode;
    ErrorCode code;
  };
  // A full disk at the opening gives kTooManyFiles, not the kDiskFull that the same ENOSPC gives
  // when bytes are written out. ELOOP differs by mode because an append refuses a link as it
  // refuses a read-only file.
  const Case cases[] = {
      {EMFILE, OpenMode::kRead, kTooManyFiles},
      {ENFILE, OpenMode::kWrite, kTooManyFiles},
      {EMFILE, OpenMode::kAppend, kTooManyFiles},
      {EBUSY, OpenMode::kRead, kPermissionDenied},
      {ETXTBSY, OpenMode::kWrite, kPermissionDenied},
      {EAGAIN, OpenMode::kAppend, kPermissionDenied},
      {EROFS, OpenMode::kWrite, kPermissionDenied},
      {EACCES, OpenMode::kRead, kPathFileAccessError},
      {EPERM, OpenMode::kWrite, kPathFileAccessError},
      {ENAMETOOLONG, OpenMode::kRead, kBadFileName},
      {EIO, OpenMode::kAppend, kDeviceIoError},
      {ENOSPC, OpenMode::kWrite, kTooManyFiles},
      {ENOSPC, OpenMode::kAppend, kTooManyFiles},
      {ELOOP, OpenMode::kRead, kFileNotFound},
      {ELOOP, OpenMode::kWrite, kTooManyFiles},
      {ELOOP, OpenMode::kAppend, kPathFileAccessError},
  };
  for (const Case& each : cases) {
    // The fault hits every open whatever its path, so a case does not depend on whether the mode
    // opens the file itself or a hidden copy beside it.
    host_.FailEvery(HostCall::kOpen, each.error);
    EXPECT_EQ(RaisedCode([&] { files_.OpenText("THERE.TXT", 2, each.mode); }), each.code)
        << each.error;
    host_.ClearFaults();
    EXPECT_FALSE(files_.IsOpen(2));
  }
  EXPECT_EQ(station_.Listing(), "THERE.TXT\n");
}

TEST_F(TextFilesFailureTest, HostRefusalsOfFindingANameMapOntoCodes) {
  station_.WriteFile("THERE.TXT", "A\r\n");
  const std::vector<std::pair<int, ErrorCode>> cases = {{EACCES, kPathFileAccessError},
                                                        {EBUSY, kPermissionDenied},
                                                        {EMFILE, kTooManyFiles},
                                                        {EIO, kDeviceIoError},
                                                        {ENAMETOOLONG, kBadFileName}};
  for (const auto& [error, code] : cases) {
    host_.FailEvery(HostCall::kStat, error);
    // LookUpName answers a missing name with an empty string, so a stat that fails for another
    // reason must raise, or an unreadable file would pass for an absent one. Deleting searches for
    // the name first and therefore gives the same codes.
    EXPECT_EQ(RaisedCode([&] { files_.Names().LookUpName("THERE.TXT"); }), code) << error;
    EXPECT_EQ(RaisedCode([&] { files_.DeleteFiles("THERE.TXT"); }), code) << error;
    host_.ClearFaults();
  }
  EXPECT_TRUE(station_.Exists("THERE.TXT"));
}

TEST_F(TextFilesFailureTest, AFullDiskWhileReplacingLeavesTheOldFile) {
  station_.WriteFile("DATA.005", "old message\r\n");
  files_.OpenText("DATA.005", 4, OpenMode::kWrite);
  host_.FailEvery(HostCall::kWrite, ENOSPC);
  // So long a text does not fit in what the channel holds back, so the host's write, and its
  // failure, come inside WriteText and not at the closing.
  EXPECT_EQ(RaisedCode([&] { files_.WriteText(4, std::string(70000, 'x')); }), kDiskFull);
  // The failed write has not freed the channel; a further write on it raises the same code.
  EXPECT_EQ(RaisedCode([&] { files_.WriteLine(4, "more"); }), kDiskFull);
  host_.ClearFaults();
  // The host would now accept the rename, yet the closing must not put an incomplete text in
  // place. It drops the hidden copy and raises nothing, since the failure was already reported.
  files_.CloseChannel(4);
  EXPECT_FALSE(files_.IsOpen(4));
  EXPECT_EQ(station_.ReadFile("DATA.005"), "old message\r\n");
  EXPECT_EQ(station_.Listing(), "DATA.005\n");
}

TEST_F(TextFilesFailureTest, FailuresOfClosingAReplacement) {
  // Closing a replacement writes out the held bytes, closes the hidden copy and renames it onto
  // the name. Each of the three calls is failed in turn, and ENOENT from the rename means a
  // missing path, not a missing file.
  const std::vector<std::tuple<HostCall, int, ErrorCode>> cases = {
      {HostCall::kWrite, ENOSPC, kDiskFull},
      {HostCall::kWrite, EDQUOT, kDiskFull},
      {HostCall::kWrite, EIO, kDeviceIoError},
      {HostCall::kWrite, EBUSY, kPermissionDenied},
      {HostCall::kWrite, EACCES, kPathFileAccessError},
      {HostCall::kClose, EIO, kDeviceIoError},
      {HostCall::kClose, EDQUOT, kDiskFull},
      {HostCall::kRename, EIO, kDeviceIoError},
      {HostCall::kRename, EROFS, kPermissionDenied},
      {HostCall::kRename, ENOENT, kPathNotFound},
  };
  station_.WriteFile("LASTDATA", " 4\r\n");
  for (const auto& [call, error, code] : cases) {
    files_.OpenText("LASTDATA", 2, OpenMode::kWrite);
    files_.WriteLine(2, " 5");
    // Set after WriteLine on purpose: the short line is still held by the channel, so the write
    // that fails belongs to the closing.
    host_.FailEvery(call, error);
    EXPECT_EQ(RaisedCode([&] { files_.CloseChannel(2); }), code) << error;
    host_.ClearFaults();
    // A failed closing still frees the channel. Otherwise the next round could not open channel 2
    // again.
    EXPECT_FALSE(files_.IsOpen(2));
    EXPECT_EQ(station_.ReadFile("LASTDATA"), " 4\r\n");
    EXPECT_EQ(station_.Listing(), "LASTDATA\n");
  }
}

TEST_F(TextFilesFailureTest, AFailedAppendPutsTheFileBackAsItWas) {
  // The append starts at the first end-of-file mark, offset 3, and so overwrites the mark and the
  // 20 bytes behind it. Cutting the file back to 3 would not restore it: those 21 bytes must be
  // written again to give the old 24.
  const std::string before = "A\r\n\x1a" + std::string(20, 'z');
  station_.WriteFile("DATA0.IDX", before);
  files_.OpenText("DATA0.IDX", 2, OpenMode::kAppend);
  files_.WriteText(2, std::string(700, 'n'));
  host_.FailCall(host_.CallCount() + 1, ENOSPC);  // half of it written, then the disk is full
  EXPECT_EQ(RaisedCode([&] { files_.CloseChannel(2); }), kDiskFull);
  host_.ClearFaults();
  EXPECT_EQ(station_.ReadFile("DATA0.IDX"), before);

  files_.OpenText("NEW.IDX", 2, OpenMode::kAppend);
  files_.WriteText(2, std::string(512, 'n'));
  host_.FailEvery(HostCall::kWrite, EIO);
  // CloseAll passes on the failure of a closing instead of swallowing it, unlike AbandonAll.
  EXPECT_EQ(RaisedCode([&] { files_.CloseAll(); }), kDeviceIoError);
  host_.ClearFaults();
  EXPECT_EQ(station_.Listing(), "DATA0.IDX\n");  // the file this opening made is gone again

  // A new file appears only when it is closed whole.
  files_.OpenText("ERROR.LOG", 6, OpenMode::kAppend);
  files_.WriteLine(6, "entry");
  // An empty answer means not found: until the closing, the entry exists only in a hidden file.
  EXPECT_EQ(files_.Names().LookUpName("ERROR.LOG"), "");
  host_.FailEvery(HostCall::kRename, EIO);
  EXPECT_EQ(RaisedCode([&] { files_.CloseChannel(6); }), kDeviceIoError);
  host_.ClearFaults();
  EXPECT_EQ(station_.Listing(), "DATA0.IDX\n");
}

TEST_F(TextFilesFailureTest, ReadingAndDeletingRefusals) {
  station_.WriteFile("IN.TXT", "A\r\n");
  files_.OpenText("IN.TXT", 1, OpenMode::kRead);
  // The fault is bound to this one path, so a read of another file would still work.
  host_.FailEveryOn(HostCall::kRead, "IN.TXT", EIO);
  EXPECT_EQ(RaisedCode([&] { files_.ReadLine(1); }), kDeviceIoError);
  host_.ClearFaults();
  files_.CloseAll();

  // EPERM and EBUSY from the unlink itself give kFileNotFound although the file is there. The same
  // EBUSY met while searching for the name gives kPermissionDenied, so the step that fails decides
  // the code.
  const std::vector<std::pair<int, ErrorCode>> cases = {{EPERM, kFileNotFound},
                                                        {EBUSY, kFileNotFound},
                                                        {EROFS, kPermissionDenied},
                                                        {EIO, kDeviceIoError}};
  for (const auto& [error, code] : cases) {
    host_.FailEvery(HostCall::kUnlink, error);
    EXPECT_EQ(RaisedCode([&] { files_.DeleteFiles("IN.TXT"); }), code) << error;
    host_.ClearFaults();
  }
  EXPECT_TRUE(station_.Exists("IN.TXT"));
}

TEST_F(TextFilesFailureTest, AbandoningDropsReplacementsAndKeepsAppends) {
  station_.WriteFile("LASTDATA", " 4\r\n");
  station_.WriteFile("ERROR.LOG", "entry 1\r\n\x1a");
  station_.WriteFile("DATA0.IDX", ".001 < A,  x\r\n\x1a");
  station_.WriteFile("ZELTDATA.MSG", "capture\r\n");
  files_.OpenText("ZELTDATA.MSG", 1, OpenMode::kRead);
  files_.OpenText("LASTDATA", 2, OpenMode::kWrite);
  files_.WriteText(2, std::string(70000, '5'));  // partly written out already
  files_.OpenText("ERROR.LOG", 6, OpenMode::kAppend);
  files_.WriteLine(6, "entry 2");
  files_.OpenText("DATA0.IDX", 3, OpenMode::kAppend);
  files_.WriteLine(3, ".002 < B,  y");
  files_.OpenText("DATA.002", 4, OpenMode::kWrite);

  // Channels 2 and 4 hold replacements, which are dropped: half a counter in place of the old one
  // would lose the number. Channels 3 and 6 hold appends, which are written out, each starting
  // over the end-of-file mark of its file. DATA.002 was never there, so nothing of that name may
  // appear.
  files_.AbandonAll();

  EXPECT_EQ(station_.ReadFile("LASTDATA"), " 4\r\n");
  EXPECT_EQ(station_.ReadFile("ERROR.LOG"), "entry 1\r\nentry 2\r\n");
  EXPECT_EQ(station_.ReadFile("DATA0.IDX"), ".001 < A,  x\r\n.002 < B,  y\r\n");
  EXPECT_EQ(station_.Listing(), "DATA0.IDX\nERROR.LOG\nLASTDATA\nZELTDATA.MSG\n");
  for (int channel = 1; channel <= 6; ++channel) EXPECT_FALSE(files_.IsOpen(channel));
  // With nothing open any more, a second call must do nothing.
  files_.AbandonAll();
}

TEST_F(TextFilesFailureTest, AbandoningAnAppendThatCannotBeWrittenOutCutsItBack) {
  // The new line would start at offset 14, over the two marks. Putting the file back therefore
  // means writing both marks again, to the old size of 16, and not just cutting it at 14.
  const std::string before = ".001 < A,  x\r\n\x1a\x1a";
  station_.WriteFile("DATA0.IDX", before);
  files_.OpenText("DATA0.IDX", 2, OpenMode::kAppend);
  files_.WriteLine(2, ".002 < B,  y");
  host_.FailCall(host_.CallCount() + 1, ENOSPC);
  // The failed write raises nothing here; the append is given up and the file restored without a
  // word to the caller.
  files_.AbandonAll();
  EXPECT_EQ(station_.ReadFile("DATA0.IDX"), before);
  EXPECT_FALSE(files_.IsOpen(2));
}

TEST_F(TextFilesFailureTest, DurableIsOneFlushPerFileSystemWritten) {
  station_.MakeDirectory("BBS/DATA");
  // The files lie in two directories and one of them is spelled in lower case; neither may lead to
  // a second flush.
  for (const char* name : {"BBS\\DATA\\DATA.001", "BBS\\DATA\\DATA.002", "bbs\\data\\DATA0.IDX",
                           "LASTDATA", "ZELTDATA.OUT"}) {
    files_.OpenText(name, 2, OpenMode::kWrite);
    files_.CloseChannel(2);
  }
  files_.OpenText("ERROR.LOG", 6, OpenMode::kAppend);
  files_.CloseChannel(6);
  // Both directories lie on the one file system of the station.
  files_.MakeWrittenDurable();
  EXPECT_EQ(host_.CallCount(HostCall::kSyncFileSystem), 1);
  // Nothing has been written since the last flush, so this call makes none and the count stays at
  // 1.
  files_.MakeWrittenDurable();
  EXPECT_EQ(host_.CallCount(HostCall::kSyncFileSystem), 1);

  // A fresh write is needed before the fault: with nothing to make durable, the flush would not be
  // called and could not fail.
  files_.OpenText("LASTDATA", 2, OpenMode::kWrite);
  files_.CloseChannel(2);
  host_.FailEvery(HostCall::kSyncFileSystem, EIO);
  EXPECT_EQ(RaisedCode([&] { files_.MakeWrittenDurable(); }), kDeviceIoError);
}

TEST_F(TextFilesFailureTest, TheWorkingDirectoryCannotBeFound) {
  station_.WriteFile("X", "");
  host_.FailEvery(HostCall::kWorkingDirectory, ENOENT);
  // Without a working directory no name can be found, and each caller reports that in its own way:
  // the look-up with an empty string, an opening with kPathNotFound, a deletion with
  // kFileNotFound.
  EXPECT_EQ(files_.Names().LookUpName("X"), "");
  EXPECT_EQ(RaisedCode([&] { files_.OpenText("X", 1, OpenMode::kRead); }), kPathNotFound);
  // The form of the name is checked before the directory is needed, so a malformed name keeps its
  // own code.
  EXPECT_EQ(RaisedCode([&] { files_.OpenText("A.B.C", 1, OpenMode::kRead); }), kBadFileName);
  EXPECT_EQ(RaisedCode([&] { files_.DeleteFiles("X"); }), kFileNotFound);
}

// Runs the steps in a child killed at host call n (halfway through it when
// it is a write); gives false when the child got to the end without being
// killed.
bool KilledAtCall(TempStation& station, long n, const std::function<void(TextFiles&)>& steps,
                  bool halfway = false) {
  // The steps need a process of their own: SIGKILL cannot be caught, so the child stops between
  // two host calls, or within one, with no destructor or handler run, just as a killed run does.
  const pid_t child = fork();
  if (child == 0) {
    // The wrapper is made anew in the child, so n counts from the child's own first host call and
    // means the same point in every round that starts from the same files.
    FaultInjectingHostFiles host(station.Files());
    if (halfway) {
      host.KillHalfwayThroughCall(n);
    } else {
      host.KillAtCall(n);
    }
    {
      // _exit runs no destructors. The inner scope ends before it, so a child that is not killed
      // still destroys its TextFiles while the host is there.
      TextFiles files(host);
      try {
        steps(files);
      } catch (...) {
        // _exit, unlike exit, skips the exit handlers and buffered output the child inherited from
        // the test process. The parent sees status 2 as an ordinary end, not as a kill.
        _exit(2);
      }
    }
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // Only a death by SIGKILL counts; an exit with any status gives false and ends the caller's
  // loop.
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

TEST_F(TextFilesFailureTest, AKilledRunLeavesEveryFileOldOrNewNeverPartial) {
  const std::string old_counter = " 4\r\n";
  const std::string old_index = ".004 < A,  x\r\n";
  const std::string message(3000, 'm');
  const auto steps = [&](TextFiles& files) {
    files.OpenText("LASTDATA", 2, OpenMode::kWrite);
    files.WriteLine(2, " 5");
    files.CloseChannel(2);
    files.OpenText("DATA.005", 4, OpenMode::kWrite);
    files.WriteText(4, message);
    files.CloseChannel(4);
    files.OpenText("DATA0.IDX", 2, OpenMode::kAppend);
    files.WriteLine(2, ".005 < B,  y");
    files.CloseChannel(2);
  };
  // Each round moves the kill one host call further, n = 1, 2, 3 and so on, until a child gets to
  // its end. That way no call of the steps is left out, even if their number changes.
  for (long n = 1;; ++n) {
    SCOPED_TRACE(n);
    station_.WriteFile("LASTDATA", old_counter);
    station_.WriteFile("DATA0.IDX", old_index);
    // An earlier round may have put the message in place. Left there, it would make the check
    // below pass without the killed child having written anything.
    std::remove(station_.PathOf("DATA.005").c_str());
    if (!KilledAtCall(station_, n, steps)) break;
    const std::string counter = station_.ReadFile("LASTDATA");
    EXPECT_TRUE(counter == old_counter || counter == " 5\r\n") << counter;
    // The message has no old version, so the two allowed states are absent and whole: all 3000
    // bytes or no file of that name.
    if (station_.Exists("DATA.005")) {
      EXPECT_EQ(station_.ReadFile("DATA.005"), message);
    }
    const std::string index = station_.ReadFile("DATA0.IDX");
    EXPECT_TRUE(index == old_index || index == old_index + ".005 < B,  y\r\n") << index;
    // Besides the three files, only the hidden files a killed run may leave.
    for (const std::string& name : station_.Names()) {
      // Hidden files pile up over the rounds, as no recovery runs between them; they are told by
      // their prefix and not counted.
      const bool hidden = name.rfind(".vortane-", 0) == 0;
      EXPECT_TRUE(hidden || name == "LASTDATA" || name == "DATA.005" || name == "DATA0.IDX")
          << name;
    }
    // Keeps the loop from running on for ever should the child be killed in every round.
    ASSERT_LT(n, 200);
  }
  // The loop was left after a child that was not killed, so its message must now be there in full.
  EXPECT_EQ(station_.ReadFile("DATA.005"), message);
}

// A long appended line is written at once, but a kill can still tear that
// one write: the journal holds what puts it back, and the next run's start
// puts the file back as it was, or keeps the whole line.
TEST_F(TextFilesFailureTest, AnAppendTornByAKillIsPutBackOrKeptByTheNextRun) {
  // The mark at offset 14 and the "zz" behind it are overwritten by the append, so undoing it
  // involves more than cutting off a tail.
  const std::string old_index = ".004 < A,  x\r\n\x1azz";
  const std::string long_line = ".005 < B,  " + std::string(9000, 'y');
  const std::string journal_path = station_.PathOf(JournalName("VORTANE.MSG"));
  const auto steps = [&](TextFiles& files) {
    // The journal is opened before the index, so that the append has somewhere to record how to
    // undo it before the first byte of the file changes.
    JournalContents contents;
    if (files.Batch().OpenJournal(station_.Files(), journal_path, 1 << 20, &contents) !=
        JournalRefusal::kNone) {
      _exit(3);
    }
    files.OpenText("DATA0.IDX", 2, OpenMode::kAppend);
    files.WriteLine(2, long_line);
    files.CloseChannel(2);
  };
  // Both texts end in the line that the next run appends. The mark and "zz" are in neither: after
  // an undone append they are back, but the .006 line starts at the mark and covers them again.
  const std::string put_back = ".004 < A,  x\r\n.006 < C,  z\r\n";
  const std::string kept = ".004 < A,  x\r\n" + long_line + "\r\n.006 < C,  z\r\n";
  std::set<std::string> outcomes;
  // A kill at a call leaves a write undone, while a kill halfway leaves a part of it in the file.
  // The second pass is the one that tears the long line.
  for (const bool halfway : {false, true}) {
    for (long n = 1;; ++n) {
      SCOPED_TRACE(std::to_string(n) + (halfway ? " halfway" : ""));
      station_.WriteFile("DATA0.IDX", old_index);
      // Each child must start without a journal, or it would meet the one that the last round's
      // recovery left.
      if (station_.Exists(JournalName("VORTANE.MSG"))) ::unlink(journal_path.c_str());
      if (!KilledAtCall(station_, n, steps, halfway)) break;
      // This host has no faults set: the parent now plays the next run, which recovers first and
      // then appends.
      FaultInjectingHostFiles host(station_.Files());
      TextFiles next(host);
      RecoveryOutcome outcome;
      RecoverStationOfAreas(host, next, kDataInStation, outcome);
      // An append after the recovery shows that the end of the file is sound. Torn bytes left
      // behind would stand before this line and match neither text.
      next.OpenText("DATA0.IDX", 2, OpenMode::kAppend);
      next.WriteLine(2, ".006 < C,  z");
      next.CloseChannel(2);
      const std::string index = station_.ReadFile("DATA0.IDX");
      EXPECT_TRUE(index == put_back || index == kept) << index.substr(0, 40);
      outcomes.insert(index == kept ? "kept" : "put back");
      for (const std::string& name : station_.Names()) {
        EXPECT_TRUE(name == "DATA0.IDX" || name == JournalName("VORTANE.MSG")) << name;
      }
      ASSERT_LT(n, 50);
    }
  }
  // Both outcomes must have come up; otherwise the kills missed either the time before the line
  // was whole or the time after it.
  EXPECT_EQ(outcomes.size(), 2u);
}

// A torn append whose file the host cannot open, read or put back on stable
// storage while the run starts: the run stops, the journal keeps what puts it
// back, and the next run does.
TEST_F(TextFilesFailureTest, ATornAppendTheHostFailsAtStaysJournaledForTheNextRun) {
  const std::string lead = ".004 < A,  x\r\n";
  const std::string text = ".005 < B,  " + std::string(9000, 'y') + "\r\n";
  // A hand-made journal entry for a file caught in mid-append. The old file was the 14 bytes of
  // lead, without a mark, so the original size and the start of the append are equal and putting
  // it back is a cut to 14. The lead's length and digest describe the bytes before the append, the
  // others the whole text of 9013 bytes.
  JournalAppend append;
  append.name = "DATA0.IDX";
  append.original_size = append.append_start = 14;
  append.length = text.size();
  append.digest = DigestOf(text);
  append.lead_length = 14;
  append.lead_digest = DigestOf(lead);
  for (const HostCall call :
       {HostCall::kOpen, HostCall::kSeek, HostCall::kRead, HostCall::kFsync}) {
    SCOPED_TRACE(static_cast<int>(call));
    // 4096 of the 9013 bytes arrived, so the file is 4110 bytes long and its tail cannot match the
    // journaled digest.
    station_.WriteFile("DATA0.IDX", lead + text.substr(0, 4096));
    station_.WriteFile(JournalName("VORTANE.MSG"), AppendBeginsLine(append));
    // The fault is bound to the index file. The journal itself can still be read, so the recovery
    // gets as far as the file it has to put back.
    host_.FailEveryOn(call, "DATA0.IDX", EIO);
    RecoveryOutcome outcome;
    EXPECT_EQ(RaisedCode([&] { RecoverStationOfAreas(host_, files_, kDataInStation, outcome); }),
              kDeviceIoError);
    // The entry must still be open after the failure; were it closed here, the next run would take
    // the torn file for a finished one.
    EXPECT_TRUE(ReadJournal(station_.ReadFile(JournalName("VORTANE.MSG"))).open_append);
    // Only the flush comes after the tail is put back.
    const std::string left = call == HostCall::kFsync ? lead : lead + text.substr(0, 4096);
    EXPECT_EQ(station_.ReadFile("DATA0.IDX"), left);
    host_.ClearFaults();
    // The second call plays the next run. It must also cope with the kFsync round, where the file
    // is already back at 14 bytes and only the flush is still owed.
    RecoverStationOfAreas(host_, files_, kDataInStation, outcome);
    EXPECT_EQ(station_.ReadFile("DATA0.IDX"), lead);
    EXPECT_FALSE(ReadJournal(station_.ReadFile(JournalName("VORTANE.MSG"))).open_append);
  }
}

// An earlier version's record that the host cannot rename to its journal's
// name stays as it is: the run stops, and the next run takes it up.
TEST_F(TextFilesFailureTest, AnEarlierRecordTheHostCannotRenameStaysForTheNextRun) {
  const std::string record = RunLine("fedcba9876543210");
  station_.WriteFile(EarlierRecordName("VORTANE.MSG"), record);
  host_.FailEvery(HostCall::kRename, EIO);
  RecoveryOutcome outcome;
  // The failure names the file it concerns: the earlier record that could not be moved, not the
  // journal name it was to get.
  EXPECT_EQ(RaisedFile([&] { RecoverStationOfAreas(host_, files_, {}, outcome); }),
            EarlierRecordName("VORTANE.MSG"));
  EXPECT_EQ(station_.ReadFile(EarlierRecordName("VORTANE.MSG")), record);
  host_.ClearFaults();
  RecoverStationOfAreas(host_, files_, {}, outcome);
  // Taking the record up moves it: the old name is gone, and the journal holds the same bytes.
  EXPECT_EQ(station_.Listing(), JournalName("VORTANE.MSG") + "\n");
  EXPECT_EQ(station_.ReadFile(JournalName("VORTANE.MSG")), record);
}

// A journal, a hidden copy it names or the file whose append it would put
// back that the run may not even open is refused when it is another user's,
// and nothing is touched.
TEST_F(TextFilesFailureTest, AFileOfAnotherUserTheRunMayNotOpenIsRefused) {
  // The host as it stands for a file of another user, mode 0600.
  class AnotherUsersFile : public FaultInjectingHostFiles {
   public:
    AnotherUsersFile(HostFiles& inner, const std::string& name)
        : FaultInjectingHostFiles(inner), name_(name) {
      // EACCES is what the host answers when the owner alone may open a file and the run is not
      // the owner.
      FailEveryOn(HostCall::kOpen, name, EACCES);
    }
    int StatEntry(const std::string& path, HostStat* stat) override {
      const int result = FaultInjectingHostFiles::StatEntry(path, stat);
      // The owner has to come from StatEntry, as the file cannot be opened to ask. One more than
      // the run's user is certain to be another, and the "/" before the name makes the last part
      // of the path match as a whole.
      if (path.ends_with("/" + name_)) stat->owner = RunUser() + 1;
      return result;
    }

   private:
    std::string name_;
  };
  const std::string copy = ".vortane-0123456789abcdef-1.tmp";
  const std::string journal = JournalName("VORTANE.MSG");
  JournalAppend append;
  append.name = "ERROR.LOG";
  append.length = 5;
  append.lead_digest = DigestOf("");
  const std::string counter = " 41\r\n";
  // Size and digest are true to the copy written below, so its owner is the one thing that can get
  // it refused and a mismatch cannot hide the reason under test.
  const std::string batch =
      BatchLines("", {{"", copy, "LASTDATA", counter.size(), DigestOf(counter), false}});
  struct Case {
    std::string refused;  // the file the host refuses to open
    std::string lines;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {journal, batch, "it belongs to another user"},
      {copy, batch, "the hidden copy " + copy + " it names belongs to another user"},
      {"ERROR.LOG", AppendBeginsLine(append),
       "the file ERROR.LOG it would put back belongs to another user"},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.refused);
    station_.WriteFile(journal, each.lines);
    station_.WriteFile(copy, counter);
    station_.WriteFile("ERROR.LOG", "entry\r\n");
    AnotherUsersFile host(station_.Files(), each.refused);
    TextFiles files(host);
    RecoveryOutcome outcome;
    RecoverStationOfAreas(host, files, kDataInStation, outcome);
    // The refusal comes back in the outcome and is not raised. The refused name is the journal's
    // in all three cases, even when another file could not be opened; the reason tells which.
    EXPECT_EQ(outcome.refused_name, journal);
    EXPECT_EQ(outcome.refused_reason, each.reason);
    EXPECT_EQ(station_.ReadFile(journal), each.lines);
    EXPECT_EQ(station_.ReadFile(copy), counter);
    EXPECT_EQ(station_.ReadFile("ERROR.LOG"), "entry\r\n");
    // The batch would have renamed the copy to LASTDATA, so its absence shows that no part of the
    // batch was carried out.
    EXPECT_FALSE(station_.Exists("LASTDATA"));
  }
}

// The start of a run removes every file of the program's own pattern that no
// journal names, in the station directory and the message directories the
// setup file gives; journals and everything else stay.
TEST_F(TextFilesFailureTest, TheStartOfARunRemovesWhatNoJournalNames) {
  station_.MakeDirectory("BBS/SALE");
  // A directory whose name fits the pattern of the hidden files: the clearing must get past it
  // without failing.
  station_.MakeDirectory(".vortane-planted-directory.tmp");
  // In the station directory the pattern is enough, and a copy goes whatever its token. In a
  // message directory a copy with a token of 16 digits goes only if a journal of this station
  // holds that token.
  const std::vector<std::string> left = {
      ".vortane-0123456789abcdef-1.tmp",     ".vortane-4242-1.5-0badf00d-3.tmp",
      ".vortane-commit-4242-1.5-0badf00d-1", ".vortane-append-DATA0.IDX",
      "BBS/SALE/.vortane-1a2b3c4d-7.tmp",    "BBS/SALE/.vortane-fedcba9876543210-2.tmp"};
  // A message directory may be another station's too: a copy whose token no
  // journal of this station holds is a run's of that station.
  const std::vector<std::string> kept = {JournalName("ZELTSALE.MSG"), ".vortanex",
                                         "BBS/SALE/SALE.001", "BBS/.vortane-0123456789abcdef-1.tmp",
                                         "BBS/SALE/.vortane-00000000000000aa-1.tmp"};
  for (const auto& name : left) station_.WriteFile(name, "left");
  for (const auto& name : kept) station_.WriteFile(name, "");
  // Written after the loop, which left this file empty. Its token makes the copy
  // fedcba9876543210-2 in BBS/SALE this station's own, so it is removed, while the copy with
  // 00000000000000aa stays.
  station_.WriteFile(JournalName("ZELTSALE.MSG"), RunLine("fedcba9876543210"));
  RecoveryOutcome outcome;
  // The first directory is found despite its lower case. The second does not exist and the third
  // is no valid name; both are passed over without a failure and, as checked below, without a
  // notice.
  RecoverStationOfAreas(station_.Files(), files_,
                        {{"SALE", "bbs\\sale\\"}, {"NOSU", "NOSUCH\\"}, {"BAD|", "BAD|NAME\\"}},
                        outcome);
  for (const auto& name : left) EXPECT_FALSE(station_.Exists(name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(station_.Exists(name)) << name;
  EXPECT_TRUE(outcome.notices.empty());

  host_.FailEvery(HostCall::kListDirectory, EIO);
  // A directory that cannot be listed is not the same as a missing one: the start stops with the
  // failure instead of skipping the clearing.
  EXPECT_EQ(RaisedCode([&] { RecoverStationOfAreas(host_, files_, {}, outcome); }), kDeviceIoError);
}

// A signal that ends the process leaves what it was writing; the files it
// was to replace stay as they were, and the next run clears its hidden
// copies.
TEST_F(TextFilesFailureTest, AnEndingSignalLeavesItsHiddenCopiesToTheNextRun) {
  station_.WriteFile("LASTDATA", " 4\r\n");
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    const pid_t child = fork();
    if (child == 0) {
      // The child works on the plain host without the wrapper, as the signal itself ends the
      // process and no call has to fail.
      PosixHostFiles host(station_.Directory());
      TextFiles files(host);
      files.OpenText("LASTDATA", 2, OpenMode::kWrite);
      files.WriteLine(2, " 5");
      files.OpenText("ERROR.LOG", 6, OpenMode::kAppend);  // a new file, written beside its name
      files.WriteLine(6, "entry");
      // Both channels are still open here. The signal's default action ends the process inside
      // raise, so _exit is reached only if the signal did not end it, which the status check below
      // would show.
      std::raise(signal_number);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number);
    EXPECT_EQ(station_.ReadFile("LASTDATA"), " 4\r\n");
    // LASTDATA and two hidden files: the copy that was to replace it and the new log, which has no
    // name of its own before it is closed.
    EXPECT_EQ(station_.Names().size(), 3u);
    RecoveryOutcome outcome;
    // Besides being the point of the test, this clears the directory for the next signal, whose
    // count of names would otherwise be too high.
    RecoverStationOfAreas(station_.Files(), files_, {}, outcome);
    EXPECT_EQ(station_.Listing(), "LASTDATA\n");
  }
}

}  // namespace
}  // namespace vortane::testing
