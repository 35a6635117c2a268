#include "state/group_commit.h"

#include <string>
#include <utility>

#include "base/failure.h"

namespace vortane {
namespace {

// A batch closes at this many messages or held bytes, whichever comes first:
// the flush is shared by enough messages to cost little each, and a killed
// run has little to file again.
constexpr long kBatchMessages = 64;
constexpr std::size_t kBatchBytes = std::size_t{256} * 1024;

// A record left with a part of the batch's entries can only be finished: the
// note then keeps the batch for the next run.
void WriteHeldEntries(RunState& state) {
  try {
    state.progress.WriteHeld();
  } catch (const Failure&) {
    if (!state.progress.EndsWhole()) state.files.KeepBatchForNextRun();
    throw;
  }
}

void CommitFiled(RunState& state) {
  state.filing.held_messages = 0;
  try {
    state.files.WriteBatch(state.progress_record_path, state.progress.HeldOffset(),
                           state.progress.HeldBytes());
    state.files.MakeBatchDurable();
    state.failure.current_file_name = state.progress_record_name;
    // The note stands for the record's bytes until they are durable too.
    state.files.RemoveFinishedNotes();
    WriteHeldEntries(state);
    state.files.PutBatchInPlace();
  } catch (const Failure&) {
    state.filing.commit_failed = true;
    const std::string& failed = state.files.FailedFileName();
    state.failure.current_file_name = failed.empty() ? state.progress_record_name : failed;
    throw;
  }
}

}  // namespace

void OpenFilingBatch(RunState& state) {
  state.files.OpenBatch();
  state.progress.HoldEntries(true);
  state.filing.held_messages = 0;
  state.filing.commit_failed = false;
}

void CommitWhenFull(RunState& state) {
  ++state.filing.held_messages;
  if (state.filing.held_messages >= kBatchMessages ||
      state.files.BatchMemoryBytes() >= kBatchBytes) {
    CommitFiled(state);
  }
}

void CloseFilingBatch(RunState& state) {
  if (!state.files.BatchOpen()) return;
  CommitFiled(state);
  state.files.CloseBatch();
  state.progress.HoldEntries(false);
}

void SettleBatchAfterFailure(RunState& state) noexcept {
  std::string failed_name = state.failure.current_file_name;
  if (state.files.BatchOpen()) {
    // The failing step's own files are dropped; what it appended is kept, as
    // a failed run keeps an appended file's text.
    state.files.AbandonAll();
    try {
      if (state.files.BatchGoingForward()) {
        // The renames that failed are tried once more; the note keeps
        // what is left for the next run.
        state.files.PutBatchInPlace();
      } else if (!state.filing.commit_failed) {
        CommitFiled(state);
      }
    } catch (...) {
      // Dropped below: the next run files these messages again.
    }
    state.files.CloseBatch();
    state.progress.DropHeld();
    state.progress.HoldEntries(false);
  }
  try {
    // The notes of the batches put in place go once their renames are
    // durable; a failure here leaves them to the next run.
    if (state.files.HasNotesToFinish()) {
      state.files.MakeWrittenDurable();
      state.files.RemoveFinishedNotes();
    }
  } catch (...) {
  }
  state.failure.current_file_name = std::move(failed_name);
}

}  // namespace vortane
