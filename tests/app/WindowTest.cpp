#include "CraftedResults.h"
#include "WindowTestSupport.h"
#include "app/AppInfo.h"
#include "app/Colors.h"
#include "app/Logo.h"
#include "app/Presentation.h"
#include "platform/ByteCount.h"
#include "support/HealthRowSupport.h"

#include <QAction>
#include <QClipboard>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTimer>
#include <fstream>
#include <sys/stat.h>

namespace zuz::test {
namespace {

QString bytes(uint64_t count) {
    return QString::fromStdString(platform::formatByteCount(count));
}

ScanResult crafted(CacheTarget target, std::vector<uint64_t> sizes, bool limited = false) {
    return test::craftedResult(target, sizes, false, limited);
}

QString color(ColorRole role) {
    return resolveColor(role).name(QColor::HexArgb);
}

QStringList menuTexts(QMenu* menu) {
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("---") : action->text());
    return texts;
}

using WindowTest = WindowFixture;

TEST_F(WindowTest, LaunchShowsTheEmptyWindowAndTheFreeSpace) {
    launch();
    QMainWindow* window = probe->window();
    ASSERT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Quorvalent Zuz Ovizivu");
    EXPECT_EQ(window->findChild<QWidget*>("content")->size(), QSize(960, 820));

    const auto free = CacheCleaner(home.path()).availableDiskSpace();
    ASSERT_TRUE(free.has_value()) << "free space of an existing home must be known";
    EXPECT_EQ(probe->freeSpaceValueLabel()->text(), bytes(*free));
    EXPECT_EQ(probe->statusLabel()->text(), "Ready. Click Scan to check safe cleanup items.");
    for (ElidedLabel* tile :
         {probe->overallValueLabel(), probe->recoverableValueLabel(), probe->attentionValueLabel()})
        EXPECT_EQ(tile->text(), "-");
    EXPECT_EQ(probe->table()->model()->rowCount(), 0);
    EXPECT_EQ(probe->healthTable()->model()->rowCount(), 0);
    EXPECT_TRUE(probe->scanButton()->isEnabled());
    EXPECT_TRUE(probe->refreshHealthButton()->isEnabled());
    EXPECT_TRUE(probe->copyReportButton()->isEnabled());
    EXPECT_TRUE(probe->aboutButton()->isEnabled());
    EXPECT_FALSE(probe->cleanButton()->isEnabled());
    EXPECT_EQ(probe->progress()->doubleValue(), 0);
    EXPECT_EQ(probe->progress()->maxValue(), 1);
    EXPECT_FALSE(probe->logoImage().isNull());
    EXPECT_NE(window->findChild<QLabel*>("logoView"), nullptr);

    // Menus: the application menu, the window's commands, then Tools; each opens with Alt and
    // its underlined letter.
    QList<QMenu*> menus;
    for (QAction* action : window->menuBar()->actions())
        menus << action->menu();
    ASSERT_EQ(menus.size(), 3);
    EXPECT_EQ(menuTexts(menus[0]),
              (QStringList{"About Quorvalent Zuz Ovizivu", "---", "Quit Quorvalent Zuz Ovizivu"}));
    EXPECT_EQ(menus[0]->actions()[2]->shortcut(), QKeySequence("Ctrl+Q"));
    EXPECT_EQ(menus[0]->title(), "&Quorvalent Zuz Ovizivu");
    EXPECT_EQ(menus[1]->title(), "&Actions");
    EXPECT_EQ(menuTexts(menus[1]), (QStringList{"Scan", "Refresh Health", "Move to Trash...",
                                                "Put Back Last Cleanup...", "---", "Copy Report"}));
    EXPECT_EQ(menus[2]->title(), "&Tools");
    EXPECT_EQ(menuTexts(menus[2]).size(), 2); // their words: WindowWords below
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());
}

// A home that does not resolve to a directory of the user: no free-space figure, and the status
// line and the log say why scans will find nothing; Scan stays usable and finds nothing.
TEST_F(WindowTest, LaunchWithARefusedHomeSaysWhyInTheStatusLine) {
    // A home below a regular file: no one can create it. (A merely missing one is created as
    // soon as fontconfig, loading the window's fonts, makes $HOME/.cache/fontconfig.)
    home.writeFile("file", 1, 0);
    launch(home.path("file/home"));
    ASSERT_FALSE(CacheCleaner(home.path("file/home")).availableDiskSpace().has_value());
    EXPECT_EQ(probe->freeSpaceValueLabel()->text(), "-");
    const QString note = QString::fromStdString("The home directory " + home.path("file/home") +
                                                " cannot be resolved (Not a directory); caches "
                                                "are not scanned.");
    EXPECT_EQ(probe->statusLabel()->text(), note);
    EXPECT_EQ(logText(), note);

    ASSERT_TRUE(probe->scanButton()->isEnabled());
    probe->scanButton()->click();
    ASSERT_TRUE(waitFor([&] { return !probe->isBusy(); }));
    EXPECT_EQ(probe->statusLabel()->text(), note);
    EXPECT_TRUE(logText().endsWith("Scan complete.\n" + note)) << logText().toStdString();
    EXPECT_EQ(probe->recoverableValueLabel()->text(), "Zero KB");
}

// A Tools item whose utility is not installed is greyed out, and its tool tip names the package;
// one installed meanwhile is offered when the menu opens next.
TEST_F(WindowTest, ToolsWithoutTheirUtilityAreGreyedOutAndNameThePackage) {
    TempDir bin;
    struct PathOverride {
        explicit PathOverride(const std::string& path) {
            if (const char* old = std::getenv("PATH"))
                saved = old;
            ::setenv("PATH", path.c_str(), 1);
        }
        ~PathOverride() {
            if (saved)
                ::setenv("PATH", saved->c_str(), 1);
            else
                ::unsetenv("PATH");
        }
        std::optional<std::string> saved;
    } pathOverride(bin.path());
    launch();
    QMenu* tools = nullptr;
    for (QAction* menu : probe->window()->menuBar()->actions())
        if (menu->text() == "&Tools")
            tools = menu->menu();
    ASSERT_NE(tools, nullptr);
    const QList<QAction*> items = tools->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_TRUE(tools->toolTipsVisible());
    EXPECT_FALSE(items[0]->isEnabled());
    EXPECT_FALSE(items[1]->isEnabled());
    EXPECT_EQ(items[0]->toolTip(), "Not installed: install the package gnome-system-monitor");
    EXPECT_EQ(items[1]->toolTip(), "Not installed: install the package gnome-disk-utility");

    {
        std::ofstream tool(bin.path("gnome-disks"));
        tool << "#!/bin/sh\n";
    }
    ::chmod(bin.path("gnome-disks").c_str(), 0755);
    QMetaObject::invokeMethod(tools, "aboutToShow");
    EXPECT_FALSE(items[0]->isEnabled());
    EXPECT_TRUE(items[1]->isEnabled());
    // Without a tool tip of its own an action shows its text.
    EXPECT_EQ(items[1]->toolTip(), items[1]->text());
}

TEST_F(WindowTest, OnlyTheHealthTableGrows) {
    launch();
    QMainWindow* window = probe->window();
    QWidget* content = window->findChild<QWidget*>("content");
    QWidget* log = probe->logView();
    auto check = [&] {
        QTest::qWait(20);
        EXPECT_EQ(probe->table()->height(), 130);
        EXPECT_EQ(log->height(), 88);
        EXPECT_GE(probe->healthTable()->height(), 160);
        for (QWidget* tile : window->findChildren<QWidget*>(QRegularExpression("^tile:")))
            EXPECT_EQ(tile->height(), 72);
        EXPECT_EQ(probe->statusLabel()->width(), content->width() - 40);
        EXPECT_EQ(probe->healthTable()->width(), content->width() - 40);
    };
    check();
    const int health = probe->healthTable()->height();
    window->resize(window->width() + 300, window->height() + 200);
    check();
    EXPECT_EQ(probe->healthTable()->height(), health + 200);
    window->resize(400, 400);
    QTest::qWait(20);
    EXPECT_GE(content->width(), 840);
    EXPECT_GE(content->height(), 740);

    // Long texts stay on one line, cut at their end.
    probe->statusLabel()->setText(QString(400, 'x'));
    EXPECT_TRUE(probe->statusLabel()->shownText().endsWith(QChar(0x2026)));
    EXPECT_LT(probe->statusLabel()->shownText().size(), 400);
    auto* note = window->findChild<ElidedLabel*>("cleanupNote");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->toolTip(), note->text());
}

TEST_F(WindowTest, ApplyResultsFillsTablesStatusAndTiles) {
    launch();
    std::vector<ScanResult> results = {
        crafted(CacheTarget::afterEffects, {6'000'000'000, 5'000'000'000}),
        crafted(CacheTarget::xcode, {}),
        crafted(CacheTarget::pip, {4096}, true),
    };
    results[1].selected = true; // no candidates: counts for nothing
    std::vector<HealthCheck> checks = {{"Disk", HealthStatus::healthy, "fine"},
                                       {"Memory", HealthStatus::review, "busy"},
                                       {"Backups", HealthStatus::worthRunning, "maybe"},
                                       {"Other", HealthStatus::info, "text"},
                                       {"Top Memory Apps", HealthStatus::info, "<b>ps</b> 4 MB"}};
    probe->setBusy(true);
    probe->applyResults(results, checks);

    const auto free = CacheCleaner(home.path()).availableDiskSpace();
    ASSERT_TRUE(free.has_value());
    EXPECT_FALSE(probe->isBusy());
    EXPECT_EQ(probe->statusLabel()->text(), "Found " + bytes(11'000'004'096) + "; selected " +
                                                bytes(0) + ". Free space: " + bytes(*free) + ".");
    EXPECT_EQ(probe->recoverableValueLabel()->text(), bytes(11'000'004'096));
    EXPECT_EQ(colorOf(probe->recoverableValueLabel()), color(ColorRole::systemBlue));
    EXPECT_EQ(probe->attentionValueLabel()->text(), "2");
    EXPECT_EQ(colorOf(probe->attentionValueLabel()), color(ColorRole::systemOrange));
    EXPECT_EQ(probe->overallValueLabel()->text(), "Review");
    EXPECT_EQ(colorOf(probe->overallValueLabel()), color(ColorRole::systemBlue));
    const TileValue freeTile = freeSpaceTile(free);
    EXPECT_EQ(probe->freeSpaceValueLabel()->text(), QString::fromStdString(freeTile.text));
    EXPECT_EQ(colorOf(probe->freeSpaceValueLabel()), color(freeTile.color));

    // Cache table cells.
    QAbstractItemModel* model = probe->table()->model();
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(model->index(0, CacheTableModel::name).data().toString(), "After Effects Disk Cache");
    EXPECT_EQ(model->index(0, CacheTableModel::name).data(Qt::ToolTipRole).toString(),
              "After Effects Disk Cache");
    EXPECT_EQ(model->index(1, CacheTableModel::size).data().toString(), bytes(0));
    EXPECT_EQ(model->index(2, CacheTableModel::size).data().toString(), bytes(4096) + " (partial)");
    EXPECT_EQ(model->index(2, CacheTableModel::size).data(Qt::TextAlignmentRole).toInt() &
                  Qt::AlignHorizontal_Mask,
              Qt::AlignRight);
    EXPECT_EQ(model->index(2, CacheTableModel::description).data().toString(),
              "Cached wheels. Finish any Python package installs first.");
    EXPECT_EQ(model->index(1, CacheTableModel::selected).data(Qt::AccessibleTextRole).toString(),
              "Select " + QString::fromUtf8(CacheTarget(CacheTarget::xcode).name()));
    EXPECT_FALSE(model->index(0, CacheTableModel::selected).data(Qt::ToolTipRole).isValid());
    auto enabled = [&](int row) {
        return model->index(row, CacheTableModel::selected).flags().testFlag(Qt::ItemIsEnabled);
    };
    EXPECT_TRUE(enabled(0));
    EXPECT_FALSE(enabled(1)); // no candidates
    EXPECT_EQ(tick(1), Qt::Checked);

    // Health table cells and status colours.
    QAbstractItemModel* health = probe->healthTable()->model();
    ASSERT_EQ(health->rowCount(), 5);
    auto statusColour = [&](int row) {
        return health->index(row, HealthTableModel::healthStatus)
            .data(Qt::ForegroundRole)
            .value<QBrush>()
            .color()
            .name(QColor::HexArgb);
    };
    EXPECT_EQ(statusColour(0), color(ColorRole::systemGreen));
    EXPECT_EQ(statusColour(1), color(ColorRole::systemOrange));
    EXPECT_EQ(statusColour(2), color(ColorRole::systemBlue));
    EXPECT_EQ(statusColour(3), color(ColorRole::secondaryLabel));
    EXPECT_EQ(health->index(1, HealthTableModel::healthDetail).data().toString(), "busy");
    EXPECT_EQ(health->index(1, HealthTableModel::healthDetail).data(Qt::ToolTipRole).toString(),
              "busy");
    // Markup from outside (a process name, say) is never rendered by the tool tip.
    const QString markup =
        health->index(4, HealthTableModel::healthDetail).data(Qt::ToolTipRole).toString();
    EXPECT_TRUE(markup.contains("&lt;b&gt;ps&lt;/b&gt; 4 MB")) << markup.toStdString();
    EXPECT_EQ(health->index(4, HealthTableModel::healthDetail).data().toString(), "<b>ps</b> 4 MB");

    // A reload while busy disables every check box.
    probe->setBusy(true);
    probe->reloadTable();
    EXPECT_FALSE(enabled(0));
    EXPECT_FALSE(enabled(2));

    // "Low" turns the overall tile orange; no attention at all is "Good" in green.
    probe->applyResults({}, {{"Disk", HealthStatus::low, "x"}});
    EXPECT_EQ(probe->overallValueLabel()->text(), "Needs care");
    EXPECT_EQ(colorOf(probe->overallValueLabel()), color(ColorRole::systemOrange));
    probe->applyResults({}, {{"Disk", HealthStatus::info, "x"}});
    EXPECT_EQ(probe->overallValueLabel()->text(), "Good");
    EXPECT_EQ(colorOf(probe->overallValueLabel()), color(ColorRole::systemGreen));
    EXPECT_EQ(probe->attentionValueLabel()->text(), "0");
    EXPECT_EQ(colorOf(probe->attentionValueLabel()), color(ColorRole::systemGreen));
    EXPECT_EQ(probe->recoverableValueLabel()->text(), bytes(0));
    EXPECT_EQ(colorOf(probe->recoverableValueLabel()), color(ColorRole::label));
}

TEST_F(WindowTest, TickingFollowsTheGuards) {
    launch();
    probe->applyResults({crafted(CacheTarget::afterEffects, {4096}),
                         crafted(CacheTarget::xcode, {}), crafted(CacheTarget::pip, {8192})},
                        {});
    clickCheckBox(0);
    EXPECT_TRUE(probe->results()[0].selected);
    EXPECT_EQ(tick(0), Qt::Checked);
    EXPECT_TRUE(probe->cleanButton()->isEnabled());
    EXPECT_TRUE(probe->statusLabel()->text().startsWith("Found " + bytes(12288) + "; selected " +
                                                        bytes(4096) + "."));

    // A row without candidates, tags outside the list, and a busy controller change nothing.
    clickCheckBox(1);
    delegate->toggleSelection(1, true);
    delegate->toggleSelection(-1, true);
    delegate->toggleSelection(3, true);
    EXPECT_FALSE(probe->results()[1].selected);
    probe->setBusy(true);
    delegate->toggleSelection(2, true);
    EXPECT_FALSE(probe->results()[2].selected);
    probe->setBusy(false);

    // Unticking the last selected target disables "Move to Trash..." again.
    clickCheckBox(0);
    EXPECT_FALSE(probe->results()[0].selected);
    EXPECT_EQ(tick(0), Qt::Unchecked);
    EXPECT_FALSE(probe->cleanButton()->isEnabled());
}

TEST_F(WindowTest, LogAndProgress) {
    launch();
    probe->appendLog("first");
    EXPECT_EQ(logText(), "first");
    probe->appendLog("second");
    EXPECT_EQ(logText(), "first\nsecond");

    const QString status = probe->statusLabel()->text();
    QElapsedTimer clock;
    clock.start();
    probe->finishProgress(std::nullopt);
    EXPECT_EQ(probe->statusLabel()->text(), status);
    EXPECT_EQ(probe->progress()->doubleValue(), probe->progress()->maxValue());
    QTest::qWait(400);
    if (clock.elapsed() < 700) { // a loaded machine may oversleep; then only the end is checked
        EXPECT_EQ(probe->progress()->doubleValue(), 1); // still full before 0.8 s
    }
    EXPECT_TRUE(waitFor([&] { return probe->progress()->doubleValue() == 0; }, 3000));
    EXPECT_EQ(probe->progress()->maxValue(), 1);

    probe->finishProgress(QStringLiteral("Done."));
    EXPECT_EQ(probe->statusLabel()->text(), "Done.");
}

TEST_F(WindowTest, ARunStartedWithinTheDelayCancelsTheReset) {
    launch();
    probe->finishProgress(std::nullopt);
    gate->close();
    delegate->refreshHealth();
    EXPECT_TRUE(probe->progress()->isIndeterminate());
    QTest::qWait(1200);
    EXPECT_EQ(probe->progress()->doubleValue(), 1); // the reset never landed
    gate->open();
    ASSERT_TRUE(waitFor([&] { return !probe->isBusy(); }));
    EXPECT_EQ(probe->progress()->doubleValue(), 1);
    EXPECT_FALSE(probe->progress()->isIndeterminate());
    EXPECT_EQ(logText(), "Health checks refreshed.");
    EXPECT_TRUE(waitFor([&] { return probe->progress()->doubleValue() == 0; }, 3000));
}

TEST_F(WindowTest, ReportBeforeAnyScanAndOnTheClipboard) {
    launch();
    probe->appendLog("earlier");
    const QString status = probe->statusLabel()->text();
    probe->copyReportButton()->click();
    const QString copied = QGuiApplication::clipboard()->text();
    const QRegularExpression date("^Date: \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$");
    const QStringList lines = copied.split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(date.match(lines[1]).hasMatch()) << lines[1].toStdString();
    EXPECT_EQ(QString(copied).replace(QRegularExpression("Date: [^\n]*"), "Date: D"),
              "Quorvalent Zuz Ovizivu Report\nDate: D\n\nDaily Health\n"
              "- No health checks have run yet.\n\nSafe Cleanup\n"
              "- No cleanup scan has run yet.\n");
    EXPECT_EQ(logText(), "earlier\nHealth report copied to clipboard.");
    EXPECT_EQ(probe->statusLabel()->text(), status);
    probe->copyReportButton()->click();
    EXPECT_EQ(logText(), "earlier\nHealth report copied to clipboard.\n"
                         "Health report copied to clipboard.");
}

TEST_F(WindowTest, AboutFromTheButtonAndTheMenu) {
    launch();
    struct Seen {
        QString text, informative;
        QStringList buttons;
        bool icon = false;
    };
    std::vector<Seen> seen;
    std::unique_ptr<QTimer> watcher;
    auto answerClose = [&] {
        watcher = whenModalShows([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            Seen s{box->text(), box->informativeText(), {}, !box->iconPixmap().isNull()};
            QAbstractButton* close = nullptr;
            for (QAbstractButton* button : box->buttons()) {
                s.buttons << button->text();
                if (button->text() == "Close")
                    close = button;
            }
            seen.push_back(s);
            ASSERT_NE(close, nullptr);
            close->click();
        });
    };
    answerClose();
    probe->aboutButton()->click();
    QMenu* appMenu =
        probe->window()->menuBar()->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)[0];
    answerClose();
    appMenu->actions()[0]->trigger();

    ASSERT_EQ(seen.size(), 2u);
    const QString version = QString::fromUtf8(appinfo::shortVersionString.data(),
                                              qsizetype(appinfo::shortVersionString.size()));
    EXPECT_FALSE(version.isEmpty());
    for (const Seen& s : seen) {
        EXPECT_EQ(s.text, "About Quorvalent Zuz Ovizivu");
        EXPECT_TRUE(s.informative.startsWith("Version " + version + "\nA free "))
            << s.informative.toStdString();
        EXPECT_TRUE(s.buttons.contains("Visit Quorvalent"));
        EXPECT_TRUE(s.buttons.contains("Close"));
        EXPECT_EQ(s.buttons.size(), 2);
        EXPECT_TRUE(s.icon);
    }
    EXPECT_EQ(logText(), "");
}

TEST_F(WindowTest, NamedColoursFollowTheDesktopPalette) {
    // The Linux profile's green is darker on light palettes, so that it reads at 4.5:1.
    const QColor lightGreen(platform::buildProfile() == platform::Profile::linuxOS ? "#16752F"
                                                                                   : "#34C759");
    launch();
    probe->applyResults({}, {});
    EXPECT_EQ(probe->overallValueLabel()->palette().color(QPalette::WindowText), lightGreen);
    const QPalette light = QApplication::palette();
    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::WindowText, Qt::white);
    QApplication::setPalette(dark);
    QTest::qWait(20);
    EXPECT_EQ(probe->overallValueLabel()->palette().color(QPalette::WindowText), QColor("#30D158"));
    QApplication::setPalette(light);
    QTest::qWait(20);
    EXPECT_EQ(probe->overallValueLabel()->palette().color(QPalette::WindowText), lightGreen);
}

TEST(LogoTest, SearchOrder) {
    testApplication();
    TempDir dir;
    auto writePng = [&](const std::string& name, QColor colour) {
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(QString::fromStdString(dir.path(name)), "PNG"));
    };
    const QString folder = QString::fromStdString(dir.path());
    EXPECT_TRUE(findLogo(folder, std::nullopt).isNull());

    // An icon name without an extension is looked up as icns; with one, as itself.
    writePng("Icon.icns", Qt::red); // a PNG under that name is still readable
    writePng("Other.png", Qt::green);
    EXPECT_EQ(findLogo(folder, QStringLiteral("Icon")).toImage().pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(findLogo(folder, QStringLiteral("Other.png")).toImage().pixelColor(0, 0),
              QColor(Qt::green));
    EXPECT_TRUE(findLogo(folder, QStringLiteral("Other")).isNull());

    // The png logo wins over the icns one; an unreadable png is skipped.
    writePng("quorvalent-logo.icns", Qt::blue);
    EXPECT_EQ(findLogo(folder, QStringLiteral("Icon")).toImage().pixelColor(0, 0),
              QColor(Qt::blue));
    std::ofstream(dir.path("quorvalent-logo.png")) << "not an image";
    EXPECT_EQ(findLogo(folder, std::nullopt).toImage().pixelColor(0, 0), QColor(Qt::blue));
    writePng("quorvalent-logo.png", Qt::yellow);
    EXPECT_EQ(findLogo(folder, std::nullopt).toImage().pixelColor(0, 0), QColor(Qt::yellow));
}

} // namespace
} // namespace zuz::test
