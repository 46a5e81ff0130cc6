// The widget tests' entry: one QApplication for every test, on the offscreen platform, or
// on the X server that on-xvfb.sh started for the run (MARLOWICK_TEST_ON_X), where windows
// are laid out as a desktop lays them out.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Support/TestSupport.hpp"
#include "UI/ApplicationLook.hpp"

int main(int argc, char* argv[]) {
    // Settings the windows write go to a folder of this run, never the user's own.
    const QTemporaryDir settings;
    setenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit().constData(), 1);
    // Offscreen, no display is needed or used, whatever the caller's environment says. The
    // one screen is a laptop's, 1366×768 in logical pixels at whatever scale the run asks for
    // (QT_SCALE_FACTOR), so that windows meet the room they have on such a screen; on X,
    // on-xvfb.sh gives the server the same screen.
    const bool onX = std::getenv("MARLOWICK_TEST_ON_X") != nullptr && std::getenv("DISPLAY") != nullptr;
    const char* factor = std::getenv("QT_SCALE_FACTOR");
    const double scale = std::max(1.0, factor != nullptr ? std::atof(factor) : 1.0);
    const QString screens = settings.filePath(QStringLiteral("screens.json"));
    QFile config(screens);
    if (config.open(QIODevice::WriteOnly)) {
        config.write(QStringLiteral(R"({"screens":[{"name":"laptop","x":0,"y":0,"width":%1,"height":%2,)"
                                    R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})")
                         .arg(std::lround(1366 * scale))
                         .arg(std::lround(768 * scale))
                         .toUtf8());
        config.close();
    }
    if (!onX) setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens).toLocal8Bit().constData(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    // The look the program sets on itself: style, brand palette, wheel guard.
    marlowick::ui::useApplicationLook(application);
    // 77 when nothing failed but a test was skipped: ctest shows the entry as skipped.
    const int status = marlowick::test::runAllTestsSayingSkips();
    // Windows the tests left open, and widgets waiting to be deleted later, go before the
    // application does, as they would in a program whose event loop ran on.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QList<QPointer<QWidget>> windows;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->parentWidget() == nullptr) windows.append(window);
    }
    for (const QPointer<QWidget>& window : windows) delete window.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return status;
}
