#pragma once

#include <string>
#include <vector>

#include "platform/host_files.h"

namespace vortane {

// Clears what ended runs left among the entries of a host directory: their
// hidden files, when no live run holds them, are removed; a note of an
// append an ended run was writing puts the torn text back, or keeps it when
// it is whole. The files of the run with the given token are its own. Best
// effort: a host failure leaves the file for the next run, and nothing is
// raised. Whether every note there was settled.
bool ClearLeftFiles(HostFiles& host, const std::string& directory,
                    const std::vector<std::string>& entries, const std::string& own_token);

}  // namespace vortane
