#pragma once

namespace vortane {

// Opens /dev/null on each of standard input, output and error that the
// caller left closed, so that no file of the station is opened under one of
// their numbers and then written by a console message.
void OpenClosedStandardStreams();

}  // namespace vortane
