/*
 * Checks the dialog shown over a main window: it is window-modal to that window, and Escape
 * rejects it. A return-safe sheet ignores Return and Enter, even for a button added after it
 * opened, while a mouse click still accepts it. An ordinary sheet still accepts on Return. A body
 * taller than the window scrolls on a bar styled like the page's, and the bar takes new colours
 * when the appearance changes.
 */
#include "UI/Sheet.hpp"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "Design/BrandStyle.hpp"
#include "WidgetSupport/WidgetTesting.hpp"

namespace marlowick::ui {
namespace {

// Builds a sheet over a shown window with an accept button and a reject button. The window is the
// sheet's parent, so the window deletes the sheet when the fixture goes.
struct SheetOverWindow {
    QMainWindow window;
    Sheet* sheet;
    QPushButton* erase;
    QPushButton* cancel;

    explicit SheetOverWindow(bool returnSafe) {
        window.resize(600, 400);
        window.show();
        sheet = new Sheet(window, QStringLiteral("home.confirm.sheet"));
        auto* buttons = new QDialogButtonBox(sheet);
        erase = buttons->addButton(QStringLiteral("Erase"), QDialogButtonBox::AcceptRole);
        cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
        QObject::connect(buttons, &QDialogButtonBox::accepted, sheet, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, sheet, &QDialog::reject);
        (new QVBoxLayout(sheet))->addWidget(buttons);
        // Set before the sheet opens, so the two buttons already exist when the rule takes effect.
        if (returnSafe) sheet->makeReturnSafe();
        sheet->open();
        QApplication::processEvents();
        // Focusing the accept button is what would make Return press it in an ordinary dialog.
        erase->setFocus();
    }
};

TEST(Sheet, IsWindowModalOverItsWindowAndEscapeCancels) {
    SheetOverWindow fixture(false);
    EXPECT_EQ(fixture.sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(fixture.sheet->parentWidget(), &fixture.window);
    QSignalSpy rejected(fixture.sheet, &QDialog::rejected);
    QTest::keyClick(fixture.sheet, Qt::Key_Escape);
    EXPECT_EQ(rejected.count(), 1);
    EXPECT_FALSE(fixture.sheet->isVisible());
}

TEST(Sheet, ReturnNeverConfirmsAReturnSafeSheetEvenWithTheEraseButtonFocused) {
    SheetOverWindow fixture(true);
    QSignalSpy accepted(fixture.sheet, &QDialog::accepted);
    for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        // Each key goes both to the focused button and to the sheet itself, so both routes are
        // covered.
        QTest::keyClick(fixture.erase, key);
        QTest::keyClick(fixture.sheet, key);
    }
    EXPECT_EQ(accepted.count(), 0);
    EXPECT_TRUE(fixture.sheet->isVisible());
    // A dialog picks its Return target from default and autoDefault buttons, so neither may be
    // set.
    EXPECT_FALSE(fixture.erase->isDefault());
    EXPECT_FALSE(fixture.erase->autoDefault());
    // A button that arrives while the sheet is up is held to the same rule.
    auto* later = new QPushButton(QStringLiteral("Erase now"));
    QObject::connect(later, &QPushButton::clicked, fixture.sheet, &QDialog::accept);
    fixture.sheet->layout()->addWidget(later);
    // Lets the sheet see its new child before it takes the focus.
    QApplication::processEvents();
    later->setFocus();
    QTest::keyClick(later, Qt::Key_Return);
    EXPECT_EQ(accepted.count(), 0);
    // A click still confirms.
    QTest::mouseClick(fixture.erase, Qt::LeftButton);
    EXPECT_EQ(accepted.count(), 1);
}

TEST(Sheet, AnOrdinarySheetStillConfirmsWithReturn) {
    SheetOverWindow fixture(false);
    QSignalSpy accepted(fixture.sheet, &QDialog::accepted);
    QTest::keyClick(fixture.erase, Qt::Key_Return);
    EXPECT_EQ(accepted.count(), 1);
}

// A body taller than the window scrolls on the application's own bar, as the page does (thin,
// no arrow buttons), in the colours of the appearance of the moment, also after a change.
TEST(Sheet, ItsBodyScrollsOnTheApplicationsOwnBar) {
    // Light first, so the reference page below is styled in light colours. It is reset at the end.
    testing::useAppearance("light");
    QMainWindow window;
    window.resize(600, 300);
    window.show();
    auto* sheet = new Sheet(window, QStringLiteral("test.sheet"));
    auto* body = new QWidget;
    auto* tall = new QWidget(body);
    // 800 pixels in a 300-pixel window ensures the body overflows and its bar shows.
    tall->setFixedHeight(800);
    (new QVBoxLayout(body))->addWidget(tall);
    sheet->setParts(body, nullptr, 400);
    sheet->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    QApplication::processEvents();
    QScrollBar* bar = sheet->bodyArea()->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    QScrollArea page;
    // A page styled the application's way gives the reference style sheet and width.
    BrandStyle::styleScrollBars(page);
    EXPECT_EQ(bar->styleSheet(), page.verticalScrollBar()->styleSheet());
    EXPECT_EQ(bar->width(), page.verticalScrollBar()->sizeHint().width());
    testing::useAppearance("dark");
    QApplication::processEvents();
    EXPECT_EQ(bar->styleSheet(), BrandStyle::scrollBarStyleSheet());
    // The page was styled under light and not restyled, so a bar that followed dark must differ
    // from it.
    EXPECT_NE(bar->styleSheet(), page.verticalScrollBar()->styleSheet()) << "the bar kept the light colours";
    sheet->reject();
    delete sheet;
    testing::useAppearance(nullptr);
}

}  // namespace
}  // namespace marlowick::ui
