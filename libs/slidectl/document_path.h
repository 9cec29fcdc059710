// Which file a presentation window shows. Its title gives only the file name, so the path is
// taken from the files the window's own process holds open.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace slidectl {

// The one regular file open in process `pid` whose name the title starts with, followed by
// " - " or nothing ("deck.odp - LibreOffice Impress"). None when the process belongs to
// another user, holds no such file, or holds more than one that could be meant.
std::optional<std::string> OpenDocumentPath(pid_t pid, const std::string& title);

}  // namespace slidectl
