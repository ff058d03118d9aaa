// The window without a mouse: the Tab order, where the focus starts and goes back to, the keys
// inside the tables, the menus and the shortcuts.
#include "app/Keyboard.h"

#include "CraftedResults.h"
#include "WindowTestSupport.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QToolTip>

namespace zuz::test {
namespace {

std::vector<ScanResult> oneOfEachKind() {
    // Can be ticked, nothing to move (greyed out), can be ticked.
    return {craftedResult(CacheTarget::afterEffects, {4096}), craftedResult(CacheTarget::xcode, {}),
            craftedResult(CacheTarget::pip, {8192})};
}

std::vector<HealthCheck> twoChecks() {
    return {{"Disk Space", HealthStatus::healthy, "Plenty of room."},
            {"Updates", HealthStatus::review, "Some pending."}};
}

class KeyboardTest : public WindowFixture {
protected:
    void launchActive() {
        launch();
        QApplication::setActiveWindow(probe->window());
        ASSERT_TRUE(QTest::qWaitForWindowActive(probe->window()));
    }
    QWidget* focused() const { return QApplication::focusWidget(); }
    // Where the focus lands after each of `count` presses of `key`.
    std::vector<QWidget*> walk(int count, Qt::Key key = Qt::Key_Tab,
                               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        std::vector<QWidget*> path;
        for (int i = 0; i < count; ++i) {
            QTest::keyClick(focused(), key, modifiers);
            path.push_back(focused());
        }
        return path;
    }
    bool selectedRow(int row) const { return probe->results()[size_t(row)].selected; }
};

TEST_F(KeyboardTest, FocusStartsOnScanAndTabFollowsTheReadingOrder) {
    launchActive();
    EXPECT_EQ(focused(), probe->scanButton());
    probe->applyResults(oneOfEachKind(), twoChecks());
    clickCheckBox(0); // Move to Trash... enabled, so it takes its place in the order
    probe->refreshHealthButton()->setFocus(Qt::TabFocusReason);

    // Header buttons left to right, the tiles left out, then the tables and the log; round again.
    // "Show Files…" stands beside the cache table, so it comes after it.
    QWidget* showFiles = probe->window()->findChild<QPushButton*>("showFilesButton");
    const std::vector<QWidget*> order = {probe->scanButton(),
                                         probe->copyReportButton(),
                                         probe->aboutButton(),
                                         probe->cleanButton(),
                                         probe->healthTable(),
                                         probe->table(),
                                         showFiles,
                                         probe->logView(),
                                         probe->refreshHealthButton()};
    EXPECT_EQ(walk(int(order.size())), order);
    // Shift+Tab goes the same way back; a filled table never keeps the focus.
    std::vector<QWidget*> back(order.rbegin() + 1, order.rend());
    back.push_back(probe->refreshHealthButton());
    probe->refreshHealthButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(focused(), Qt::Key_Backtab);
    EXPECT_EQ(focused(), probe->logView());
    EXPECT_EQ(walk(int(back.size()) - 1, Qt::Key_Backtab),
              std::vector<QWidget*>(back.begin() + 1, back.end()));
    // Ctrl+Tab and Ctrl+Shift+Tab the same, out of the tables and the log too.
    probe->refreshHealthButton()->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(walk(int(order.size()), Qt::Key_Tab, Qt::ControlModifier), order);
    probe->healthTable()->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(walk(1, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier),
              std::vector<QWidget*>{probe->cleanButton()});
}

TEST_F(KeyboardTest, ArrowsMoveInsideATableAndSpaceTicksAsAClickDoes) {
    launchActive();
    probe->applyResults(oneOfEachKind(), {});
    probe->logView()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(focused(), Qt::Key_Backtab);
    ASSERT_EQ(focused(), probe->table());
    // Arriving from the keyboard, the first row is current and selected.
    EXPECT_EQ(probe->table()->currentIndex().row(), 0);
    EXPECT_TRUE(probe->table()->selectionModel()->isRowSelected(0, {}));

    struct Step {
        Qt::Key key;
        int row;           // current row afterwards
        bool ticked[3];    // every row's tick afterwards
        bool cleanEnabled; // Move to Trash... afterwards
    };
    const Step steps[] = {
        {Qt::Key_Space, 0, {true, false, false}, true},
        {Qt::Key_Down, 1, {true, false, false}, true},
        // The greyed-out box of a row with nothing to move stays as it is.
        {Qt::Key_Space, 1, {true, false, false}, true},
        {Qt::Key_Down, 2, {true, false, false}, true},
        {Qt::Key_Space, 2, {true, false, true}, true},
        {Qt::Key_Up, 1, {true, false, true}, true},
        {Qt::Key_Up, 0, {true, false, true}, true},
        {Qt::Key_Space, 0, {false, false, true}, true},
        {Qt::Key_Down, 1, {false, false, true}, true},
        {Qt::Key_Down, 2, {false, false, true}, true},
        {Qt::Key_Space, 2, {false, false, false}, false},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        const Step& step = steps[i];
        QTest::keyClick(focused(), step.key);
        EXPECT_EQ(focused(), probe->table());
        EXPECT_EQ(probe->table()->currentIndex().row(), step.row);
        for (int row = 0; row < 3; ++row) {
            EXPECT_EQ(selectedRow(row), step.ticked[row]) << row;
            EXPECT_EQ(tick(row), step.ticked[row] ? Qt::Checked : Qt::Unchecked) << row;
        }
        EXPECT_EQ(probe->cleanButton()->isEnabled(), step.cleanEnabled);
    }
    // While a run is on, Space ticks nothing, as a click would not.
    probe->setBusy(true);
    probe->reloadTable();
    probe->table()->setCurrentIndex(cacheCell(0, CacheTableModel::name));
    QTest::keyClick(focused(), Qt::Key_Space);
    EXPECT_FALSE(selectedRow(0));
    probe->setBusy(false);
    // Tab leaves the table, for "Show Files…" of the selected row beside it.
    QTest::keyClick(focused(), Qt::Key_Tab);
    EXPECT_EQ(focused(), probe->window()->findChild<QPushButton*>("showFilesButton"));
}

TEST_F(KeyboardTest, FocusGoesBackToWhereTheRunStarted) {
    launchActive();
    ASSERT_EQ(focused(), probe->scanButton());
    // Return presses the focused header button; while the scan runs its button is greyed out
    // and the focus is elsewhere, and it comes back when the scan ends.
    QTest::keyClick(focused(), Qt::Key_Return);
    ASSERT_TRUE(probe->isBusy());
    EXPECT_NE(focused(), probe->scanButton());
    ASSERT_TRUE(waitFor([&] { return !probe->isBusy(); }));
    EXPECT_EQ(focused(), probe->scanButton());

    probe->refreshHealthButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(focused(), Qt::Key_Space);
    ASSERT_TRUE(probe->isBusy());
    ASSERT_TRUE(waitFor([&] { return !probe->isBusy(); }));
    EXPECT_EQ(focused(), probe->refreshHealthButton());

    // Moved by the user during the run: left where they put it.
    probe->scanButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(focused(), Qt::Key_Return);
    ASSERT_TRUE(probe->isBusy());
    probe->logView()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitFor([&] { return !probe->isBusy(); }));
    EXPECT_EQ(focused(), probe->logView());
}

TEST_F(KeyboardTest, ShortcutsRunTheCommandsAndAreShownInMenusAndToolTips) {
    launchActive();
    const WindowShortcuts keys = windowShortcuts(profile);
    const bool linux = profile == platform::Profile::linuxOS;
    EXPECT_EQ(keys.scan, QKeySequence("Ctrl+R"));
    EXPECT_EQ(keys.refreshHealth, QKeySequence("Ctrl+Shift+R"));
    EXPECT_EQ(keys.copyReport, QKeySequence("Ctrl+Shift+C"));
    EXPECT_EQ(keys.quit, QKeySequence("Ctrl+Q"));
    // Delete as in GNOME Files and Dolphin; Cmd+Delete as in Finder (Ctrl is the Mac's Cmd).
    EXPECT_EQ(keys.moveToTrash,
              linux ? QKeySequence(Qt::Key_Delete) : QKeySequence(Qt::CTRL | Qt::Key_Backspace));
    EXPECT_EQ(keys.menuKey, linux);

    QMenu* actions = probe->window()->menuBar()->actions().at(1)->menu();
    ASSERT_NE(actions, nullptr);
    struct Item {
        const char* text;
        QKeySequence key;
        QPushButton* button;
    };
    const Item items[] = {{"Scan", keys.scan, probe->scanButton()},
                          {"Refresh Health", keys.refreshHealth, probe->refreshHealthButton()},
                          {"Move to Trash...", keys.moveToTrash, probe->cleanButton()},
                          {"Copy Report", keys.copyReport, probe->copyReportButton()}};
    for (const Item& item : items) {
        SCOPED_TRACE(item.text);
        QAction* found = nullptr;
        for (QAction* action : actions->actions())
            found = action->text() == item.text ? action : found;
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->shortcut(), item.key);
        EXPECT_EQ(item.button->toolTip(),
                  QString(item.text) + " (" + item.key.toString(QKeySequence::NativeText) + ")");
    }

    // Each key from anywhere in the window, the focus in the cache table.
    probe->applyResults(oneOfEachKind(), {});
    probe->table()->setFocus(Qt::TabFocusReason);
    QTest::keySequence(probe->window(), keys.copyReport);
    EXPECT_EQ(logText(), "Health report copied to clipboard.");
    // Greyed out with nothing ticked: the key does nothing.
    QTest::keySequence(probe->window(), keys.moveToTrash);
    EXPECT_TRUE(confirmations.empty());
    QTest::keyClick(focused(), Qt::Key_Space);
    ASSERT_TRUE(probe->cleanButton()->isEnabled());
    answer = false;
    QTest::keySequence(probe->window(), keys.moveToTrash);
    EXPECT_EQ(confirmations.size(), 1u);
    EXPECT_EQ(focused(), probe->table());

    QTest::keySequence(probe->window(), keys.refreshHealth);
    EXPECT_EQ(probe->statusLabel()->text(), "Refreshing health checks...");
    ASSERT_TRUE(waitFor([&] { return !probe->isBusy(); }));
    EXPECT_EQ(focused(), probe->table()); // where the key was pressed
    QTest::keySequence(probe->window(), keys.scan);
    EXPECT_TRUE(probe->isBusy());
    ASSERT_TRUE(waitFor([&] { return !probe->isBusy(); }));
    EXPECT_TRUE(logText().endsWith("Scan complete.")) << logText().toStdString();
}

TEST_F(KeyboardTest, MenusOpenFromTheKeyboard) {
    launchActive();
    QMenuBar* bar = probe->window()->menuBar();
    QMenu* first = bar->actions().at(0)->menu();
    QMenu* actions = bar->actions().at(1)->menu();
    auto closePopup = [] {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        return waitFor([] { return QApplication::activePopupWidget() == nullptr; });
    };

    // Alt with a menu's underlined letter opens it.
    QTest::keyClick(focused(), Qt::Key_A, Qt::AltModifier);
    EXPECT_TRUE(waitFor([&] { return QApplication::activePopupWidget() == actions; }));
    ASSERT_TRUE(closePopup());

    // Alt alone puts the keyboard on the menu bar; Down opens the highlighted menu.
    probe->scanButton()->setFocus(Qt::TabFocusReason);
    QTest::keyPress(focused(), Qt::Key_Alt, Qt::AltModifier);
    QTest::keyRelease(focused(), Qt::Key_Alt, Qt::NoModifier);
    EXPECT_TRUE(waitFor([&] { return bar->hasFocus() && bar->activeAction(); }));
    QTest::keyClick(bar, Qt::Key_Down);
    EXPECT_TRUE(waitFor([&] { return QApplication::activePopupWidget() == first; }));
    ASSERT_TRUE(closePopup());
    if (bar->hasFocus())
        QTest::keyClick(bar, Qt::Key_Escape);

    // F10 opens the first menu where the desktop's habit is so.
    probe->scanButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(focused(), Qt::Key_F10);
    if (windowShortcuts(profile).menuKey)
        EXPECT_TRUE(waitFor([&] { return QApplication::activePopupWidget() == first; }));
    else
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    ASSERT_TRUE(closePopup());
}

} // namespace
} // namespace zuz::test
