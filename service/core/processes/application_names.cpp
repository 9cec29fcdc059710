#include "service/core/processes/application_names.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace vantric::service {
namespace {

// Entries are small; anything larger is not one.
constexpr std::uintmax_t kMaxEntryBytes = 256 * 1024;

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

struct Entry {
    std::string name;
    std::string exec;
    bool hidden = false;
};

Entry ReadEntry(std::istream& in) {
    Entry entry;
    bool inGroup = false;
    for (std::string line; std::getline(in, line);) {
        const std::string_view l = Trim(line);
        if (l.empty() || l.front() == '#') continue;
        if (l.front() == '[') {
            inGroup = l == "[Desktop Entry]";
            continue;
        }
        const size_t equals = l.find('=');
        if (!inGroup || equals == std::string_view::npos) continue;
        const std::string_view key = Trim(l.substr(0, equals));
        const std::string_view value = Trim(l.substr(equals + 1));
        if (key == "Name") entry.name = value;
        else if (key == "Exec") entry.exec = value;
        else if (key == "Hidden") entry.hidden = value == "true";
    }
    return entry;
}

}  // namespace

std::string ApplicationNames::ProgramOf(std::string_view exec) {
    std::istringstream words{std::string(exec)};
    std::string word;
    bool afterEnv = false;
    while (words >> word) {
        if (word.size() >= 2 && (word.front() == '"' || word.front() == '\'') && word.back() == word.front())
            word = word.substr(1, word.size() - 2);
        const std::string base = std::filesystem::path(word).filename().string();
        if (!afterEnv && base == "env") {
            afterEnv = true;
            continue;
        }
        if (afterEnv && (word.find('=') != std::string::npos || word.front() == '-')) continue;
        return base;
    }
    return {};
}

ApplicationNames ApplicationNames::Load(const std::vector<std::string>& folders) {
    ApplicationNames names;
    for (const std::string& folder : folders) {
        std::error_code error;
        std::vector<std::filesystem::path> files;
        for (const auto& file : std::filesystem::directory_iterator(folder, error)) {
            std::error_code fileError;
            if (file.path().extension() == ".desktop" && file.is_regular_file(fileError) &&
                file.file_size(fileError) <= kMaxEntryBytes && !fileError)
                files.push_back(file.path());
        }
        std::sort(files.begin(), files.end());  // the same choice on every load
        for (const std::filesystem::path& file : files) {
            std::ifstream in(file);
            const Entry entry = ReadEntry(in);
            const std::string program = ProgramOf(entry.exec);
            if (entry.hidden || entry.name.empty() || program.empty()) continue;
            names.names_.emplace(program, entry.name);  // the first folder's entry stays
        }
    }
    return names;
}

std::optional<std::string> ApplicationNames::NameOf(std::string_view executable) const {
    const auto found = names_.find(executable);
    if (found == names_.end()) return std::nullopt;
    return found->second;
}

}  // namespace vantric::service
