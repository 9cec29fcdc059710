// The built Vantric as a real process of a test: the program and its language files copied
// into a folder of the test's own (no checker beside it, so none is ever run), with its home
// and XDG folders there too, and the service of this process's runtime folder as its service.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/program_process.h"

namespace vantric::test {

// Lines of Vantric's log that tests wait for.
inline constexpr char kVantricShown[] = "main window shown";
inline constexpr char kVantricStartedUp[] = "start-up requests done";

class PrivateVantric {
public:
    // `program` and `languageDir`: the built Vantric and the tree's lang/ folder.
    PrivateVantric(const std::string& program, const std::string& languageDir);

    const std::string& folder() const { return root_.path(); }
    // The copy that runs: <folder>/bin/Vantric.
    std::string program() const;
    // Environment it starts with (on top of the test's own): tests add their display and Qt
    // platform here.
    std::map<std::string, std::string>& env() { return env_; }
    // No service runs: the waits for the service checker and the service are cut short.
    void WithoutService();
    // Starts it with `args`, its output in <folder>/<log>.
    std::unique_ptr<ProgramProcess> Start(const std::vector<std::string>& args, const std::string& log) const;

private:
    TempDir root_;
    std::map<std::string, std::string> env_;
};

}  // namespace vantric::test
