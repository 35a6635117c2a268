#pragma once

#include "state/run_state.h"

namespace vortane {

// The messages of a run are filed in batches: the files a batch writes are
// held, and one flush makes them and the journal's lines for them durable
// before any of them takes its name.
void OpenFilingBatch(RunState& state);
// The journal names files of the message directory as the setup file names
// that directory; a directory that cannot be found is not named.
void NameMessageDirectory(RunState& state);
// Commits the batch once it holds enough messages or bytes.
void CommitWhenFull(RunState& state);
// Commits what is held and ends the batches: what follows is written file by file.
void CloseFilingBatch(RunState& state);
// After a failure: what was closed before it is committed, unless a commit
// itself failed, and holding ends; what was put in place is then made
// durable. Never raises; a commit that fails now drops the batch, which the
// next run files again. A broken journal gets no line more: the next run
// judges the batch it may hold.
void EndBatchAfterFailure(RunState& state) noexcept;

}  // namespace vortane
