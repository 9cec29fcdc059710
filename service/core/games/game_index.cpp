/*
 * Keeps a game folder's JSON index in step with installs and removals. Each change reads the whole
 * array, edits it in memory and writes it back whole, and one mutex shared by every folder's index
 * makes the read and the write a single step. Remove passes the game's folder name to the caller's
 * callback and rewrites the index only after that callback has succeeded.
 */
#include "service/core/games/game_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>

#include "base/json_util.h"
#include "base/log.h"
#include "platform/file/file_io.h"
#include "service/core/games/game_paths.h"

namespace vantric::service {
namespace {

// Held across each read, edit and write; without it, two Appends running at once could read the
// same array, and the later write would drop the other's game.
std::mutex g_indexLock;

std::string IndexPath(const std::string& folder) { return folder + "/config.json"; }

enum class IndexState { Missing, Parsed, Unparsable };

// The index's array; Unparsable for text that is no JSON array.
IndexState ReadIndex(const std::string& path, Json::Value& array) {
    std::ifstream file(path, std::ios::binary);
    // Any file that cannot be opened, not only an absent one, counts as Missing, and the caller's
    // empty array becomes the index.
    if (!file) return IndexState::Missing;
    std::stringstream text;
    text << file.rdbuf();
    const std::optional<Json::Value> parsed = ParseJson(text.str());
    if (!parsed || !parsed->isArray()) return IndexState::Unparsable;
    array = *parsed;
    return IndexState::Parsed;
}

// Writes the array to a temporary file beside the index, flushes it and renames it over.
bool WriteIndex(const std::string& path, const Json::Value& array) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "\t";
    const std::string text = Json::writeString(builder, array);
    std::string temporary = path + ".XXXXXX";
    // mkstemp fills in the X's in place and creates the file with mode 0600, hence the fchmod; the
    // temporary file sits in the index's own folder, so the rename stays within one file system.
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        VLOG_WARN("games", "the game index cannot be written: %s", std::strerror(errno));
        return false;
    }
    const bool written =
        fchmod(fd, 0644) == 0 && platform::WriteAll(fd, text.data(), text.size()) == 0 && fsync(fd) == 0;
    const int savedErrno = errno;
    close(fd);
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        VLOG_WARN("games", "the game index cannot be written: %s", std::strerror(written ? errno : savedErrno));
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

Json::Value GameConfig::ToJson() const {
    Json::Value v(Json::objectValue);
    v["name"] = name;
    v["display_name"] = displayName;
    v["logo"] = logo;
    v["folder"] = folder;
    v["program"] = program;
    v["installer"] = installer;
    v["roms"] = roms;
    v["cmd"] = cmd;
    return v;
}

bool GameIndex::Append(const std::string& gameFolder, const GameConfig& game) {
    std::lock_guard guard(g_indexLock);
    const std::string path = IndexPath(gameFolder);
    Json::Value array(Json::arrayValue);
    if (ReadIndex(path, array) == IndexState::Unparsable) {
        VLOG_WARN("games", "the game index does not parse; it is kept as config.json.bad");
        array = Json::Value(Json::arrayValue);
        // If the bad file cannot be moved aside, the call fails and the index is untouched;
        // otherwise the new index holds only this game.
        if (std::rename(path.c_str(), (path + ".bad").c_str()) != 0) return false;
    }
    array.append(game.ToJson());
    return WriteIndex(path, array);
}

bool GameIndex::Remove(const std::string& gameFolder, const std::string& name,
                       const std::function<bool(const std::string& folder)>& removeFiles) {
    std::lock_guard guard(g_indexLock);
    const std::string path = IndexPath(gameFolder);
    Json::Value array(Json::arrayValue);
    if (ReadIndex(path, array) != IndexState::Parsed) return false;
    Json::Value kept(Json::arrayValue);
    std::optional<std::string> folder;
    for (const Json::Value& game : array) {
        // find takes the key as a begin and an end pointer; entries that are not objects, or that
        // have no string name, are kept unchanged.
        const Json::Value* member = game.isObject() ? game.find("name", "name" + 4) : nullptr;
        // Only the first match is dropped; a later entry with the same name stays in kept.
        if (!folder && member && member->isString() && member->asString() == name) {
            folder = GetJsonString(game, "folder");
            continue;
        }
        kept.append(game);
    }
    if (!folder) return false;
    if (!IsPlainComponent(*folder)) {
        VLOG_WARN("games", "the index names a game folder that is not a plain name; nothing removed");
        return false;
    }
    // The files go before the index is rewritten: a failing callback leaves the index as it was,
    // while a failing write leaves the entry listed with its files gone.
    return removeFiles(*folder) && WriteIndex(path, kept);
}

}  // namespace vantric::service
