// GoogleTest main of the Qt widget tests: one QApplication for the whole test process on the
// offscreen platform (unless the environment names another), themed as the app is, with the
// English UI's font (DejaVu Sans) so that drawings do not depend on the machine's locale.
// An argument "--scale=F" sets QT_SCALE_FACTOR, so ctest can run a binary at 100 % and 150 %.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstring>

#include "app/desktop/ui/theme.h"
#include "app/shell/language_file.h"
#include "tests/support/child_process.h"
#include "tests/support/private_runtime_dir.h"
#include "tests/support/test_process_guard.h"

int main(int argc, char** argv) {
    if (int rc = vantric::test::RunChildRoleFromArgs(argc, argv); rc >= 0) return rc;
    vantric::test::UsePrivateRuntimeDir();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    constexpr char kScale[] = "--scale=";
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kScale, sizeof kScale - 1) == 0) {
            qputenv("QT_SCALE_FACTOR", argv[i] + sizeof kScale - 1);
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    QApplication application(argc, argv);
    vantric::desktop::ui::ApplyTheme(application, vantric::app::kLanguageEnglishUs);
    testing::InitGoogleTest(&argc, argv);
    vantric::test::GuardTestProcess();
    return RUN_ALL_TESTS();
}
