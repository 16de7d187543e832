/*
 * Drives TSpeedButton through simulated clicks, SetDown, Qt properties and its accessible
 * interface, then checks Down, focus, geometry and handler calls. Tests that need groups build a
 * fresh ButtonRow; the two table-driven group tests compare the state of all three buttons, so an
 * unwanted change in a neighbour fails as well. Each _data function fills the table for the test
 * of the same name, which runs once per row.
 */
#include "core/Exception.h"
#include "ui/Application.h"
#include "ui/DBGrid.h"
#include "ui/SpeedButton.h"

#include <QAccessible>
#include <QTest>

#include <memory>

namespace {
using States = QList<bool>;

// Three buttons on one parent; the first two share `sharedGroup`, the third has group 2.
struct ButtonRow {
    // A sharedGroup of 2 would put all three buttons in one group, so the tests pass 0 or 1.
    ButtonRow(int sharedGroup, bool allowAllUp)
    {
        for (int i = 0; i < 3; ++i) {
            auto* button = new TSpeedButton(&window);
            // Left edges 10, 100 and 190 with a width of 81 leave nine pixels between neighbours,
            // so the buttons never overlap.
            button->setGeometry(10 + 90 * i, 10, 81, 33);
            button->SetGroupIndex(i < 2 ? sharedGroup : 2);
            button->SetAllowAllUp(allowAllUp);
            buttons.append(button);
        }
    }

    // Entry i is the state of button i, which lets a test write its expectation as a list in
    // button order.
    States Down() const
    {
        States states;
        for (const TSpeedButton* button : buttons)
            states.append(button->Down());
        return states;
    }

    // The window is the parent of the buttons and deletes them; the list only points at them, so a
    // button taken from it must not be used after the row is gone.
    QWidget window;
    QList<TSpeedButton*> buttons;
};
} // namespace

class SpeedButtonTest : public QObject {
    Q_OBJECT

private slots:
    void clicksFollowTheGroupRules_data();
    void clicksFollowTheGroupRules();
    void settingDownFollowsTheGroupRules_data();
    void settingDownFollowsTheGroupRules();
    void flipHappensBeforeOnClick();
    void clickingLeavesTheFocusInTheGrid();
    void releaseOutsideIsNoClick();
    void throwingOnClickReachesTheSink();
    void publishedSettingsReadBack();
    void accessibleAsItsGroupMakesIt_data();
    void accessibleAsItsGroupMakesIt();
};

void SpeedButtonTest::clicksFollowTheGroupRules_data()
{
    // QFETCH looks columns up by name and type, so both must match the fetching test exactly.
    QTest::addColumn<int>("sharedGroup");
    QTest::addColumn<bool>("allowAllUp");
    QTest::addColumn<QList<int>>("clicks"); // buttons clicked, in order
    QTest::addColumn<States>("expected");
    QTest::newRow("group 0 never stays down") << 0 << true << QList<int>{0, 0} << States{0, 0, 0};
    QTest::newRow("group 0 without AllowAllUp") << 0 << false << QList<int>{0} << States{0, 0, 0};
    // Alone means button 2, the only member of group 2.
    QTest::newRow("alone with AllowAllUp: one click puts it down")
        << 1 << true << QList<int>{2} << States{0, 0, 1};
    QTest::newRow("alone with AllowAllUp: a second click puts it up")
        << 1 << true << QList<int>{2, 2} << States{0, 0, 0};
    QTest::newRow("alone with AllowAllUp: three clicks, down again")
        << 1 << true << QList<int>{2, 2, 2} << States{0, 0, 1};
    QTest::newRow("alone without AllowAllUp stays down")
        << 1 << false << QList<int>{2, 2} << States{0, 0, 1};
    QTest::newRow("shared group is exclusive") << 1 << false << QList<int>{0, 1} << States{0, 1, 0};
    QTest::newRow("shared group without AllowAllUp keeps one down")
        << 1 << false << QList<int>{0, 0} << States{1, 0, 0};
    QTest::newRow("shared group with AllowAllUp may go all up")
        << 1 << true << QList<int>{0, 0} << States{0, 0, 0};
    // Button 2 goes down, then button 0, then button 1, which releases button 0 but not button 2:
    // 0, 1, 1.
    QTest::newRow("other groups are left alone")
        << 1 << true << QList<int>{2, 0, 1} << States{0, 1, 1};
}

void SpeedButtonTest::clicksFollowTheGroupRules()
{
    QFETCH(int, sharedGroup);
    QFETCH(bool, allowAllUp);
    QFETCH(QList<int>, clicks);
    QFETCH(States, expected);
    ButtonRow row(sharedGroup, allowAllUp);
    row.window.show();
    for (const int index : std::as_const(clicks))
        QTest::mouseClick(row.buttons[index], Qt::LeftButton);
    QCOMPARE(row.Down(), expected);
}

void SpeedButtonTest::settingDownFollowsTheGroupRules_data()
{
    QTest::addColumn<int>("sharedGroup");
    QTest::addColumn<bool>("allowAllUp");
    QTest::addColumn<States>("set"); // Down assigned to the first button, in order
    QTest::addColumn<States>("expected");
    QTest::newRow("group 0 refuses down") << 0 << true << States{1} << States{0, 0, 0};
    QTest::newRow("down in a group") << 1 << false << States{1} << States{1, 0, 0};
    QTest::newRow("up refused without AllowAllUp") << 1 << false << States{1, 0} << States{1, 0, 0};
    QTest::newRow("up allowed with AllowAllUp") << 1 << true << States{1, 0} << States{0, 0, 0};
}

void SpeedButtonTest::settingDownFollowsTheGroupRules()
{
    QFETCH(int, sharedGroup);
    QFETCH(bool, allowAllUp);
    QFETCH(States, set);
    QFETCH(States, expected);
    ButtonRow row(sharedGroup, allowAllUp);
    // The second button starts down, so the row expecting 1, 0, 0 also proves that setting the
    // first one down releases it. In group 0 this call is refused too, hence 0, 0, 0.
    row.buttons[1]->SetDown(true);
    for (const bool down : std::as_const(set))
        row.buttons[0]->SetDown(down);
    QCOMPARE(row.Down(), expected);
}

void SpeedButtonTest::flipHappensBeforeOnClick()
{
    ButtonRow row(1, true);
    row.window.show();
    TSpeedButton* button = row.buttons[2];
    QList<QPair<QObject*, bool>> calls;
    // Down is read inside the handler because a check after the click could not tell whether the
    // flip came before or after the call.
    button->SetOnClick(TNotifyEvent([&](QObject* sender) {
        calls.append({sender, static_cast<TSpeedButton*>(sender)->Down()});
    }));
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    const QList<QPair<QObject*, bool>> expected{{button, true}, {button, false}};
    QCOMPARE(calls, expected);
}

void SpeedButtonTest::clickingLeavesTheFocusInTheGrid()
{
    QWidget window;
    auto* grid = new TDBGrid(&window);
    grid->setGeometry(0, 0, 300, 200);
    auto* button = new TSpeedButton(&window);
    button->setGeometry(10, 210, 81, 33);
    button->SetGroupIndex(1);
    button->SetAllowAllUp(true);
    window.show();
    window.activateWindow();
    // hasFocus is true only in the active window, so the wait must come before the first focus
    // check. That check makes the one after the click meaningful.
    grid->setFocus();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(grid->hasFocus());
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(button->Down());
    QVERIFY(grid->hasFocus());
    QCOMPARE(button->focusPolicy(), Qt::NoFocus);
}

void SpeedButtonTest::releaseOutsideIsNoClick()
{
    ButtonRow row(1, true);
    row.window.show();
    TSpeedButton* button = row.buttons[2];
    int clicks = 0;
    button->SetOnClick(TNotifyEvent([&](QObject*) { ++clicks; }));
    QTest::mousePress(button, Qt::LeftButton);
    // The position is relative to the button, so (-5, -5) lies outside its top left corner. One
    // full click would put this button down, so Down also shows that none was counted.
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(-5, -5));
    QCOMPARE(clicks, 0);
    QVERIFY(!button->Down());
}

void SpeedButtonTest::throwingOnClickReachesTheSink()
{
    // Runs over the QApplication that QTEST_MAIN created; this constructor raises an exception if
    // there is none.
    TApplication application;
    QStringList errors;
    // Without a sink, HandleException would open a modal message box and the test would hang on
    // it.
    TApplication::SetErrorSink([&](const QString& message) { errors.append(message); });
    ButtonRow row(1, true);
    row.window.show();
    TSpeedButton* button = row.buttons[2];
    button->SetOnClick(TNotifyEvent([](QObject*) { throw Exception(QStringLiteral("no table")); }));
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    // The sink is static and refers to the local list, so it is cleared before the comparisons: a
    // failing QCOMPARE returns at once and would leave it dangling.
    TApplication::SetErrorSink({});
    QCOMPARE(errors, (QStringList{"no table", "no table"}));
    QVERIFY(!button->Down());
}

void SpeedButtonTest::publishedSettingsReadBack()
{
    TSpeedButton button;
    for (const auto& [name, value] :
         QList<QPair<const char*, QVariant>>{{"Left", 240},
                                             {"Top", 312},
                                             {"Width", 81},
                                             {"Height", 33},
                                             {"Caption", "Search Active"},
                                             {"GroupIndex", 1},
                                             {"AllowAllUp", true}}) {
        // setProperty returns false for a name the class does not declare, even though it then
        // stores a dynamic property, so a misspelt name fails here.
        QVERIFY2(button.setProperty(name, value), name);
        QCOMPARE(button.property(name), value);
    }
    QCOMPARE(button.geometry(), QRect(240, 312, 81, 33));
    QCOMPARE(button.property("Down"), QVariant(false));
}

void SpeedButtonTest::accessibleAsItsGroupMakesIt_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("actions");
    const QString press = QAccessibleActionInterface::pressAction();
    const QString toggle = QAccessibleActionInterface::toggleAction();
    QTest::newRow("group 0: a plain button") << 0 << "Search Active"
                                             << "Search Active" << QStringList{press};
    // Toggle stands last because the test performs the last action: press for group 0, toggle for
    // a grouped button.
    QTest::newRow("in a group: a toggle") << 1 << "Search Active"
                                          << "Search Active" << QStringList{press, toggle};
    // A single ampersand marks the mnemonic and is dropped, while a doubled one stands for a
    // literal ampersand.
    QTest::newRow("a mnemonic is not spoken") << 1 << "&Search && Find"
                                              << "Search & Find" << QStringList{press, toggle};
}

void SpeedButtonTest::accessibleAsItsGroupMakesIt()
{
    QFETCH(int, group);
    QFETCH(QString, caption);
    QFETCH(QString, name);
    QFETCH(QStringList, actions);
    ButtonRow row(group, true);
    TSpeedButton* button = row.buttons[0];
    button->SetCaption(caption);
    // QAccessible owns the interface, so the test must not delete it.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), QAccessible::Button);
    QCOMPARE(accessible->text(QAccessible::Name), name);
    QCOMPARE(bool(accessible->state().checkable), group != 0);
    QCOMPARE(accessible->actionInterface()->actionNames(), actions);
    int clicks = 0;
    button->SetOnClick(TNotifyEvent([&](QObject*) { ++clicks; }));
    // The action must act as one real click: OnClick runs once, and only a grouped button ends up
    // down and checked.
    accessible->actionInterface()->doAction(actions.last());
    QCOMPARE(clicks, 1);
    QCOMPARE(button->Down(), group != 0);
    QCOMPARE(bool(accessible->state().checked), group != 0);
}

QTEST_MAIN(SpeedButtonTest)
#include "tst_speedbutton.moc"
