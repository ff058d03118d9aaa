// Focus you can see and text you can read, measured on the window as rendered: the focus of
// every control and of a table's row changes a ring of pixels by at least 3:1, and every text
// stands at least 4.5:1 against what lies behind it (the Linux profile; the Mac adapts its
// system colours itself), in a light and a dark palette.
#include "CraftedResults.h"
#include "WindowTestSupport.h"
#include "app/TableModels.h"

#include <QLabel>
#include <cstdio>

namespace zuz::test {
namespace {

struct PaletteCase {
    const char* name;
    bool dark;
};
const PaletteCase palettes[] = {{"light", false}, {"dark", true}};

void PrintTo(const PaletteCase& c, std::ostream* out) {
    *out << c.name;
}

class FocusContrastTest : public WindowFixture, public ::testing::WithParamInterface<PaletteCase> {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        original = QApplication::palette();
        launch();
        if (GetParam().dark)
            QApplication::setPalette(darkPalette());
        QApplication::setActiveWindow(probe->window());
        ASSERT_TRUE(QTest::qWaitForWindowActive(probe->window()));
        probe->applyResults({craftedResult(CacheTarget::afterEffects, {4096}),
                             craftedResult(CacheTarget::pip, {1})},
                            {{"Disk Space", HealthStatus::healthy, "Plenty of room."},
                             {"Updates", HealthStatus::review, "Some pending."},
                             {"Backups", HealthStatus::tight, "Worth a look."},
                             {"Uptime", HealthStatus::info, "Three days."}});
        clickCheckBox(0); // Move to Trash... enabled, in its blue
        probe->appendLog("Scan complete.");
        QTest::qWait(0);
    }
    void TearDown() override {
        QApplication::setPalette(original);
        WindowFixture::TearDown();
    }

    QImage shot() const {
        QApplication::processEvents();
        return probe->window()->grab().toImage();
    }
    QRect inWindow(const QWidget* widget, QRect rect = {}) const {
        if (rect.isNull())
            rect = widget->rect();
        return QRect(widget->mapTo(probe->window(), rect.topLeft()), rect.size());
    }
    // Pixels of `region` whose colour moved by at least 3:1 between the two images.
    static int changed(const QImage& before, const QImage& after, QRect region) {
        int count = 0;
        const qreal ratio = after.devicePixelRatio();
        for (int y = region.top(); y <= region.bottom(); ++y) {
            for (int x = region.left(); x <= region.right(); ++x) {
                const QPoint p(int(x * ratio), int(y * ratio));
                if (contrast(before.pixelColor(p), after.pixelColor(p)) >= 3.0)
                    ++count;
            }
        }
        return count;
    }
    // The strongest contrast between any pixel of `region` and the pixel at `background`.
    static double strongest(const QImage& image, QRect region, QPoint background) {
        const qreal ratio = image.devicePixelRatio();
        const QColor behind = image.pixelColor(background * ratio);
        double best = 1;
        for (int y = int(region.top() * ratio); y <= int(region.bottom() * ratio); ++y) {
            for (int x = int(region.left() * ratio); x <= int(region.right() * ratio); ++x)
                best = std::max(best, contrast(image.pixelColor(x, y), behind));
        }
        return best;
    }

    QPalette original;
};

TEST_P(FocusContrastTest, FocusChangesARingOfPixelsByThreeToOne) {
    std::vector<QWidget*> controls = {probe->refreshHealthButton(),
                                      probe->scanButton(),
                                      probe->copyReportButton(),
                                      probe->aboutButton(),
                                      probe->cleanButton(),
                                      probe->healthTable(),
                                      probe->table(),
                                      probe->logView()};
    // Each table's first row is already current and selected, so that the row's own outline is
    // what focus adds.
    for (QTableView* table : {probe->healthTable(), probe->table()})
        table->setCurrentIndex(table->model()->index(0, 1));
    for (QWidget* control : controls) {
        SCOPED_TRACE(control->objectName().toStdString());
        probe->statusLabel()->setFocus(); // takes none: the focus leaves the window's controls
        control->clearFocus();
        const QImage before = shot();
        control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(control->hasFocus());
        const QImage after = shot();
        const QRect area = inWindow(control);
        // At least a 1-pixel ring all round.
        const int ring = 2 * (area.width() + area.height());
        const int count = changed(before, after, area);
        EXPECT_GE(count, ring);
        std::printf("%s %s: %d pixels changed by 3:1 (ring %d)\n", GetParam().name,
                    qPrintable(control->objectName()), count, ring);
        if (auto* table = qobject_cast<QTableView*>(control)) {
            QRect row = table->visualRect(table->currentIndex());
            row.setLeft(0);
            row.setRight(table->viewport()->width() - 1);
            const QRect rowArea = inWindow(table->viewport(), row);
            EXPECT_GE(changed(before, after, rowArea), 2 * (rowArea.width() + rowArea.height()))
                << "the focused row";
        }
        control->clearFocus();
    }
}

TEST_P(FocusContrastTest, EveryTextReadsAtFourAndAHalfToOne) {
    if (platform::buildProfile() != platform::Profile::linuxOS)
        GTEST_SKIP() << "the macOS profile keeps the Mac's system colours, which the Mac adapts";
    probe->window()->setFocus(); // no ring over what is measured
    probe->healthTable()->clearSelection();
    probe->table()->clearSelection();
    const QImage image = shot();

    struct Text {
        std::string name;
        QRect region;      // in the window
        QPoint background; // in the window
    };
    std::vector<Text> texts;
    QTableView* health = probe->healthTable();
    for (int row = 0; row < health->model()->rowCount(); ++row) {
        const QRect cell = health->visualRect(health->model()->index(row, 1));
        texts.push_back({"status " + health->model()->index(row, 1).data().toString().toStdString(),
                         inWindow(health->viewport(), cell),
                         inWindow(health->viewport(), cell).topLeft() + QPoint(2, 2)});
    }
    auto label = [&](QWidget* widget, const std::string& name) {
        const QRect area = inWindow(widget);
        texts.push_back({name, area, area.topLeft() + QPoint(1, 1)});
    };
    label(probe->statusLabel(), "status line");
    label(probe->window()->findChild<QWidget*>("cleanupNote"), "note");
    for (QWidget* tile : probe->window()->findChildren<QWidget*>(QRegularExpression("^tile:"))) {
        for (QLabel* text : tile->findChildren<QLabel*>())
            label(text, tile->objectName().toStdString() + " " + text->text().toStdString());
    }
    const QRect log = inWindow(probe->logView()->viewport());
    texts.push_back({"log", log, log.topLeft() + QPoint(1, 1)});
    // The white label on the blue button: behind it, the button's fill left of the label.
    QPushButton* clean = probe->cleanButton();
    const QRect button = inWindow(clean);
    texts.push_back({"Move to Trash...", button.adjusted(4, 4, -4, -4),
                     QPoint(button.left() + 5, button.center().y())});

    for (const Text& text : texts) {
        const double ratio = strongest(image, text.region, text.background);
        EXPECT_GE(ratio, 4.5) << text.name;
        std::printf("%s %s: %.2f\n", GetParam().name, text.name.c_str(), ratio);
    }
}

INSTANTIATE_TEST_SUITE_P(Palettes, FocusContrastTest, ::testing::ValuesIn(palettes),
                         [](const ::testing::TestParamInfo<PaletteCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace zuz::test
