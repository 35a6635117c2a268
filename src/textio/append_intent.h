#pragma once

#include <string>

#include "platform/host_files.h"
#include "textio/host_failure_codes.h"
#include "textio/text_file.h"

namespace vortane {

// An append that a kill could tear leaves a hidden note beside its file
// while it is written: where the file ended and what the append overwrote,
// and how long the new text is with a check of its bytes. The next append
// opening of the file puts a torn tail back with it.
//
// A write of the appended bytes that stays within one page of the file is
// never torn by a kill, so only larger appends write the note.

// Whether the channel's appended text needs a note before it is written.
[[nodiscard]] bool NeedsAppendNote(const TextFile& file);

// Writes the note of the channel's appended text.
[[nodiscard]] FailureCode WriteAppendNote(HostFiles& host, TextFile& file);

// Removes the channel's note once its text is whole or put back.
[[nodiscard]] FailureCode RemoveAppendNote(HostFiles& host, TextFile& file);

// At an append opening, the file open on the channel's descriptor and its
// host record: a note left by a run that was ended while appending puts a
// torn appended text back, so the file is as it was before that append;
// a whole one stays. The note then goes. Host failures are given back.
[[nodiscard]] FailureCode SettleLeftAppend(HostFiles& host, TextFile& file, const HostStat& stat);

}  // namespace vortane
