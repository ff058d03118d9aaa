// zuz-bench-show-files [--rows N] [--runs N]: the time from asking for the Show Files dialog of a
// cache with N candidates (30,000 by default, the scan's budget) to its first painted frame,
// offscreen; then the time one typed filter takes. Prints one line per measure:
//   LABEL  median-ms  min-ms  max-ms
#include "app/ShowFilesDialog.h"

#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Candidates as pip's cache holds them: 2/2/2/50 hex folders, a few files in each.
zuz::ScanResult makeResult(int rows) {
    zuz::ScanResult result{zuz::CacheTarget::pip, {}, false, false};
    result.candidates.reserve(size_t(rows));
    const char* hex = "0123456789abcdef";
    for (int i = 0; i < rows; ++i) {
        const unsigned key = unsigned(i / 3) * 2654435761u;
        std::string a{hex[key >> 28], hex[(key >> 24) & 15]};
        std::string b{hex[(key >> 20) & 15], hex[(key >> 16) & 15]};
        std::string c{hex[(key >> 12) & 15], hex[(key >> 8) & 15]};
        std::string leaf(50, hex[key & 15]);
        zuz::CacheCandidate candidate;
        candidate.components = {a, b, c, leaf,
                                "package_" + std::to_string(i) + "-1.0-py3-none-any.whl"};
        candidate.bytes = uint64_t(4096 + (i % 97) * 512);
        candidate.stamp.size = int64_t(candidate.bytes);
        candidate.stamp.modifiedSeconds = 1'700'000'000 + int64_t(i) * 37;
        result.candidates.push_back(std::move(candidate));
    }
    return result;
}

struct Figures {
    double median, min, max;
};

Figures summary(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.front(), ms.back()};
}

} // namespace

int main(int argc, char** argv) {
    int rows = 30000, runs = 9;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rows") == 0)
            rows = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::atoi(argv[i + 1]);
    }
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    const zuz::ScanResult result = makeResult(rows);

    using Clock = std::chrono::steady_clock;
    const auto since = [](Clock::time_point start) {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    std::vector<double> open, filter;
    for (int run = 0; run < runs + 1; ++run) {
        const auto start = Clock::now();
        auto* dialog = new zuz::ShowFilesDialog(result, nullptr);
        dialog->show();
        QApplication::processEvents();
        dialog->table()->viewport()->repaint();
        const double opened = since(start);
        const auto typed = Clock::now();
        dialog->filterField()->setText(QStringLiteral("package_12"));
        dialog->table()->viewport()->repaint();
        const double filtered = since(typed);
        delete dialog;
        QApplication::processEvents();
        if (run == 0)
            continue; // warm-up: fonts, styles and the platform load once
        open.push_back(opened);
        filter.push_back(filtered);
    }
    const Figures o = summary(open), f = summary(filter);
    std::printf("show-files-open\t%.1f\t%.1f\t%.1f\n", o.median, o.min, o.max);
    std::printf("show-files-filter\t%.1f\t%.1f\t%.1f\n", f.median, f.min, f.max);
    return 0;
}
