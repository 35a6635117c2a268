#include "state/group_commit.h"

#include <new>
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

// A failed step of the batch names the file it failed at, or the journal.
template <typename Step>
void BatchStep(RunState& state, Step step) {
  try {
    step(state.files.Batch());
  } catch (Failure& failure) {
    state.filing.commit_failed = true;
    // The file whose copy could not be put in place, else the journal.
    failure.NameFileIfNone(state.progress_record_name);
    throw;
  }
}

// The text the batch set aside is in the reject file once it is in place.
void NotePutInPlace(RunState& state) {
  SetAsideTally& placed = state.scan.aside_placed;
  placed.any = placed.any || state.scan.aside_held.any;
  placed.not_kept += state.scan.aside_held.not_kept;
  state.scan.aside_held = {};
}

void CommitFiled(RunState& state) {
  state.filing.held_messages = 0;
  BatchStep(state, [](FileBatch& batch) { batch.Commit(); });
  NotePutInPlace(state);
}

}  // namespace

void OpenFilingBatch(RunState& state) {
  state.files.Batch().Open();
  state.progress.HoldEntries(true);
  state.filing.held_messages = 0;
  state.filing.commit_failed = false;
}

void NameMessageDirectory(RunState& state) {
  std::string directory;
  if (state.files.Names().HostDirectoryOf(state.setup.message_directory, &directory)) {
    state.files.Batch().NameDirectory(directory, state.setup.message_directory);
  }
}

void CommitWhenFull(RunState& state) {
  ++state.filing.held_messages;
  if (state.filing.held_messages >= kBatchMessages ||
      state.files.Batch().MemoryBytes() >= kBatchBytes) {
    CommitFiled(state);
  }
}

void CloseFilingBatch(RunState& state) {
  if (!state.files.Batch().IsOpen()) return;
  CommitFiled(state);
  BatchStep(state, [](FileBatch& batch) { batch.RemovePool(); });
  state.files.Batch().Close();
  state.progress.HoldEntries(false);
}

void EndBatchAfterFailure(RunState& state) noexcept {
  FileBatch& batch = state.files.Batch();
  if (batch.IsOpen()) {
    // The failing step's own files are dropped; what it appended is kept, as
    // a failed run keeps an appended file's text.
    state.files.AbandonAll();
    // The run ends with its first failure: what a later one leaves of the
    // batch, the journal keeps for the next run.
    std::string failed_name;
    try {
      if (batch.GoingForward()) {
        // The renames that failed are tried once more.
        if (!batch.FinishRenames(failed_name)) NotePutInPlace(state);
      } else if (!state.filing.commit_failed && !batch.CopyFailed()) {
        state.filing.held_messages = 0;
        if (!batch.Commit(failed_name)) NotePutInPlace(state);
      }
    } catch (const std::bad_alloc&) {
      // Out of memory in the middle of it: closed below like a failed commit.
    }
    batch.Close();
    state.progress.HoldEntries(false);
  }
  // The journal learns that what was put in place is durable, so that no
  // later run looks at it again.
  try {
    if (!batch.FlushWritten()) static_cast<void>(batch.NoteDurable());
  } catch (const std::bad_alloc&) {
    // The next run finds the batches without their done line and checks them.
  }
}

}  // namespace vortane
