// Refuses a run whose outputs would overwrite its input or one another. Files
// are compared by identity (device and inode), so a hard or symbolic link or
// another spelling of a path counts as the same file. Called by CDumper after
// the input is open and before any output is created; writes nothing.
#pragma once

#include <string>

#include "CommandLine.h"

namespace kovexdump {

// The one-line reason why the run must not start, or an empty string.
// nInputFd is the open input (standard input included).
std::string FindOutputClash(int nInputFd, const Options& rOptions);

}  // namespace kovexdump
