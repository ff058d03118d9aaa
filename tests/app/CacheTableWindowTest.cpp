// The window over a table with one more row, defined in the test alone: the row appears once its
// root exists, the cache table keeps its height and scrolls, and the status line, the report and
// the confirmation sum over every row.
#include "WindowTestSupport.h"
#include "platform/ByteCount.h"
#include "support/CacheRoots.h"
#include "support/FakeCache.h"

#include <QScrollBar>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace zuz::test {
namespace {

namespace fs = std::filesystem;

QString bytes(uint64_t count) {
    return QString::fromStdString(platform::formatByteCount(count));
}

uint64_t allocated(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? uint64_t(status.st_blocks) * 512 : 0;
}

class CacheTableWindow : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        if (::geteuid() == 0)
            GTEST_SKIP() << "the cache engine refuses root; run as an ordinary user";
        scanOptions.targets = tableWithFakeCache();
    }
    void scanAndWait() {
        probe->scanButton()->click();
        ASSERT_TRUE(waitFor([&] { return !probe->isBusy(); }));
    }
    QString cell(int row, int column) const { return cacheCell(row, column).data().toString(); }
};

TEST_F(CacheTableWindow, AFurtherRowAppearsOnceItsRootExists) {
    launch();
    const int height = probe->table()->height();
    scanAndWait();
    ASSERT_EQ(probe->table()->model()->rowCount(), 3);

    const std::string pip = cacheRoot(CacheTarget::pip) + "ab/cd/ef/" + wheelLeaf + "/x.whl";
    const uint64_t pipBytes = allocated(home.writeFile(pip, 4096));
    const std::string fake = home.writeFile(fakeCacheRoot + "ab/old.blob", 20000);
    const uint64_t fakeBytes = allocated(fake);
    scanAndWait();
    QAbstractItemModel* model = probe->table()->model();
    ASSERT_EQ(model->rowCount(), 4);
    EXPECT_EQ(cell(0, CacheTableModel::name), "After Effects Disk Cache");
    EXPECT_EQ(cell(2, CacheTableModel::name), "pip Wheel Cache");
    EXPECT_EQ(cell(3, CacheTableModel::name), "Fake Tool Cache");
    EXPECT_EQ(cell(3, CacheTableModel::size), bytes(fakeBytes));
    EXPECT_EQ(cell(3, CacheTableModel::description), "Fake objects. Quit the fake tool first.");
    EXPECT_TRUE(probe->statusLabel()->text().startsWith("Found " + bytes(pipBytes + fakeBytes) +
                                                        "; selected " + bytes(0) + "."))
        << probe->statusLabel()->text().toStdString();
    EXPECT_EQ(probe->recoverableValueLabel()->text(), bytes(pipBytes + fakeBytes));
    EXPECT_TRUE(QString::fromStdString(probe->healthReportText())
                    .contains("\n- Fake Tool Cache: " + bytes(fakeBytes) + "\n"));

    // The table keeps its height; the fourth row is reached by scrolling.
    EXPECT_EQ(probe->table()->height(), height);
    QScrollBar* scrollBar = probe->table()->verticalScrollBar();
    EXPECT_TRUE(waitFor([&] { return scrollBar->maximum() > 0; }));

    clickCheckBox(2);
    clickCheckBox(3);
    EXPECT_EQ(tick(3), Qt::Checked);
    EXPECT_TRUE(probe->statusLabel()->text().contains("; selected " + bytes(pipBytes + fakeBytes)))
        << probe->statusLabel()->text().toStdString();
    answer = false;
    QTest::mouseClick(probe->cleanButton(), Qt::LeftButton);
    ASSERT_EQ(confirmations.size(), 1u);
    EXPECT_TRUE(confirmations[0].second.startsWith("Up to 2 files from pip Wheel Cache, Fake Tool "
                                                   "Cache. "))
        << confirmations[0].second.toStdString();

    // The fake row alone: other tests run python3 as this user meanwhile, which rightly keeps
    // the pip row busy.
    clickCheckBox(2);
    EXPECT_EQ(tick(2), Qt::Unchecked);
    answer = true;
    QTest::mouseClick(probe->cleanButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !probe->isBusy(); }));
    EXPECT_FALSE(fs::exists(fake));
    EXPECT_TRUE(fs::exists(home.path(pip)));
    EXPECT_TRUE(fs::exists(home.path(".local/share/Trash/files/old.blob")));
}

} // namespace
} // namespace zuz::test
