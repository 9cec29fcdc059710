// The projector's folders when it runs as the desktop user of an installed service, whose
// settings store that user may not read: the service gives the user folders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/runtime_config.h"
#include "base/utf16.h"
#include "common/pipe/pipe_message.h"
#include "common/pipe/pipe_names.h"
#include "common/protocol/service_op.h"
#include "common/settings/settings_record.h"
#include "projector/projector_folders.h"
#include "tests/support/child_process.h"
#include "tests/support/pipe/fake_programs.h"

namespace vantric::test {
namespace {

constexpr uid_t kDesktopUser = 65534;
constexpr char16_t kPictures[] = u"/srv/shared pictures";

// As the desktop user: the picture folder the projector takes, compared with arg 0.
VANTRIC_CHILD_ROLE(projector_folders_as_user) {
    if (setgid(kDesktopUser) != 0 || setuid(kDesktopUser) != 0) return 3;
    SetMaxPipeMessageSize(kProgramMaxPipeMessageSize);
    const projector::ProjectorFolders folders = projector::ReadProjectorFolders();
    if (folders.pictureSave == args.at(0)) return 0;
    std::fprintf(stderr, "picture folder: %s\n", folders.pictureSave.c_str());
    return 1;
}

TEST(ProjectorFoldersTest, TheDesktopUserOfAnInstalledServiceGetsTheFoldersFromTheService) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user beside a root service";
    // The service's store, which only the service may read.
    TempDir data;
    ASSERT_EQ(chmod(data.path().c_str(), 0700), 0);
    std::ofstream(data.path() + "/registry.db") << "x";
    ASSERT_EQ(chmod((data.path() + "/registry.db").c_str(), 0600), 0);

    // The service answers GetUserFolders with the user's chosen picture folder.
    FakeService service(kMediaCenterPipe, Unscripted::NoReply);
    ASSERT_TRUE(service.started());
    service.AllowPeerUid(kDesktopUser);
    UserFolders folders{};
    std::memcpy(folders.specialFolderPictures, kPictures, sizeof kPictures);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&folders);
    service.Answer(ServiceOp::GetUserFolders, std::vector<uint8_t>(bytes, bytes + sizeof folders));

    ChildProcess child("projector_folders_as_user", {Utf16ToUtf8(kPictures) + "/"},
                       {{"QUOREL_RUNTIME_DIR", RuntimeConfig::Get().runtimeDir},
                        {"QUOREL_DATA_DIR", data.path()},
                        {"HOME", "/nonexistent"}});
    EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
}  // namespace vantric::test
