// The window as a Linux desktop expects it: its words in each profile, what assistive
// technology is told about the check boxes, no overlap at the minimum size, and check boxes
// that show on light and dark palettes.
#include "CraftedResults.h"
#include "WindowTestSupport.h"
#include "app/AppInfo.h"
#include "app/TableModels.h"

#include <QAccessible>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTimer>
#include <cmath>

namespace zuz::test {
namespace {

QString qtext(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::vector<ScanResult> oneOfEachKind() {
    // Ticked-able, nothing to move (greyed out), ticked-able.
    return {craftedResult(CacheTarget::afterEffects, {4096}), craftedResult(CacheTarget::xcode, {}),
            craftedResult(CacheTarget::pip, {8192})};
}

struct Words {
    platform::Profile profile;
    const char* subtitle;
    const char* overallTile;
    const char* cleanupNote;
    const char* reviewTrash;
    const char* aboutLine;
    const char* systemMonitor;
    const char* diskUtility;
};

const Words wordsOfEachProfile[] = {
    {platform::Profile::macOS, "Daily Mac health checks plus safe user cache cleanup.",
     "Mac Status", "Cache files must be at least 7 days old. Review moved files in Finder's Trash.",
     "Review Trash in Finder.", "A free Mac health and cache utility from Quorvalent.",
     "Activity Monitor", "Disk Utility"},
    {platform::Profile::linuxOS, "Daily health checks plus safe user cache cleanup.",
     "System Status", "Cache files must be at least 7 days old. Review moved files in the Trash.",
     "Review Trash in your file manager.", "A free health and cache utility from Quorvalent.",
     "System Monitor", "Disks"},
};

void PrintTo(const Words& words, std::ostream* out) {
    *out << (words.profile == platform::Profile::macOS ? "macOS" : "Linux");
}

class WindowWordsTest : public WindowFixture, public ::testing::WithParamInterface<Words> {};

// Every text the window shows or offers, the dialogs included.
QStringList shownTexts(QMainWindow* window) {
    QStringList texts;
    for (QLabel* label : window->findChildren<QLabel*>())
        texts << label->text() << label->toolTip();
    for (QWidget* widget : window->findChildren<QWidget*>())
        texts << widget->accessibleName() << widget->objectName();
    for (QAction* action : window->findChildren<QAction*>())
        texts << action->text();
    for (QMenu* menu : window->findChildren<QMenu*>())
        texts << menu->title();
    return texts;
}

TEST_P(WindowWordsTest, TheWindowSpeaksOfItsOwnSystem) {
    const Words& words = GetParam();
    profile = words.profile;
    answer = false;
    launch();
    QMainWindow* window = probe->window();

    QStringList labels;
    for (QLabel* label : window->findChildren<QLabel*>())
        labels << label->text();
    EXPECT_TRUE(labels.contains(words.subtitle)) << labels.join(" | ").toStdString();
    EXPECT_TRUE(labels.contains(words.overallTile)) << labels.join(" | ").toStdString();
    EXPECT_NE(window->findChild<QWidget*>(QStringLiteral("tile:") + words.overallTile), nullptr);
    auto* note = window->findChild<ElidedLabel*>("cleanupNote");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), words.cleanupNote);
    EXPECT_EQ(note->toolTip(), words.cleanupNote);

    QMenu* tools = window->menuBar()->actions().at(2)->menu();
    ASSERT_NE(tools, nullptr);
    QStringList toolItems;
    for (QAction* action : tools->actions())
        toolItems << action->text();
    EXPECT_EQ(toolItems, (QStringList{words.systemMonitor, words.diskUtility}));

    // The About dialog and the cleanup confirmation.
    QString about;
    const auto watcher = whenModalShows([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        about = box->informativeText();
        box->reject();
    });
    probe->aboutButton()->click();
    EXPECT_EQ(about, "Version " + qtext(appinfo::shortVersionString) + "\n" + words.aboutLine);
    probe->applyResults(oneOfEachKind(), {});
    clickCheckBox(0);
    probe->cleanButton()->click();
    ASSERT_EQ(confirmations.size(), 1u);
    EXPECT_EQ(confirmations[0].second,
              "Up to 1 files from " + qtext(CacheTarget(CacheTarget::afterEffects).name()) +
                  ". Close the affected apps first. " + words.reviewTrash +
                  " Disk space is reclaimed only after the files are removed from Trash.");

    if (words.profile == platform::Profile::linuxOS) {
        QStringList texts = shownTexts(window);
        texts << about << confirmations[0].second;
        const QRegularExpression macWords(
            "\\bMac\\b|macOS|Finder|Activity Monitor|Disk Utility|Time Machine|FileVault");
        for (const QString& text : texts)
            EXPECT_FALSE(macWords.match(text).hasMatch()) << text.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Profiles, WindowWordsTest, ::testing::ValuesIn(wordsOfEachProfile),
                         [](const ::testing::TestParamInfo<Words>& info) {
                             return info.param.profile == platform::Profile::macOS ? "macOS"
                                                                                   : "Linux";
                         });

using WindowDesktopTest = WindowFixture;

// What a screen reader reads and does through AT-SPI: Qt's bridge asks these interfaces.
TEST_F(WindowDesktopTest, CheckBoxesTellAssistiveTechnologyTheirRealState) {
    launch();
    probe->applyResults(oneOfEachKind(), {});
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(probe->table());
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table->tableInterface(), nullptr);
    EXPECT_EQ(table->role(), QAccessible::Table);
    EXPECT_EQ(table->tableInterface()->rowCount(), 3);
    EXPECT_EQ(table->tableInterface()->columnCount(), CacheTableModel::columnCount_);
    EXPECT_EQ(table->tableInterface()->columnDescription(CacheTableModel::name), "Cache");
    auto box = [&](int row) {
        return table->tableInterface()->cellAt(row, CacheTableModel::selected);
    };
    const QString toggle = QAccessibleActionInterface::toggleAction();

    struct Case {
        int row;
        bool disabled;
        CacheTarget target;
    };
    for (const Case& c : {Case{0, false, CacheTarget::afterEffects},
                          Case{1, true, CacheTarget::xcode}, Case{2, false, CacheTarget::pip}}) {
        SCOPED_TRACE(c.row);
        QAccessibleInterface* cell = box(c.row);
        ASSERT_NE(cell, nullptr);
        // Numbered as Qt's views number them in their events: the column titles come first.
        const int index = (c.row + 1) * CacheTableModel::columnCount_;
        EXPECT_EQ(cell, table->child(index)) << "one interface per cell";
        EXPECT_EQ(table->indexOfChild(cell), index);
        ASSERT_NE(cell->tableCellInterface(), nullptr);
        EXPECT_EQ(cell->tableCellInterface()->rowIndex(), c.row);
        EXPECT_EQ(cell->tableCellInterface()->columnHeaderCells(),
                  QList<QAccessibleInterface*>{table->child(CacheTableModel::selected)});
        EXPECT_EQ(cell->text(QAccessible::Name), "Select " + qtext(c.target.name()));
        EXPECT_EQ(cell->role(), QAccessible::CheckBox);
        EXPECT_EQ(bool(cell->state().disabled), c.disabled);
        EXPECT_TRUE(cell->state().checkable);
        EXPECT_FALSE(cell->state().checked);
        ASSERT_NE(cell->actionInterface(), nullptr);
        EXPECT_EQ(cell->actionInterface()->actionNames(),
                  c.disabled ? QStringList{} : QStringList{toggle});
    }
    QAccessibleInterface* title = table->child(CacheTableModel::name);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->role(), QAccessible::ColumnHeader);
    EXPECT_EQ(title->text(QAccessible::Name), "Cache");
    EXPECT_EQ(table->indexOfChild(title), int(CacheTableModel::name));
    QAccessibleInterface* name = table->tableInterface()->cellAt(2, CacheTableModel::name);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(QAccessible::Name), qtext(CacheTarget(CacheTarget::pip).name()));
    EXPECT_EQ(name->role(), QAccessible::Cell);
    EXPECT_TRUE(name->actionInterface()->actionNames().isEmpty());

    // The toggle of an enabled box ticks it as a click would; a greyed-out one does nothing.
    box(0)->actionInterface()->doAction(toggle);
    EXPECT_TRUE(probe->results()[0].selected);
    EXPECT_TRUE(box(0)->state().checked);
    EXPECT_TRUE(probe->cleanButton()->isEnabled());
    box(1)->actionInterface()->doAction(toggle);
    EXPECT_FALSE(probe->results()[1].selected);
    EXPECT_FALSE(box(1)->state().checked);
    EXPECT_FALSE(probe->table()->model()->setData(
        probe->table()->model()->index(1, CacheTableModel::selected), Qt::Checked,
        Qt::CheckStateRole));
    box(0)->actionInterface()->doAction(toggle);
    EXPECT_FALSE(probe->results()[0].selected);

    // While busy every box is reported disabled and offers nothing.
    probe->setBusy(true);
    probe->reloadTable();
    for (int row = 0; row < 3; ++row) {
        EXPECT_TRUE(box(row)->state().disabled) << row;
        EXPECT_TRUE(box(row)->actionInterface()->actionNames().isEmpty()) << row;
        box(row)->actionInterface()->doAction(toggle);
        EXPECT_FALSE(probe->results()[size_t(row)].selected) << row;
    }
    probe->setBusy(false);

    // Fewer rows after a new scan: the cells follow the model, none is left dangling.
    probe->applyResults({craftedResult(CacheTarget::pip, {1})}, {});
    EXPECT_EQ(table->tableInterface()->rowCount(), 1);
    EXPECT_EQ(table->childCount(), 2 * CacheTableModel::columnCount_);
    EXPECT_EQ(table->tableInterface()->cellAt(1, 0), nullptr);
    ASSERT_NE(box(0), nullptr);
    EXPECT_EQ(box(0)->text(QAccessible::Name),
              "Select " + qtext(CacheTarget(CacheTarget::pip).name()));
}

// What a screen reader is told (its events are tested on a real display: WindowXvfbTest.cpp,
// where Qt's AT-SPI bridge is active).
TEST_F(WindowDesktopTest, StatusLineLogAndHealthCellsAsAScreenReaderSeesThem) {
    launch();
    // The status line is the window's status bar, named by its text.
    QAccessibleInterface* status = QAccessible::queryAccessibleInterface(probe->statusLabel());
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->role(), QAccessible::StatusBar);
    probe->statusLabel()->setText("Moving 1 of 2 files to Trash...");
    EXPECT_EQ(status->text(QAccessible::Name), "Moving 1 of 2 files to Trash...");

    QAccessibleInterface* log = QAccessible::queryAccessibleInterface(probe->logView());
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->text(QAccessible::Name), "Log");
    probe->appendLog("Scan complete.");
    probe->appendLog("Health checks refreshed.");
    EXPECT_EQ(probe->logView()->toPlainText(), "Scan complete.\nHealth checks refreshed.");

    // Health cells are read only: no action at all, not even a toggle that does nothing.
    probe->applyResults({}, {{"Disk Space", HealthStatus::healthy, "Plenty of room."}});
    QAccessibleInterface* health = QAccessible::queryAccessibleInterface(probe->healthTable());
    ASSERT_NE(health, nullptr);
    ASSERT_NE(health->tableInterface(), nullptr);
    for (int column = 0; column < health->tableInterface()->columnCount(); ++column) {
        QAccessibleInterface* cell = health->tableInterface()->cellAt(0, column);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->role(), QAccessible::Cell);
        const QAccessibleActionInterface* actions = cell->actionInterface();
        EXPECT_TRUE(!actions || actions->actionNames().isEmpty()) << column;
    }
}

TEST_F(WindowDesktopTest, LongHealthDetailsScrollSidewaysAndShowWholeInTheirToolTip) {
    launch();
    const std::string detail =
        "Last backup finished 12 days ago on the external disk named Archive; the next one "
        "waits for that disk to be plugged in again, which is well past the weekly habit.";
    probe->applyResults({}, {{"Backups", HealthStatus::review, detail}});
    probe->window()->resize(200, 200); // the smallest window
    QTableView* health = probe->healthTable();
    const QModelIndex cell = health->model()->index(0, HealthTableModel::healthDetail);
    ASSERT_TRUE(waitFor([&] {
        return health->horizontalScrollBar()->maximum() > 0 && health->isVisible();
    })) << "the table scrolls sideways";
    // The column holds the whole text; the tool tip says it whole.
    EXPECT_GE(health->columnWidth(HealthTableModel::healthDetail),
              health->fontMetrics().horizontalAdvance(QString::fromStdString(detail)));
    EXPECT_EQ(cell.data(Qt::ToolTipRole).toString(), QString::fromStdString(detail));
    // A short text fills the width as before, with nothing to scroll.
    probe->applyResults({}, {{"Backups", HealthStatus::healthy, "Yesterday."}});
    EXPECT_TRUE(waitFor([&] { return health->horizontalScrollBar()->maximum() == 0; }));
    int total = 0;
    for (int column = 0; column < HealthTableModel::columnCount_; ++column)
        total += health->columnWidth(column);
    EXPECT_EQ(total, health->viewport()->width());
}

// The parts of the main column, top to bottom, as laid out.
std::vector<QWidget*> columnParts(QWidget* content) {
    std::vector<QWidget*> parts;
    QLayout* layout = content->layout();
    for (int i = 0; layout && i < layout->count(); ++i) {
        if (QWidget* widget = layout->itemAt(i)->widget())
            parts.push_back(widget);
    }
    return parts;
}

TEST_F(WindowDesktopTest, AtItsMinimumSizeNoPartsOverlap) {
    launch();
    QMainWindow* window = probe->window();
    QWidget* content = window->findChild<QWidget*>("content");
    window->resize(200, 200);
    QTest::qWait(20);
    const QSize minimum = content->size();
    EXPECT_GE(minimum.width(), 840);
    EXPECT_GE(minimum.height(), 740);
    EXPECT_GE(minimum.height(), content->layout()->totalMinimumSize().height());

    const std::vector<QWidget*> parts = columnParts(content);
    ASSERT_EQ(parts.size(), 10u);
    EXPECT_GE(parts.front()->geometry().top(), 20);
    EXPECT_LE(parts.back()->geometry().bottom(), minimum.height() - 20);
    for (size_t i = 1; i < parts.size(); ++i) {
        const QRect above = parts[i - 1]->geometry();
        const QRect below = parts[i]->geometry();
        // The column's spacing of 12 between every two parts, never less.
        EXPECT_GE(below.top() - above.bottom() - 1, 12)
            << parts[i - 1]->metaObject()->className() << " over "
            << parts[i]->metaObject()->className() << " " << i;
    }
    // Each part keeps at least the height the layout says it needs.
    QLayout* layout = content->layout();
    for (int i = 0; i < layout->count(); ++i) {
        if (QWidget* part = layout->itemAt(i)->widget()) {
            EXPECT_GE(part->height(), layout->itemAt(i)->minimumSize().height())
                << part->metaObject()->className();
        }
    }
    EXPECT_GE(probe->healthTable()->height(), 160);
    EXPECT_EQ(probe->table()->height(), 130);
    EXPECT_EQ(probe->logView()->height(), 88);
}

// The strongest contrast between any pixel of a check box cell and the cell's own background.
double checkBoxContrast(QTableView* view, int row) {
    const QImage image = view->viewport()->grab().toImage();
    const QRect cell = view->visualRect(view->model()->index(row, CacheTableModel::selected));
    const QColor background = image.pixelColor(cell.topLeft() + QPoint(2, 2));
    double strongest = 1;
    for (int y = cell.top(); y <= cell.bottom(); ++y) {
        for (int x = cell.left(); x <= cell.right(); ++x)
            strongest = std::max(strongest, contrast(image.pixelColor(x, y), background));
    }
    return strongest;
}

TEST_F(WindowDesktopTest, EmptyCheckBoxesShowOnLightAndDarkPalettes) {
    const QPalette original = QApplication::palette();
    launch();
    probe->applyResults(oneOfEachKind(), {});
    struct Case {
        const char* name;
        QPalette palette;
    };
    for (const Case& c : {Case{"light", original}, Case{"dark", darkPalette()}}) {
        SCOPED_TRACE(c.name);
        QApplication::setPalette(c.palette);
        QTest::qWait(20);
        // Non-text contrast of at least 3:1 for a box that can be ticked; a greyed-out one is
        // fainter, yet plainly there.
        const double enabled = checkBoxContrast(probe->table(), 0);
        const double disabled = checkBoxContrast(probe->table(), 1);
        EXPECT_GE(enabled, 3.0);
        EXPECT_GE(disabled, 1.8);
        EXPECT_GT(enabled, disabled);
        std::printf("%s palette: empty check box contrast %.2f, greyed out %.2f\n", c.name, enabled,
                    disabled);
    }
    QApplication::setPalette(original);
}

} // namespace
} // namespace zuz::test
