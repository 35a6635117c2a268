/*
 * Resolves names by asking the files held by the open batch first and the host's directory second.
 * LookUp and FileIdentity follow that order, while HostStatOf and the byte-reading methods go
 * straight to the host. A look-up that ends at a held file is noted in a small ring of answers,
 * which LookUpName and FileExists try before they call LookUp. ReadBytesOf and DigestOfBytes both
 * run through ReadBytesWhile, which does the opening, reading and closing.
 */
#include "textio/name_queries.h"

#include <functional>

#include <fcntl.h>

#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "base/host_failure_codes.h"
#include "store/stream_digest.h"
#include "textio/line_reader.h"
#include "textio/values.h"

namespace vortane {

const HeldFile* NameQueries::HeldFileOf(const std::string& directory,
                                        const std::string& bare_name) const {
  if (held_.Empty()) return nullptr;
  return held_.Find(UpperCase(directory + bare_name));
}

const std::string* NameQueries::RecalledAnswer(std::string_view name) const {
  const std::uint64_t clearings = held_.Clearings();
  const std::uint64_t forgettings = names_.Forgettings();
  for (const HeldAnswer& answer : answers_) {
    // Both counts must equal those noted with the answer, so a change in either makes a slot stale
    // without anyone clearing it. The empty-name test keeps an unused slot, whose counts start at
    // 0, from answering a look-up of "".
    if (answer.clearings == clearings && answer.forgettings == forgettings &&
        !answer.name.empty() && answer.name == name) {
      return &answer.found;
    }
  }
  return nullptr;
}

void NameQueries::RememberAnswer(std::string_view name, const std::string& found) {
  if (!recall_answers_) return;
  HeldAnswer& answer = answers_[next_answer_];
  // The slots are reused in turn: after slot 3, (3 + 1) % 4 gives 0, so a fifth answer overwrites
  // the oldest.
  next_answer_ = (next_answer_ + 1) % answers_.size();
  answer.name = name;
  answer.found = found;
  answer.clearings = held_.Clearings();
  answer.forgettings = names_.Forgettings();
}

void NameQueries::RecallAnswers(bool recall) {
  recall_answers_ = recall;
  names_.KeepPlaces(recall);
  // Emptying the names marks the slots unused, so nothing noted before the switch is answered
  // after it.
  for (HeldAnswer& answer : answers_) answer.name.clear();
}

std::string NameQueries::LookUp(std::string_view name, FoundFile* found) {
  *found = FoundFile{};
  // The names looked up are those a step opens next: their standard forms
  // are kept.
  HostError standard_error;
  const StandardName& standard = names_.StandardFormOf(name, &standard_error);
  const HostNames::NamePlace place = names_.PlaceOf(standard, standard_error);
  // Failures other than a missing place are raised here; a missing one gives the empty answer. The
  // directory pointer is followed only after both checks.
  RaiseUnlessNotThere(place.error);
  if (place.error) return std::string();
  const std::string& directory = *place.directory;
  // A name with a wildcard has no single key to find among the held files, so it goes to the host
  // search.
  if (!standard.has_wildcard && !held_.Empty() &&
      held_.Find(identity_.assign(*place.folded_directory).append(standard.bare_name)) != nullptr) {
    found->held = true;
    RememberAnswer(name, standard.bare_name);
    return standard.bare_name;
  }
  std::vector<FileMatch> matches = names_.MatchingFiles(directory, standard, true);
  if (matches.empty()) return std::string();
  found->size = matches.front().stat.size;
  return std::move(matches.front().visible_name);
}

std::string NameQueries::LookUpName(std::string_view name) {
  if (const std::string* recalled = RecalledAnswer(name)) return *recalled;
  FoundFile found;
  return LookUp(name, &found);
}

bool NameQueries::FileExists(std::string_view name, std::string_view bare_name) {
  FoundFile found;
  return FileExists(name, bare_name, &found);
}

bool NameQueries::FileExists(std::string_view name, std::string_view bare_name, FoundFile* found) {
  // Remembered answers come from held files alone, so held is set without a look-up, and size
  // stays 0 as LookUp leaves it for such a file.
  if (const std::string* recalled = RecalledAnswer(name)) {
    *found = FoundFile{true, 0};
    return *recalled == bare_name;
  }
  return LookUp(name, found) == bare_name;
}

bool NameQueries::FileIdentity(std::string_view name, HostStat* stat) {
  StandardName standard;
  std::string directory;
  if (!names_.FindSearchDirectory(name, &standard, &directory) || standard.has_wildcard) {
    return false;
  }
  // A held file hides a host file of the same name, so its own record is the one given.
  if (const HeldFile* held = HeldFileOf(directory, standard.bare_name)) {
    *stat = held->Stat();
    return true;
  }
  const std::vector<FileMatch> matches = names_.MatchingFiles(directory, standard, true);
  if (matches.empty()) return false;
  *stat = matches.front().stat;
  return true;
}

bool NameQueries::ReadBytesOf(std::string_view name, std::uint64_t offset, std::uint64_t length,
                              const std::function<void(std::string_view)>& take) {
  return ReadBytesWhile(name, offset, length, [&](std::string_view bytes) {
    take(bytes);
    return true;
  });
}

bool NameQueries::ReadBytesWhile(std::string_view name, std::uint64_t offset, std::uint64_t length,
                                 const std::function<bool(std::string_view)>& take) {
  StandardName standard;
  std::string directory;
  if (!names_.FindSearchDirectory(name, &standard, &directory) || standard.has_wildcard) {
    return false;
  }
  const std::vector<FileMatch> matches = names_.MatchingFiles(directory, standard, true);
  // For offset 100 and length 50, a file of 149 bytes is turned down before anything is opened.
  if (matches.empty() || matches.front().stat.size < offset + length) return false;
  // What the host refuses is raised: a file that cannot be read now is not
  // another file.
  const int fd = host_.Open(directory + matches.front().host_name, O_RDONLY | O_NONBLOCK, 0);
  if (const HostError error = ErrorOf(fd)) RaiseFailure(OpenFailureCode(error, OpenMode::kRead));
  ByteBuffer piece(kReadBufferSize);
  long result = host_.Seek(fd, static_cast<long>(offset), SEEK_SET);
  try {
    // With the 65536-byte buffer, a length of 100000 is read as 65536 and then 34464 bytes when
    // reads come back full; a short read leaves more for the next pass. A refused seek leaves
    // result negative, which skips the loop and is raised after the close.
    for (std::uint64_t left = length; result >= 0 && left > 0;) {
      result = host_.Read(fd, piece.data(), std::min<std::uint64_t>(left, piece.size()));
      if (result <= 0) break;
      // Stopping here leaves result above 0, so an early end asked for by take counts as success.
      if (!take(std::string_view(piece.data(), static_cast<std::size_t>(result)))) break;
      left -= static_cast<std::uint64_t>(result);
    }
  } catch (...) {
    // What the bytes are written to may fail; the file read is not left open.
    host_.Close(fd);
    throw;
  }
  host_.Close(fd);
  if (result < 0) RaiseFailure(ReadFailureCode(ErrorOf(result)));
  // Shorter now than when it was found.
  return result != 0 || length == 0;
}

std::optional<std::uint64_t> NameQueries::DigestOfBytes(std::string_view name, std::uint64_t offset,
                                                        std::uint64_t length) {
  StreamDigest digest;
  // Pieces may already be in the digest when the file proves too short, so its value is given only
  // after a complete read.
  if (!ReadBytesOf(name, offset, length, [&](std::string_view bytes) { digest.Add(bytes); })) {
    return std::nullopt;
  }
  return digest.Value();
}

// The bare name goes into the search as it stands, so it must already be in standard form.
std::optional<HostStat> NameQueries::HostStatOf(const std::string& directory,
                                                const std::string& bare_name) {
  StandardName standard;
  standard.bare_name = bare_name;
  const std::vector<FileMatch> now = names_.MatchingFiles(directory, standard, true);
  if (now.empty()) return std::nullopt;
  return now.front().stat;
}

bool NameQueries::HostDirectoryOf(std::string_view directory_name, std::string* directory) {
  StandardName standard;
  // Any name in the directory stands for it.
  try {
    // For "" the name searched is "X"; the standard form that comes back is dropped.
    return names_.FindSearchDirectory(std::string(directory_name) + "X", &standard, directory);
  } catch (const Failure& failure) {
    if (failure.code() == kBadFileName || failure.code() == kDeviceUnavailable) return false;
    throw;
  }
}

}  // namespace vortane
