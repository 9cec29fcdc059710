// The game folder's index, "config.json": a JSON array of one object per installed game,
// written with tab indentation. Every change is made under one process-wide lock, written to
// a temporary file, flushed to disk and renamed over the index. An index that does not parse
// as an array is kept aside as "config.json.bad" before a new one is written.
#pragma once

#include <json/json.h>

#include <functional>
#include <optional>
#include <string>

namespace vantric::service {

// What the index records of a game; all strings.
struct GameConfig {
    std::string name;
    std::string displayName;
    std::string logo;
    std::string folder;
    std::string program;
    std::string installer;
    std::string roms;
    std::string cmd;

    Json::Value ToJson() const;
};

class GameIndex {
public:
    // Appends the game to the index of that game folder; false when it cannot be written.
    static bool Append(const std::string& gameFolder, const GameConfig& game);
    // Removes the first game of that name: `removeFiles` gets the game's folder name (checked
    // to be one plain name) and the index is rewritten only when it returned true. False
    // when the index cannot be read, lists no such game, or removing or writing failed.
    static bool Remove(const std::string& gameFolder, const std::string& name,
                       const std::function<bool(const std::string& folder)>& removeFiles);
};

}  // namespace vantric::service
