// The autostart entry and the user folders in a private home.
#include "app/shell/autostart.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "app/shell/desktop_entry.h"
#include "app/shell/user_folders.h"
#include "base/utf16.h"
#include "tests/support/child_process.h"

namespace vantric::test {
namespace {

namespace fs = std::filesystem;

// HOME points at a temporary folder, and the XDG home overrides are cleared. Paths then fall back
// to HOME/.config and HOME/.local/share.
class PrivateHome : public ::testing::Test {
protected:
    PrivateHome() {
        setenv("HOME", home.path().c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_DATA_HOME");
    }
    // Creates the parent folders first, so a write into nested config paths does not fail
    // silently.
    void Write(const std::string& relative, const std::string& text) {
        fs::create_directories(fs::path(home.path() + "/" + relative).parent_path());
        std::ofstream(home.path() + "/" + relative) << text;
    }
    TempDir home;
};

// Enabling twice leaves a single entry. The Exec line is the folder plus "/Vantric", then
// "silent", and the folder's space must survive SplitExec. Disabling is also repeatable and
// returns true when no entry is left.
TEST_F(PrivateHome, AutostartEntryStartsTheProgramSilently) {
    const std::string folder = home.path() + "/my apps";
    EXPECT_TRUE(app::SetAutostartEntry(true, folder));
    EXPECT_TRUE(app::SetAutostartEntry(true, folder));
    const std::string entry = home.path() + "/.config/autostart/Vantric.desktop";
    ASSERT_TRUE(fs::exists(entry));
    // Exactly one file in the autostart folder shows the second enable replaced the entry rather
    // than adding one.
    EXPECT_EQ(std::distance(fs::directory_iterator(home.path() + "/.config/autostart"), fs::directory_iterator()), 1);
    const auto keys = app::ReadDesktopEntry(entry);
    ASSERT_TRUE(keys);
    EXPECT_EQ(app::SplitExec(keys->at("Exec")), std::vector<std::string>({folder + "/Vantric", "silent"}));
    // The entry is found again by its target program path, not by its file name.
    EXPECT_EQ(app::FindAutostartEntry(folder + "/Vantric"), entry);

    EXPECT_TRUE(app::SetAutostartEntry(false, folder));
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_TRUE(app::SetAutostartEntry(false, folder));
}

// Entries are matched by the program in Exec, not by file name. Of the two entries naming
// /opt/v/Vantric, only a-mine, which sorts first, is removed, and the unrelated entry stays.
TEST_F(PrivateHome, DisableRemovesTheFirstEntryOfTheTargetWhateverItsName) {
    Write(".config/autostart/a-mine.desktop", "[Desktop Entry]\nType=Application\nExec=/opt/v/Vantric silent\n");
    Write(".config/autostart/b-mine.desktop", "[Desktop Entry]\nType=Application\nExec=/opt/v/Vantric\n");
    Write(".config/autostart/other.desktop", "[Desktop Entry]\nType=Application\nExec=/usr/bin/other\n");
    EXPECT_TRUE(app::SetAutostartEntry(false, "/opt/v"));
    EXPECT_FALSE(fs::exists(home.path() + "/.config/autostart/a-mine.desktop"));
    EXPECT_TRUE(fs::exists(home.path() + "/.config/autostart/b-mine.desktop"));
    EXPECT_TRUE(fs::exists(home.path() + "/.config/autostart/other.desktop"));
}

// $HOME is expanded and absolute quoted paths are kept. The unquoted relative VIDEOS value is
// ignored in favour of the default folder, as is the missing DOWNLOAD key.
TEST_F(PrivateHome, UserFoldersFollowUserDirs) {
    Write(".config/user-dirs.dirs", "# written by xdg-user-dirs-update\n"
                                    "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                                    "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n"
                                    "XDG_MUSIC_DIR=\"/srv/music dir\"\n"
                                    "XDG_VIDEOS_DIR=relative\n");
    EXPECT_EQ(app::XdgUserFolder("DESKTOP"), home.path() + "/Schreibtisch");
    EXPECT_EQ(app::XdgUserFolder("MUSIC"), "/srv/music dir");
    EXPECT_EQ(app::XdgUserFolder("VIDEOS"), home.path() + "/Videos");
    EXPECT_EQ(app::XdgUserFolder("DOWNLOAD"), home.path() + "/Downloads");

    // The music field is preset, so the test can check whether FillUserFolders overwrites it.
    UserFolders folders{};
    CopyToField(folders.specialFolderMusic, u"/kept");
    app::FillUserFolders(folders);
    EXPECT_EQ(Utf16ToUtf8(FieldText(folders.szPicSavePath)), home.path() + "/Bilder");
    EXPECT_EQ(Utf16ToUtf8(FieldText(folders.specialFolderPictures)), home.path() + "/Bilder");
    EXPECT_EQ(Utf16ToUtf8(FieldText(folders.specialFolderDesktop)), home.path() + "/Schreibtisch");
    // With XDG_DATA_HOME unset, the app data folder sits under HOME/.local/share.
    EXPECT_EQ(Utf16ToUtf8(FieldText(folders.specialFolderAppData)), home.path() + "/.local/share/Quorel/Vantric");
    EXPECT_EQ(Utf16ToUtf8(FieldText(folders.specialFolderDownloads)), home.path() + "/Downloads");
    // The pictures folder is created on disk, not only named.
    EXPECT_TRUE(fs::is_directory(home.path() + "/Bilder"));
    // The music check runs only when that absolute folder is absent on the machine, and then the
    // preset value is kept.
    if (!fs::exists("/srv/music dir")) {
        EXPECT_EQ(FieldText(folders.specialFolderMusic), u"/kept");
    }
}

// %U field codes are dropped and %% becomes %. Double quotes group words, and backslash-escaped
// quotes stay inside them. An unterminated quote yields no arguments at all.
TEST(DesktopEntry, ExecSplitsLikeTheLauncher) {
    const struct {
        const char* exec;
        std::vector<std::string> args;
    } cases[] = {
        {"gnome-calculator", {"gnome-calculator"}},
        {"vlc --started-from-file %U", {"vlc", "--started-from-file"}},
        {"\"/opt/my app/run\" --x 100%%", {"/opt/my app/run", "--x", "100%"}},
        {"\"/a \\\"q\\\" b\" c", {"/a \"q\" b", "c"}},
        {"\"unterminated", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(app::SplitExec(c.exec), c.args) << c.exec;
    // Quoting then splitting must give back the argument unchanged for spaces, quotes, $,
    // backticks, backslashes and percent signs.
    for (const std::string arg : {"/plain", "/with space/x", "a\"b$c`d\\e", "100%"})
        EXPECT_EQ(app::SplitExec(app::QuoteExecArgument(arg)), std::vector<std::string>({arg})) << arg;
}

// The system data and config folders are pointed inside the temporary home, so only the written
// desktop files are seen.
TEST_F(PrivateHome, DefaultApplicationOfACategory) {
    setenv("XDG_DATA_DIRS", (home.path() + "/system").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (home.path() + "/etc").c_str(), 1);
    Write("system/applications/zcalc.desktop",
          "[Desktop Entry]\nType=Application\nExec=zcalc\nCategories=Utility;Calculator;\n");
    Write("system/applications/acalc.desktop",
          "[Desktop Entry]\nType=Application\nExec=acalc\nCategories=Calculator;\n");
    Write("system/applications/hidden.desktop",
          "[Desktop Entry]\nType=Application\nExec=h\nCategories=Calculator;\nNoDisplay=true\n");
    Write("system/applications/player.desktop",
          "[Desktop Entry]\nType=Application\nExec=p %U\nCategories=AudioVideo;Player;\n");
    Write("system/applications/chosen.desktop",
          "[Desktop Entry]\nType=Application\nExec=c %U\nCategories=AudioVideo;\n");
    Write(".config/mimeapps.list", "[Default Applications]\naudio/mpeg=missing.desktop;chosen.desktop;\n");
    // acalc and zcalc both list Calculator, and the result is acalc. hidden.desktop has
    // NoDisplay=true and is not chosen.
    EXPECT_EQ(app::DefaultApplicationFor("Calculator"), home.path() + "/system/applications/acalc.desktop");
    // The result is chosen.desktop, listed in mimeapps.list after a missing entry, and not
    // player.desktop, which carries the Player category.
    EXPECT_EQ(app::DefaultApplicationFor("Player"), home.path() + "/system/applications/chosen.desktop");
    EXPECT_EQ(app::DefaultApplicationFor("Spreadsheet"), std::nullopt);
}

}  // namespace
}  // namespace vantric::test
