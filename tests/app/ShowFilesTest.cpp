// "Show Files…" against a real scan of a temporary home: the dialog lists exactly the row's
// candidates, and its footer gives the row's bytes.

#include "WindowTestSupport.h"
#include "app/ShowFilesDialog.h"
#include "health/CacheTotal.h"
#include "support/CacheRoots.h"

#include <QAction>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <sys/stat.h>

namespace zuz::test {
namespace {

const std::string pipFolder = cacheRoot(CacheTarget::pip) + "ab/cd/ef/" + wheelLeaf + "/";

int rowOf(CacheTarget target) {
    const auto all = CacheTarget::allCases();
    return int(std::find(all.begin(), all.end(), target) - all.begin());
}

class ShowFilesTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        if (::geteuid() == 0)
            GTEST_SKIP() << "the cache engine refuses root; run as an ordinary user";
        for (const char* name : {"a.whl", "b b.whl", "c%.whl", "zz.whl"})
            pipFiles.push_back(home.writeFile(pipFolder + name, 3000 + 9000 * pipFiles.size()));
        home.writeFile(pipFolder + "young.whl", 4096, 1);
        home.writeFile(pipFolder + ".hidden.whl");
        home.writeFile(cacheRoot(CacheTarget::xcode) + "ABC/M.pcm");
        launch();
        probe->scanButton()->click();
        ASSERT_TRUE(waitFor([&] { return !probe->isBusy(); }));
    }

    QPushButton* button() const {
        return probe->window()->findChild<QPushButton*>("showFilesButton");
    }
    ShowFilesDialog* dialog() const { return probe->window()->findChild<ShowFilesDialog*>(); }

    // The texts of one column of the dialog's table, as shown.
    static QStringList column(const ShowFilesDialog* d, int column) {
        QStringList texts;
        const QAbstractItemModel* model = d->table()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            texts << model->index(row, column).data().toString();
        return texts;
    }

    std::vector<std::string> pipFiles;
};

TEST_F(ShowFilesTest, PipListsExactlyItsCandidatesAndTheRowsBytes) {
    ASSERT_NE(button(), nullptr);
    EXPECT_FALSE(button()->isEnabled()); // no row selected yet
    probe->table()->selectRow(rowOf(CacheTarget::pip));
    ASSERT_TRUE(button()->isEnabled());
    button()->click();
    ShowFilesDialog* d = nullptr;
    ASSERT_TRUE(waitFor([&] { return (d = dialog()) && d->isVisible(); }));

    const ScanResult& pip = probe->results()[size_t(rowOf(CacheTarget::pip))];
    ASSERT_EQ(pip.target, CacheTarget::pip);
    uint64_t bytes = 0;
    QStringList expected;
    for (const std::string& file : pipFiles) {
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        bytes += uint64_t(st.st_blocks) * 512;
        expected << QString::fromStdString(
            file.substr(home.path(cacheRoot(CacheTarget::pip)).size()));
    }
    // Sorted by path at first.
    EXPECT_EQ(column(d, CandidateTableModel::path), expected);
    EXPECT_EQ(pip.bytes(), bytes);
    const QString rowSize =
        probe->table()->model()->index(rowOf(CacheTarget::pip), 2).data().toString();
    EXPECT_EQ(rowSize, QString::fromStdString(cacheSizeText(bytes, false)));
    EXPECT_EQ(d->footer()->text(), showFilesFooter(4, bytes, false, 4, bytes));
    EXPECT_TRUE(d->footer()->text().endsWith(": " + rowSize)) << d->footer()->text().toStdString();
    EXPECT_TRUE(d->footer()->text().startsWith("4 files, ")) << d->footer()->text().toStdString();

    // Sorted by size, largest first, as the header sets it.
    QHeaderView* header = d->table()->horizontalHeader();
    header->setSortIndicator(CandidateTableModel::size, Qt::DescendingOrder);
    EXPECT_EQ(column(d, CandidateTableModel::path),
              (QStringList{expected[3], expected[2], expected[1], expected[0]}));

    // Typing filters by path; the footer keeps the whole and adds what it shows.
    QTest::keyClicks(d->filterField(), "B B");
    EXPECT_EQ(column(d, CandidateTableModel::path), QStringList{expected[1]});
    struct stat st {};
    ASSERT_EQ(::stat(pipFiles[1].c_str(), &st), 0);
    EXPECT_EQ(d->footer()->text(),
              showFilesFooter(4, bytes, false, 1, uint64_t(st.st_blocks) * 512));
    EXPECT_EQ(d->copiedText(), expected[1] + "\t" + QString::number(uint64_t(st.st_blocks) * 512) +
                                   "\t" + column(d, CandidateTableModel::modified)[0] + "\n");
    d->filterField()->clear();
    EXPECT_EQ(d->copiedText().count('\n'), 4);
    d->copyButton()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), d->copiedText());
    d->close();
}

// The row's context menu holds the same action; a row whose scan stopped at its budget says
// "(partial)" in the footer as in the row.
TEST_F(ShowFilesTest, ContextMenuAndPartialRows) {
    std::vector<ScanResult> results = probe->results();
    results[size_t(rowOf(CacheTarget::pip))].limited = true;
    probe->applyResults(results, probe->healthChecks());
    auto* action = probe->table()->findChild<QAction*>("showFilesAction");
    ASSERT_NE(action, nullptr);
    EXPECT_FALSE(action->isEnabled());
    probe->table()->selectRow(rowOf(CacheTarget::pip));
    ASSERT_TRUE(action->isEnabled());
    action->trigger();
    ShowFilesDialog* d = nullptr;
    ASSERT_TRUE(waitFor([&] { return (d = dialog()) && d->isVisible(); }));
    const uint64_t bytes = results[size_t(rowOf(CacheTarget::pip))].bytes();
    EXPECT_EQ(d->footer()->text(), showFilesFooter(4, bytes, true, 4, bytes));
    EXPECT_TRUE(d->footer()->text().endsWith(" (partial)"));
    d->close();
    // A new scan replaces the rows: the selection, and with it the action, goes.
    probe->applyResults(results, probe->healthChecks());
    EXPECT_FALSE(button()->isEnabled());
}

} // namespace
} // namespace zuz::test
