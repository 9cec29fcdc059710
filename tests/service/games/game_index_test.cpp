// The game folder's index: appends and removals, damaged indexes, and writers at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/json_util.h"
#include "service/core/games/game_index.h"
#include "tests/support/child_process.h"

namespace vantric::service {
namespace {

namespace fs = std::filesystem;

std::string Read(const std::string& path) {
    std::stringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

// Fields are positional. The tests read the sixth back as "installer": Game("two") gives two.7z.
GameConfig Game(const std::string& name) { return {name, "Game " + name, "logo", name, "run", name + ".7z", "", ""}; }

class GameIndexTest : public ::testing::Test {
protected:
    std::string Index() const { return dir_.path() + "/config.json"; }
    // Text that does not parse gives a null Value, whose size() is 0, so a damaged write fails the
    // size checks instead of throwing.
    Json::Value Parsed() const { return ParseJson(Read(Index())).value_or(Json::Value()); }
    vantric::test::TempDir dir_;
};

TEST_F(GameIndexTest, AppendWritesAStyledArrayWithTabs) {
    ASSERT_TRUE(GameIndex::Append(dir_.path(), Game("one")));
    ASSERT_TRUE(GameIndex::Append(dir_.path(), Game("two")));
    const Json::Value index = Parsed();
    ASSERT_TRUE(index.isArray());
    ASSERT_EQ(index.size(), 2u);
    EXPECT_EQ(index[0], Game("one").ToJson());
    EXPECT_EQ(index[1]["installer"].asString(), "two.7z");
    // Tab indentation: the first element opens on a line with one tab, and its first key, cmd,
    // sits on the next line with two.
    EXPECT_NE(Read(Index()).find("\n\t{\n\t\t\"cmd\""), std::string::npos) << Read(Index());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1)
        << "no temporary file is left";
}

TEST_F(GameIndexTest, AnIndexThatIsNoArrayIsKeptAsideAndReplaced) {
    // An object, a cut array and a bare number. Each must reappear byte for byte in
    // config.json.bad, and the new index holds only the appended game. Every pass overwrites both
    // files.
    for (const char* damaged : {"{\"name\":\"x\"}", "[1, 2", "7"}) {
        SCOPED_TRACE(damaged);
        std::ofstream(Index()) << damaged;
        ASSERT_TRUE(GameIndex::Append(dir_.path(), Game("new")));
        EXPECT_EQ(Read(Index() + ".bad"), damaged);
        ASSERT_EQ(Parsed().size(), 1u);
        EXPECT_EQ(Parsed()[0]["name"].asString(), "new");
    }
}

TEST_F(GameIndexTest, RemovalKeepsOtherElementsAsTheyAre) {
    // Only object elements whose name is the string a match. The number, the object with a numeric
    // name and the string stay as they are. Of the two matches only the first, with folder fa, is
    // removed.
    std::ofstream(Index()) << R"([5, {"name": 3}, {"name":"a","folder":"fa"}, "text", {"name":"a","folder":"fb"}])";
    std::vector<std::string> removed;
    ASSERT_TRUE(GameIndex::Remove(dir_.path(), "a", [&](const std::string& folder) {
        removed.push_back(folder);
        return true;
    }));
    EXPECT_EQ(removed, std::vector<std::string>{"fa"});
    EXPECT_EQ(Parsed(), ParseJson(R"([5, {"name": 3}, "text", {"name":"a","folder":"fb"}])"));
    EXPECT_FALSE(GameIndex::Remove(dir_.path(), "missing", [](const std::string&) { return true; }));
    // The files could not be removed: the index stays.
    const std::string before = Read(Index());
    // A callback returning false means the folder could not be deleted. The index must then stay
    // byte-identical.
    EXPECT_FALSE(GameIndex::Remove(dir_.path(), "a", [](const std::string&) { return false; }));
    EXPECT_EQ(Read(Index()), before);
}

TEST_F(GameIndexTest, AFolderNameThatIsNoPlainNameRemovesNothing) {
    // The C++ text "..\\\\x" is ..\\x, which the JSON reads as ..\x. None of these folders may
    // reach the callback.
    for (const char* folder : {"", ".", "..", "a/b", "..\\\\x", "../.."}) {
        SCOPED_TRACE(folder);
        std::ofstream(Index()) << R"([{"name":"g","folder":")" << folder << R"("}])";
        bool called = false;
        EXPECT_FALSE(GameIndex::Remove(dir_.path(), "g", [&](const std::string&) { return called = true; }));
        EXPECT_FALSE(called);
    }
    // A folder that is not a string removes nothing either.
    std::ofstream(Index()) << R"([{"name":"g","folder":5}])";
    EXPECT_FALSE(GameIndex::Remove(dir_.path(), "g", [](const std::string&) { return true; }));
}

TEST_F(GameIndexTest, InstallsFinishingAtOnceAllEndUpInTheIndex) {
    std::vector<std::thread> writers;
    // Sixteen threads append at once, and all sixteen entries must end up present, so no append
    // may overwrite another's.
    for (int i = 0; i < 16; ++i)
        writers.emplace_back([this, i] { EXPECT_TRUE(GameIndex::Append(dir_.path(), Game(std::to_string(i)))); });
    for (std::thread& t : writers) t.join();
    EXPECT_EQ(Parsed().size(), 16u);
}

}  // namespace
}  // namespace vantric::service
