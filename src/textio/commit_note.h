#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_files.h"

namespace vortane {

// A batch of written files about to be put in place: the hidden file of each
// and the name it takes, and the bytes the progress record gets with them. A
// run writes the note before the batch's one flush and the renames after it,
// so a run that ended in between leaves a durable account of what to finish.
struct CommitNote {
  struct Rename {
    std::string from;
    std::string to;
  };
  std::vector<Rename> renames;
  std::string record_path;  // empty: no record bytes
  std::uint64_t record_offset = 0;
  std::string record_bytes;
};

// The prefix of a note's name; the run's token and the batch count follow.
inline constexpr std::string_view kCommitNotePrefix = ".vortane-commit-";

std::string EncodeCommitNote(const CommitNote& note);
// Empty when the bytes are not one whole, checked note.
std::optional<CommitNote> DecodeCommitNote(std::string_view bytes);

// The name of a note of the run of token, batch count.
std::string CommitNoteName(const std::string& token, long count);
// The token and count of a note's name; false for any other name.
bool ParseCommitNoteName(const std::string& host_name, std::string* token, long* count);

// Finishes what a note stands for: the record is given its bytes unless it
// has them already (or has moved on since), and each hidden file that is
// still there takes its name. False when a host call fails.
bool FinishCommit(HostFiles& host, const CommitNote& note);

}  // namespace vortane
