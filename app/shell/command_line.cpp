/*
 * Sets the two flags from whole-word matches over every argument, argv[0] included. Null entries
 * count as empty, and "qa" stops the scan.
 */
#include "app/shell/command_line.h"

#include <string_view>

namespace vantric::app {

CommandLine ParseCommandLine(int argc, const char* const* argv) {
    CommandLine line;
    for (int i = 0; i < argc; ++i) {
        const std::string_view word = argv[i] ? argv[i] : "";
        if (word == "silent") line.silent = true;
        if (word == "qa") {
            line.quitAll = true;
            break;
        }
    }
    return line;
}

}  // namespace vantric::app
