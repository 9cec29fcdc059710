/*
 * Builds a short operating-system description from os-release text and the uname machine type.
 * Field pulls one unquoted value out of the text. BuildOsDescription takes PRETTY_NAME, else NAME
 * with VERSION_ID, else "Linux", then adds a 64-bit or 32-bit suffix. AppendBounded keeps the
 * result within kOsDescriptionMaxChars bytes. ReadOsDescription supplies the first readable
 * os-release file and the machine's uname.
 */
#include "platform/service/os_description.h"

#include <sys/utsname.h>

#include <array>
#include <fstream>
#include <sstream>

namespace vantric::platform {
namespace {

// The value of NAME= in os-release form, unquoted; empty when absent.
std::string Field(std::string_view text, std::string_view name) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        // A line matches only when it starts with the name followed directly by '=', so "NAME"
        // does not match a "PRETTY_NAME=" line.
        if (line.size() <= name.size() || line.substr(0, name.size()) != name || line[name.size()] != '=') continue;
        std::string_view value = line.substr(name.size() + 1);
        // Only a matching pair of double or single quotes is stripped: "Debian" becomes Debian,
        // while an unbalanced quote stays in the value.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        std::string out;
        for (size_t i = 0; i < value.size(); ++i) {
            // A backslash escapes the next character and is itself dropped, but a trailing
            // backslash is kept; control characters become spaces.
            if (value[i] == '\\' && i + 1 < value.size()) ++i;
            const unsigned char c = static_cast<unsigned char>(value[i]);
            out += c < 0x20 ? ' ' : value[i];
        }
        // The first matching line wins; later lines with the same name are ignored.
        return out;
    }
    return {};
}

bool Is64Bit(std::string_view machine) {
    constexpr std::array<std::string_view, 7> k64 = {"x86_64", "aarch64", "ppc64",      "ppc64le",
                                                     "s390x",  "riscv64", "loongarch64"};
    for (std::string_view m : k64) {
        if (machine == m) return true;
    }
    return false;
}

// Appends as much of `part` as fits the limit, never splitting a UTF-8 sequence.
void AppendBounded(std::string& out, std::string_view part) {
    for (size_t i = 0; i < part.size() && out.size() < kOsDescriptionMaxChars;) {
        const unsigned char lead = static_cast<unsigned char>(part[i]);
        // Sequence length comes from the lead byte: below 0x80 one byte, 0xC0 to 0xDF two, 0xE0 to
        // 0xEF three, 0xF0 and up four; a stray continuation byte counts as one.
        const size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // Appending stops when the whole sequence does not fit or the part ends in the middle of
        // one; with 62 bytes written, a 2-byte character is dropped and nothing after it is added.
        if (out.size() + n > kOsDescriptionMaxChars || i + n > part.size()) return;
        out.append(part.substr(i, n));
        i += n;
    }
}

}  // namespace

std::string BuildOsDescription(std::string_view osRelease, std::string_view machine) {
    std::string name = Field(osRelease, "PRETTY_NAME");
    if (name.empty()) {
        name = Field(osRelease, "NAME");
        const std::string version = Field(osRelease, "VERSION_ID");
        if (!name.empty() && !version.empty()) name += " " + version;
    }
    if (name.empty()) name = "Linux";
    std::string out;
    AppendBounded(out, name);
    // The suffix passes through the same limit, so a 60-byte name leaves room for only ", 6" of ",
    // 64-bit".
    AppendBounded(out, Is64Bit(machine) ? ", 64-bit" : ", 32-bit");
    return out;
}

std::string ReadOsDescription() {
    std::string text;
    // Only the first file that opens is used; if neither opens, the text stays empty and the name
    // falls back to "Linux".
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream file(path);
        if (!file) continue;
        std::ostringstream content;
        content << file.rdbuf();
        text = content.str();
        break;
    }
    utsname u{};
    // u is zero-initialized, so if uname fails the machine is empty and Is64Bit reports false.
    uname(&u);
    return BuildOsDescription(text, u.machine);
}

}  // namespace vantric::platform
