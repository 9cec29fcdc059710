// Where the log helper writes when it does not use syslog: stderr unless set here.
#pragma once

#include <cstdio>

namespace vantric {

// Writes log lines to `stream` instead of stderr (a console tool whose caller reads its
// standard output).
void UseLogStream(std::FILE* stream);

}  // namespace vantric
