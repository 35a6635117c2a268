#pragma once

#include <cstddef>

#include "base/host_failure_codes.h"
#include "platform/host_files.h"
#include "store/file_batch.h"
#include "store/held_files.h"
#include "textio/text_file.h"

namespace vortane {

// The openings of a channel in the open batch, and its close.

// A read of a held file takes its bytes, or reads its hidden copy; false
// when it is to be read from the host (at the copy's path, when there is
// one).
bool ReadHeld(const FileBatch& batch, TextFile& file, const HeldFile& held);
// A replacement gets its hidden file only when its bytes outgrow the buffer,
// or at the commit.
void OpenHeldWrite(HostFiles& host, const FileBatch& batch, TextFile& file, bool exists,
                   const HostStat& stat);
// An append is made on a copy of the whole file, which the batch puts in
// place like a replacement.
void OpenHeldAppend(HostFiles& host, FileBatch& batch, TextFile& file, bool exists,
                    const HostStat& stat, const HeldFile* held);
// Before bytes are added to a held replacement: as large as its buffer, it
// gets its hidden copy.
[[nodiscard]] FailureCode MakeRoom(FileBatch& batch, TextFile& file, std::size_t adding);
// A held file's channel closes: its content goes to the batch, the bytes in
// memory or the hidden copy they outgrew the buffer into.
[[nodiscard]] FailureCode HoldClosed(HostFiles& host, FileBatch& batch, TextFile& file);
// A channel dropped while it appended to held bytes the batch lent it: they
// go back as they were before its text.
void GiveBackLentBytes(FileBatch& batch, TextFile& file);
// A channel dropped while it appended to a held copy it took up again: the
// copy stays the batch's, which can then only be dropped.
void KeepTakenUpCopy(FileBatch& batch, TextFile& file);

}  // namespace vortane
