// The prompt and its box on a real X display (Xvfb), saved under the build folder for a look.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QThread>
#include <filesystem>
#include <string>

#include "tests/support/scratch.h"

TEST(Screenshot, PromptAndReminderOnXvfb) {
    if (QProcess::execute(QStringLiteral("sh"), {"-c", "command -v Xvfb >/dev/null"}) != 0) {
        GTEST_SKIP() << "no Xvfb";
    }
    ScratchEnv env;
    int display = 90;
    // An X server keeps a lock file for its display number, so the first number without one is
    // taken: with .X90-lock present, 91 is tried next.
    while (std::filesystem::exists("/tmp/.X" + std::to_string(display) + "-lock")) {
        ++display;
    }
    const QString name = QStringLiteral(":%1").arg(display);
    QProcess server;
    server.start(QStringLiteral("Xvfb"), {name, "-screen", "0", "800x600x24", "-nolisten", "tcp"});
    ASSERT_TRUE(server.waitForStarted());
    std::string socket = "/tmp/.X11-unix/X" + std::to_string(display);
    // A started process may not take connections yet, so its socket is awaited for up to 100 times
    // 50 ms, 5 seconds.
    for (int i = 0; i < 100 && !std::filesystem::exists(socket); ++i) {
        QThread::msleep(50);
    }
    ASSERT_TRUE(std::filesystem::exists(socket));

    const std::string image = std::string(PLUMWICK_BINARY_DIR) + "/windows-screenshot.png";
    // A picture left by an earlier run would otherwise pass the checks below.
    std::filesystem::remove(image);
    QProcess shot;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", name);
    environment.insert("QT_QPA_PLATFORM", "xcb");
    shot.setProcessEnvironment(environment);
    shot.start(QString::fromStdString(std::string(PLUMWICK_BINARY_DIR) + "/tests/ui/ui_screenshot"),
               {QString::fromStdString(image)});
    // Longer than the program's own limit of 20 seconds, so a hang there shows as exit code 3 and
    // not as a timeout here.
    ASSERT_TRUE(shot.waitForFinished(30000));
    server.terminate();
    server.waitForFinished();
    EXPECT_EQ(shot.exitCode(), 0) << shot.readAllStandardError().toStdString();

    QImage picture(QString::fromStdString(image));
    ASSERT_FALSE(picture.isNull());
    // The size given to the server's screen, since the whole of it is grabbed.
    EXPECT_EQ(picture.size(), QSize(800, 600));
}
