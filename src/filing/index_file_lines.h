#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "state/run_state.h"

namespace vortane {

// What a read of an index file gives, kept in the index line slots and
// RunState's known index file from one step to the next and brought up to
// date with each line the step writes: a file is read once, while what the
// step wrote is what the file holds.

// An index file holds at most this many lines; a full file is rewritten in
// place instead of growing.
inline constexpr int kIndexFileLines = 100;

// Whether a line reads back as written: it holds no byte that ends a line
// or the data, and no NUL, which reading drops.
bool ReadsBackAsWritten(std::string_view line);

// What is known of the file of that name, as the look-up found it, or
// nullptr when it is to be read.
const KnownIndexFile* RecalledIndexFile(RunState& state, const std::string& full_name,
                                        const FoundFile& found);
// Reads up to a hundred lines into slots 1.. and keeps what the read gives.
// Lines that do not end within what 101 lines of the longest text take are
// longer than any text: 5.
const KnownIndexFile& ReadIndexFile(RunState& state, const std::string& full_name,
                                    const FoundFile& found);

// What the step wrote: the file made anew with the line, or with the
// hundred lines of the slots (plain when each reads back as written), or the
// line appended at the offset over old bytes, of which those it did not
// overwrite follow it.
void LearnCreated(RunState& state, const std::string& full_name, const std::string& index_line);
void LearnRewritten(RunState& state, const std::string& full_name, std::string_view text,
                    bool plain);
void LearnAppended(RunState& state, const std::string& full_name, const std::string& index_line,
                   std::uint64_t offset, std::size_t old_size, std::string_view rest);

}  // namespace vortane
