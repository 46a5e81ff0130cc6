/*
 * Checks how AboutInfo builds its version line from a map of values, then drives the About window
 * through AboutWindowPresenter. It covers the window's labels, and the legal buttons' brand font
 * and border colour in both light and dark appearance. It also checks that AboutWindowPresenter
 * and LegalWindowPresenter each keep one window, which a second show or click brings back. The
 * appearance override is cleared before the close-and-show checks, and the About window and legal
 * windows are left open at the end.
 */
#include "AboutWindow.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include "Design/BrandStyle.hpp"
#include "LegalWindowPresenter.hpp"
#include "WidgetSupport/WidgetTesting.hpp"

namespace marlowick {
namespace {

// values is the map AboutInfo::from reads; line is the versionLine it must give.
struct VersionCase {
    std::map<std::string, std::string> values;
    const char* line;
};

TEST(AboutInfo, VersionLineShowsTheBuildOnlyWhenItSaysMore) {
    // The build is shown only when present, non-empty and unlike ShortVersion: "27" against "1.4"
    // adds " (27)", while "1.4", "" or no Build leave "Version 1.4"; a missing ShortVersion shows
    // an em dash in its place.
    const VersionCase cases[] = {
        {{{"ShortVersion", "1.4"}, {"Build", "27"}}, "Version 1.4 (27)"},
        {{{"ShortVersion", "1.4"}, {"Build", "1.4"}}, "Version 1.4"},
        {{{"ShortVersion", "1.4"}, {"Build", ""}}, "Version 1.4"},
        {{{"ShortVersion", "1.4"}}, "Version 1.4"},
        {{{"Build", "42"}}, "Version — (42)"},
        {{}, "Version —"},
    };
    for (const VersionCase& c : cases) {
        EXPECT_EQ(AboutInfo::from(c.values).versionLine(), c.line);
    }
    EXPECT_EQ(AboutInfo::from({}).copyright, AboutInfo::defaultCopyright);
    EXPECT_EQ(AboutInfo::ofThisProgram().shortVersion, MARLOWICK_VERSION);
}

TEST(AboutWindow, OneWindowBroughtForwardAgainAndItsLegalButtonsOpenOneWindowEach) {
    AboutWindowPresenter::show();
    QWidget* about = AboutWindowPresenter::window();
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(about->windowTitle(), QStringLiteral("About Marlowick"));
    EXPECT_EQ(about->objectName(), QStringLiteral("about.window"));
    auto* version = testing::findElement<QLabel>(*about, QStringLiteral("about.version"));
    ASSERT_NE(version, nullptr);
    // A build number may follow the version, in brackets.
    EXPECT_TRUE(version->text().startsWith(QStringLiteral("Version " MARLOWICK_VERSION))) << version->text().toStdString();
    auto* copyright = testing::findElement<QLabel>(*about, QStringLiteral("about.copyright"));
    ASSERT_NE(copyright, nullptr);
    EXPECT_EQ(copyright->text(), QString::fromUtf8(AboutInfo::defaultCopyright));
    auto* source = testing::findElement<QLabel>(*about, QStringLiteral("about.ventoySource"));
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(source->text().contains(QStringLiteral(">github.com/ventoy/Ventoy<"))) << source->text().toStdString();
    EXPECT_NE(testing::findElement<QLabel>(*about, QStringLiteral("about.studio")), nullptr);
    testing::saveScreenshot(*about, "about-window");

    // The documents open from buttons in the brand's look, in either appearance.
    for (const char* appearance : {"light", "dark"}) {
        SCOPED_TRACE(appearance);
        testing::useAppearance(appearance);
        QApplication::processEvents();  // the window is made again on the turn after the change
        for (const LegalDocument document : allLegalDocuments) {
            const QString identifier = QStringLiteral("about.") + QString::fromLatin1(rawValue(document).data());
            auto* button = testing::findElement<QPushButton>(*about, identifier);
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->font(), BrandStyle::font(BrandFont::body));
            EXPECT_TRUE(button->styleSheet().contains(BrandStyle::color(BrandColor::border).name()));
        }
        testing::saveScreenshot(*about, std::string("about-window-") + appearance);
    }
    // Passing nullptr drops the forced appearance; the events are run so the window is made again
    // before the checks below use it.
    testing::useAppearance(nullptr);
    QApplication::processEvents();

    about->close();
    EXPECT_FALSE(about->isVisible());
    // Closing only hides: a second show must hand back the same widget, now visible.
    AboutWindowPresenter::show();
    EXPECT_EQ(AboutWindowPresenter::window(), about);
    EXPECT_TRUE(about->isVisible());

    for (const LegalDocument document : allLegalDocuments) {
        const QString identifier = QStringLiteral("about.") + QString::fromLatin1(rawValue(document).data());
        auto* button = testing::findElement<QPushButton>(*about, identifier);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text().toStdString(), title(document));
        button->click();
        QWidget* legal = LegalWindowPresenter::window(document);
        ASSERT_NE(legal, nullptr);
        EXPECT_TRUE(legal->isVisible());
        EXPECT_EQ(legal->objectName(), QStringLiteral("legal.") + QString::fromLatin1(rawValue(document).data()));
        // The window is closed and the button clicked again to show the presenter reuses one
        // window per document.
        legal->close();
        button->click();
        EXPECT_EQ(LegalWindowPresenter::window(document), legal);
        EXPECT_TRUE(legal->isVisible());
        testing::saveScreenshot(*legal, "legal-" + std::string(rawValue(document)));
    }
    // Different documents must get different windows.
    EXPECT_NE(LegalWindowPresenter::window(LegalDocument::license),
              LegalWindowPresenter::window(LegalDocument::thirdPartyNotices));
}

}  // namespace
}  // namespace marlowick
