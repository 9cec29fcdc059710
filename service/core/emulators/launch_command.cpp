/*
 * Turns an emulator's command-line template into an argument vector: SplitArguments breaks the
 * template into arguments, then BuildLaunchArguments puts the ROM path or name in place of one
 * placeholder and converts every argument to UTF-8.
 */
#include "service/core/emulators/launch_command.h"

#include "base/utf16.h"

namespace vantric::service {
namespace {

constexpr std::u16string_view kRom = u"$(ROM)";
constexpr std::u16string_view kRomName = u"$(ROM_NAME)";
constexpr size_t kMaxReplacementChars = 512;

std::vector<std::u16string> SplitArguments(std::u16string_view text) {
    std::vector<std::u16string> arguments;
    std::u16string current;
    bool inArgument = false;
    bool quoted = false;
    for (char16_t c : text) {
        if (c == u'"') {
            // A quote toggles quoting and is itself dropped; it also starts an argument, so ""
            // gives an empty argument.
            quoted = !quoted;
            inArgument = true;
        } else if (!quoted && (c == u' ' || c == u'\t')) {
            // Runs of spaces or tabs outside quotes never produce empty arguments.
            if (inArgument) arguments.push_back(std::move(current));
            current.clear();
            inArgument = false;
        } else {
            current.push_back(c);
            inArgument = true;
        }
    }
    // An unclosed quote keeps the rest of the text in the last argument.
    if (inArgument) arguments.push_back(std::move(current));
    return arguments;
}

// Replaces the first placeholder of all the arguments; false when none holds it.
bool ReplaceFirst(std::vector<std::u16string>& arguments, std::u16string_view placeholder,
                  std::u16string_view replacement) {
    for (std::u16string& argument : arguments) {
        const size_t at = argument.find(placeholder);
        if (at == std::u16string::npos) continue;
        // Only the first occurrence, in the first argument that holds it, is replaced; later
        // occurrences stay as literal text.
        argument.replace(at, placeholder.size(), replacement);
        return true;
    }
    return false;
}

}  // namespace

std::optional<std::vector<std::string>> BuildLaunchArguments(std::u16string_view commandLine,
                                                             std::u16string_view romFolder,
                                                             std::u16string_view romName) {
    std::vector<std::u16string> arguments = SplitArguments(commandLine);
    std::u16string romPath(romFolder);
    // An empty folder leaves the path as the bare ROM name.
    if (!romPath.empty() && romPath.back() != u'/') romPath.push_back(u'/');
    romPath += romName;
    bool replaced = false;
    // The template is searched rather than the arguments, and $(ROM) wins when both appear.
    // Example: "-x $(ROM)" with folder "/r" and name "a b.nes" gives {"-x", "/r/a b.nes"}.
    if (commandLine.find(kRom) != std::u16string_view::npos) {
        replaced = romPath.size() <= kMaxReplacementChars && ReplaceFirst(arguments, kRom, romPath);
    } else if (commandLine.find(kRomName) != std::u16string_view::npos) {
        replaced = romName.size() <= kMaxReplacementChars && ReplaceFirst(arguments, kRomName, romName);
    }
    if (!replaced) return std::nullopt;
    std::vector<std::string> out;
    out.reserve(arguments.size());
    for (const std::u16string& argument : arguments) out.push_back(Utf16ToUtf8(argument));
    return out;
}

bool IsPlainRomName(std::u16string_view name) {
    // Keeps the name to one entry, so joining it to the folder cannot leave that folder.
    return !name.empty() && name != u"." && name != u".." && name.find(u'/') == std::u16string_view::npos &&
           name.find(u'\0') == std::u16string_view::npos;
}

}  // namespace vantric::service
