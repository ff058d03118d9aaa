#include "app/AppDelegate.h"

#include "app/AppInfo.h"
#include "app/Bundle.h"
#include "app/Colors.h"
#include "app/Logo.h"
#include "app/Presentation.h"
#include "app/ScanTotal.h"
#include "app/StartupNote.h"
#include "app/TableAccessible.h"
#include "app/TableModels.h"
#include "app/ToolsMenu.h"
#include "app/Widgets.h"
#include "app/Words.h"
#include "platform/ByteCount.h"
#include "platform/Launcher.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#if defined(__SANITIZE_THREAD__)
#define ZUZ_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZUZ_THREAD_SANITIZER 1
#endif
#endif
#ifdef ZUZ_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace zuz {

namespace {

constexpr int progressResetMilliseconds = 800;

// Blocks handed from one thread to another go through Qt's own queues, whose mutexes
// ThreadSanitizer cannot see in a Qt built without it (an idle pool thread is woken, not started;
// a busy main thread picks up posted events without a wake-up). A sanitizer build says what Qt
// guarantees: everything done before the hand-over happens before the block runs.
#ifdef ZUZ_THREAD_SANITIZER
void handingOver(const void* token) {
    __tsan_release(const_cast<void*>(token));
}
void takingOver(const void* token) {
    __tsan_acquire(const_cast<void*>(token));
}
#else
void handingOver(const void*) {}
void takingOver(const void*) {}
#endif

// Runs `block` on Qt's global thread pool.
void startInBackground(std::function<void()> block) {
    static const char token = 0;
    std::function<void()> task = [block = std::move(block)] {
        takingOver(&token);
        block();
    };
    handingOver(&token);
    QThreadPool::globalInstance()->start(std::move(task));
}

// One block for the main thread, carried by a posted event that is whole before it is posted.
class PostedBlock : public QEvent {
public:
    static Type eventType() {
        static const Type type = Type(QEvent::registerEventType());
        return type;
    }
    explicit PostedBlock(std::function<void()> block)
        : QEvent(eventType()), block_(std::move(block)) {}
    void run() const { block_(); }

private:
    std::function<void()> block_;
};

QString qtext(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QFont systemFont(int pixelSize, QFont::Weight weight) {
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

void setFixedTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::WindowText, color);
    widget->setPalette(palette);
}

// Buttons on the dark header: translucent white, the cleanup button filled with system blue.
QString headerButtonStyle() {
    const QColor blue = resolveColor(ColorRole::systemBlue);
    return QStringLiteral(
               "QPushButton { color: white; background: rgba(255,255,255,0.13);"
               " border: 1px solid rgba(255,255,255,0.22); border-radius: 6px;"
               " padding: 4px 14px; }"
               "QPushButton:hover { background: rgba(255,255,255,0.20); }"
               "QPushButton:pressed { background: rgba(255,255,255,0.30); }"
               "QPushButton:focus { border: 1px solid rgba(255,255,255,0.55); }"
               "QPushButton:disabled { color: rgba(255,255,255,0.35);"
               " background: rgba(255,255,255,0.06); border: 1px solid rgba(255,255,255,0.10); }"
               "QPushButton#cleanButton:enabled { background: %1; border: 1px solid %1; }"
               "QPushButton#cleanButton:enabled:pressed { background: %2; }")
        .arg(blue.name(), blue.darker(125).name());
}

void showTile(ElidedLabel* label, const TileValue& value) {
    label->setText(qtext(value.text));
    setTextColor(label, value.color);
}

} // namespace

// Alerts read like a Mac's: the message in bold over a comfortably wide explanation.
static void styleAlert(QMessageBox& alert) {
    alert.setStyleSheet(QStringLiteral("QLabel#qt_msgbox_label { font-weight: 600; }"
                                       "QLabel#qt_msgbox_informativelabel { min-width: 360px; }"));
}

bool confirmCleanupWithAlert(QWidget* parent, const QString& message,
                             const QString& informativeText) {
    QMessageBox alert(parent);
    alert.setIcon(QMessageBox::Warning);
    alert.setWindowTitle(qtext(appinfo::productName));
    alert.setTextFormat(Qt::PlainText);
    alert.setText(message);
    alert.setInformativeText(informativeText);
    QPushButton* cancel = alert.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Not an accept role: the button box would make that one the Return key's default.
    QPushButton* move =
        alert.addButton(QStringLiteral("Move to Trash"), QMessageBox::DestructiveRole);
    for (QPushButton* button : {cancel, move}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    alert.setEscapeButton(cancel);
    styleAlert(alert);
    // The space bar presses the focused button: let that be Cancel once the alert is up.
    QMetaObject::invokeMethod(
        cancel, [cancel] { cancel->setFocus(Qt::OtherFocusReason); }, Qt::QueuedConnection);
    alert.setWindowModality(Qt::ApplicationModal);
    alert.exec();
    return alert.clickedButton() == move;
}

AppDelegate::AppDelegate() : AppDelegate(CacheCleaner(), HealthMonitor()) {}

AppDelegate::AppDelegate(CacheCleaner cleaner, HealthMonitor healthMonitor,
                         ConfirmCleanup confirmCleanup, platform::Profile profile)
    : cleaner_(std::move(cleaner)), healthMonitor_(std::move(healthMonitor)),
      confirmCleanup_(confirmCleanup ? std::move(confirmCleanup) : confirmCleanupWithAlert),
      profile_(profile) {
    initWindowResources();
    window_ = new QMainWindow;
    window_->resize(960, 820);

    tableModel_ = new CacheTableModel(
        results_, [this](int row, bool on) { toggleSelection(row, on); }, window_);
    healthTableModel_ = new HealthTableModel(healthChecks_, window_);
    installCheckTableAccessible();
    table_ = new CheckTableView(window_);
    healthTable_ = new QTableView(window_);

    scanButton_ = new QPushButton(QStringLiteral("Scan"), window_);
    refreshHealthButton_ = new QPushButton(QStringLiteral("Refresh Health"), window_);
    copyReportButton_ = new QPushButton(QStringLiteral("Copy Report"), window_);
    aboutButton_ = new QPushButton(QStringLiteral("About"), window_);
    cleanButton_ = new QPushButton(QStringLiteral("Move to Trash..."), window_);

    statusLabel_ = new ElidedLabel(QStringLiteral("Ready to scan."), window_);
    progressIndicator_ = new ProgressIndicator(window_);
    logView_ = new QPlainTextEdit(window_);
    overallValueLabel_ = new ElidedLabel(QStringLiteral("-"), window_);
    freeSpaceValueLabel_ = new ElidedLabel(QStringLiteral("-"), window_);
    recoverableValueLabel_ = new ElidedLabel(QStringLiteral("-"), window_);
    attentionValueLabel_ = new ElidedLabel(QStringLiteral("-"), window_);

    // Names for tests and for the accessibility tree.
    window_->setObjectName("window");
    table_->setObjectName("table");
    healthTable_->setObjectName("healthTable");
    scanButton_->setObjectName("scanButton");
    refreshHealthButton_->setObjectName("refreshHealthButton");
    copyReportButton_->setObjectName("copyReportButton");
    aboutButton_->setObjectName("aboutButton");
    cleanButton_->setObjectName("cleanButton");
    statusLabel_->setObjectName("statusLabel");
    progressIndicator_->setObjectName("progressIndicator");
    logView_->setObjectName("logView");
    overallValueLabel_->setObjectName("overallValueLabel");
    freeSpaceValueLabel_->setObjectName("freeSpaceValueLabel");
    recoverableValueLabel_->setObjectName("recoverableValueLabel");
    attentionValueLabel_->setObjectName("attentionValueLabel");
}

AppDelegate::~AppDelegate() {
    // A background block still using the engine finishes first; what it posted afterwards is
    // dropped together with this object.
    QThreadPool::globalInstance()->waitForDone();
    delete window_;
}

void AppDelegate::post(std::function<void()> block) {
    // Posted events to one receiver are delivered in the order they were posted.
    auto* event = new PostedBlock(std::move(block));
    handingOver(event);
    QCoreApplication::postEvent(this, event);
}

void AppDelegate::customEvent(QEvent* event) {
    if (event->type() != PostedBlock::eventType())
        return QObject::customEvent(event);
    takingOver(event);
    static_cast<PostedBlock*>(event)->run();
}

// Launch

void AppDelegate::applicationDidFinishLaunching() {
    installMenus();
    buildUI();
    updateControls();
    const std::optional<uint64_t> free = cleaner_.availableDiskSpace();
    if (free) {
        freeSpaceValueLabel_->setText(qtext(platform::formatByteCount(*free)));
        statusLabel_->setText(QStringLiteral("Ready. Click Scan to check safe cleanup items."));
    }
    // Scan and Move to Trash... stay, and find nothing, as the engine decides; the status line
    // and the log say why.
    startupNote_ = windowStartupNote(cleaner_.home());
    if (!startupNote_.isEmpty()) {
        statusLabel_->setText(startupNote_);
        appendLog(startupNote_);
    }
}

void AppDelegate::installMenus() {
    auto* mainMenu = new QMenuBar(window_);

    // On a Mac the roles move About and Quit into the system's application menu.
    QMenu* appMenu = mainMenu->addMenu(qtext(appinfo::productName));
    QAction* about = appMenu->addAction(QStringLiteral("About Quorvalent Zuz Ovizivu"));
    about->setMenuRole(QAction::AboutRole);
    connect(about, &QAction::triggered, this, &AppDelegate::showAbout);
    appMenu->addSeparator();
    QAction* quit = appMenu->addAction(QStringLiteral("Quit Quorvalent Zuz Ovizivu"));
    quit->setMenuRole(QAction::QuitRole);
    quit->setShortcut(QKeySequence::Quit);
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

    QMenu* tools = mainMenu->addMenu(QStringLiteral("Tools"));
    const WindowWords& words = windowWords(profile_);
    QAction* activityMonitor = tools->addAction(qtext(words.systemMonitor));
    connect(activityMonitor, &QAction::triggered, this, &AppDelegate::openActivityMonitor);
    QAction* diskUtility = tools->addAction(qtext(words.diskUtility));
    connect(diskUtility, &QAction::triggered, this, &AppDelegate::openDiskUtility);
    watchToolAvailability(tools, activityMonitor, diskUtility);

    window_->setMenuBar(mainMenu);
}

void AppDelegate::buildUI() {
    QApplication::setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());

    // The window: 960 x 820 of content below the menu bar, centred, no smaller than 840 x 740
    // or than its parts need (set once they are laid out, below).
    window_->setWindowTitle(qtext(appinfo::productName));
    auto* content = new QWidget;
    window_->setCentralWidget(content);
    const int menuHeight =
        window_->menuBar()->isNativeMenuBar() ? 0 : window_->menuBar()->sizeHint().height();
    window_->resize(960, 820 + menuHeight);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        window_->move(available.center() - QPoint(window_->width() / 2, window_->height() / 2));
    }

    auto* titleLabel = new QLabel(qtext(appinfo::productName));
    titleLabel->setFont(systemFont(24, QFont::DemiBold));
    const WindowWords& words = windowWords(profile_);
    auto* subtitleLabel = new QLabel(qtext(words.subtitle));
    subtitleLabel->setFont(systemFont(13, QFont::Normal));

    connect(scanButton_, &QPushButton::clicked, this, &AppDelegate::scanCaches);
    connect(refreshHealthButton_, &QPushButton::clicked, this, &AppDelegate::refreshHealth);
    connect(copyReportButton_, &QPushButton::clicked, this, &AppDelegate::copyReport);
    connect(aboutButton_, &QPushButton::clicked, this, &AppDelegate::showAbout);
    connect(cleanButton_, &QPushButton::clicked, this, &AppDelegate::cleanSelected);
    setTint(cleanButton_, ColorRole::systemBlue);
    for (QPushButton* button :
         {refreshHealthButton_, scanButton_, copyReportButton_, aboutButton_, cleanButton_}) {
        button->setAutoDefault(false);
        button->setMinimumHeight(28);
        button->setFont(systemFont(13, QFont::Normal));
    }

    // Header: title row, subtitle and the button row on a dark rounded box.
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(8);
    for (QPushButton* button :
         {refreshHealthButton_, scanButton_, copyReportButton_, aboutButton_, cleanButton_})
        buttonRow->addWidget(button);
    buttonRow->addStretch(1);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    const QPixmap logo = logoImage();
    if (!logo.isNull()) {
        auto* logoView = new QLabel;
        logoView->setObjectName("logoView");
        logoView->setFixedSize(34, 34);
        const qreal ratio = window_->devicePixelRatioF();
        QPixmap scaled =
            logo.scaled(QSize(34, 34) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(ratio);
        logoView->setPixmap(scaled);
        logoView->setAlignment(Qt::AlignCenter);
        titleRow->addWidget(logoView, 0, Qt::AlignVCenter);
    }
    titleRow->addWidget(titleLabel, 0, Qt::AlignVCenter);
    titleRow->addStretch(1);

    auto* headerText = new QVBoxLayout;
    headerText->setSpacing(4);
    headerText->addLayout(titleRow);
    headerText->addWidget(subtitleLabel);

    auto* headerBox =
        new RoundedBox([](const QPalette&) { return QColor::fromRgbF(0.08, 0.10, 0.13); }, {}, 8);
    headerBox->setObjectName("headerBox");
    headerBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedTextColor(titleLabel, Qt::white);
    setFixedTextColor(subtitleLabel, QColor::fromRgbF(0.82, 0.82, 0.82));
    auto* headerContent = new QVBoxLayout(headerBox);
    headerContent->setSpacing(12);
    headerContent->setContentsMargins(16, 14, 16, 14);
    headerContent->addLayout(headerText);
    headerContent->addLayout(buttonRow);
    headerBox->setStyleSheet(headerButtonStyle());

    // A thin determinate bar, range 0 to 1, empty.
    progressIndicator_->setIndeterminate(false);
    progressIndicator_->setMinValue(0);
    progressIndicator_->setMaxValue(1);
    progressIndicator_->setDoubleValue(0);
    progressIndicator_->setFixedHeight(6);

    auto* tileRow = new QWidget;
    tileRow->setObjectName("tileRow");
    auto* tiles = new QHBoxLayout(tileRow);
    tiles->setContentsMargins(0, 0, 0, 0);
    tiles->setSpacing(10);
    tiles->addWidget(metricTile(qtext(words.overallTile), overallValueLabel_), 1);
    tiles->addWidget(metricTile(QStringLiteral("Free Space"), freeSpaceValueLabel_), 1);
    tiles->addWidget(metricTile(QStringLiteral("Eligible Cache"), recoverableValueLabel_), 1);
    tiles->addWidget(metricTile(QStringLiteral("Attention"), attentionValueLabel_), 1);
    tileRow->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    healthTable_->setModel(healthTableModel_);
    configureTable(healthTable_,
                   {{"healthName", 190}, {"healthStatus", 120}, {"healthDetail", 560}});
    healthTable_->setAccessibleName(QStringLiteral("Daily Health"));
    auto* healthLabel = new QLabel(QStringLiteral("Daily Health"));
    healthLabel->setFont(systemFont(15, QFont::DemiBold));

    table_->setModel(tableModel_);
    configureTable(table_, {{"selected", 44}, {"name", 190}, {"size", 110}, {"description", 430}});
    table_->setItemDelegateForColumn(CacheTableModel::selected, new CenteredCheckDelegate(table_));
    table_->setAccessibleName(QStringLiteral("Safe Cleanup"));
    auto* cacheLabel = new QLabel(QStringLiteral("Safe Cleanup"));
    cacheLabel->setFont(systemFont(15, QFont::DemiBold));

    const QString noteText = qtext(words.cleanupNote);
    auto* note = new ElidedLabel(noteText);
    note->setObjectName("cleanupNote");
    note->setToolTip(noteText);
    note->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setTextColor(note, ColorRole::secondaryLabel);
    statusLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    logView_->setReadOnly(true);
    QFont logFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    logFont.setPixelSize(12);
    logFont.setWeight(QFont::Normal);
    logView_->setFont(logFont);
    setTextColor(logView_, ColorRole::secondaryLabel);

    // The single column; only the health table takes extra height.
    auto* mainStack = new QVBoxLayout(content);
    mainStack->setContentsMargins(20, 20, 20, 20);
    mainStack->setSpacing(12);
    mainStack->addWidget(headerBox);
    mainStack->addWidget(progressIndicator_);
    mainStack->addWidget(tileRow);
    mainStack->addWidget(note, 0, Qt::AlignLeft);
    mainStack->addWidget(statusLabel_);
    mainStack->addWidget(healthLabel, 0, Qt::AlignLeft);
    mainStack->addWidget(healthTable_, 1);
    mainStack->addWidget(cacheLabel, 0, Qt::AlignLeft);
    mainStack->addWidget(table_);
    mainStack->addWidget(logView_);
    healthTable_->setMinimumHeight(160);
    table_->setFixedHeight(130);
    logView_->setFixedHeight(88);
    for (QLabel* label :
         {static_cast<QLabel*>(note), static_cast<QLabel*>(statusLabel_), healthLabel, cacheLabel})
        label->setSizePolicy(label->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    // A fixed minimum would override the layout's own: with the parts' fonts the column needs
    // more than 740 high, and below that the parts would be drawn over each other.
    content->setMinimumSize(QSize(840, 740).expandedTo(mainStack->totalMinimumSize()));

    window_->installEventFilter(this);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

QWidget* AppDelegate::metricTile(const QString& title, ElidedLabel* valueLabel) {
    auto* titleLabel = new ElidedLabel(title);
    titleLabel->setFont(systemFont(12, QFont::Medium));
    setTextColor(titleLabel, ColorRole::secondaryLabel);
    valueLabel->setFont(systemFont(21, QFont::DemiBold));

    auto* box = new RoundedBox(
        [](const QPalette& palette) { return palette.color(QPalette::Base); }, separatorColor, 8);
    box->setObjectName(QStringLiteral("tile:") + title);
    box->setFixedHeight(72);
    box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(14, 12, 14, 12);
    stack->setSpacing(4);
    stack->addWidget(titleLabel);
    stack->addWidget(valueLabel);
    stack->addStretch(1);
    return box;
}

QPixmap AppDelegate::logoImage() const {
    // The bundle's own resources first; the copy compiled into the window serves when there is
    // no bundle or it holds no readable logo.
    if (const std::optional<BundleInfo> bundle = mainBundle()) {
        QPixmap logo = findLogo(bundle->resourceDirectory, bundle->iconFile);
        if (!logo.isNull())
            return logo;
    }
    return findLogo(qtext(appinfo::resourceDirectory), qtext(appinfo::iconFile));
}

void AppDelegate::configureTable(QTableView* view,
                                 const std::vector<std::pair<const char*, int>>& columns) {
    view->setAlternatingRowColors(true);
    view->setShowGrid(false);
    view->setWordWrap(false);
    view->setTextElideMode(Qt::ElideRight);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view->setFrameShape(QFrame::StyledPanel);
    view->verticalHeader()->hide();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(30);
    view->verticalHeader()->setMinimumSectionSize(30);
    QHeaderView* header = view->horizontalHeader();
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setHighlightSections(false);
    header->setSectionsClickable(false);
    header->setStretchLastSection(true);
    for (size_t i = 0; i < columns.size(); ++i)
        header->resizeSection(int(i), columns[i].second);
}

// Buttons and state

void AppDelegate::updateControls() {
    scanButton_->setEnabled(!isBusy_);
    refreshHealthButton_->setEnabled(!isBusy_);
    const bool selection = std::any_of(results_.begin(), results_.end(), [](const ScanResult& r) {
        return r.selected && !r.candidates.empty();
    });
    cleanButton_->setEnabled(!isBusy_ && selection);
}

void AppDelegate::reloadTable() {
    tableModel_->reload(isBusy_);
}

void AppDelegate::reloadHealthTable() {
    healthTableModel_->reload();
}

void AppDelegate::toggleSelection(int tag, bool on) {
    if (isBusy_)
        return;
    if (tag < 0 || size_t(tag) >= results_.size())
        return;
    ScanResult& result = results_[size_t(tag)];
    if (result.candidates.empty())
        return;
    result.selected = on;
    updateStatus();
    updateControls();
}

// Status, progress and log

void AppDelegate::updateStatus() {
    const uint64_t total = totalBytes(results_);
    statusLabel_->setText(startupNote_.isEmpty()
                              ? qtext(statusLine(results_, cleaner_.availableDiskSpace()))
                              : startupNote_);
    updateSummaryTiles(total);
}

void AppDelegate::updateSummaryTiles(uint64_t totalRecoverable) {
    // Asked again on purpose: the figure is never cached between updates.
    showTile(freeSpaceValueLabel_, freeSpaceTile(cleaner_.availableDiskSpace()));
    showTile(recoverableValueLabel_, recoverableTile(totalRecoverable));
    showTile(attentionValueLabel_, attentionTile(healthChecks_));
    showTile(overallValueLabel_, overallTile(healthChecks_));
}

std::vector<HealthCheck> AppDelegate::checksFor(const std::vector<ScanResult>& results) const {
    return healthMonitor_.checks(cleaner_.availableDiskSpace(), scanTotal(results));
}

void AppDelegate::applyResults(std::vector<ScanResult> results, std::vector<HealthCheck> checks) {
    results_ = std::move(results);
    healthChecks_ = std::move(checks);
    reloadHealthTable();
    isBusy_ = false;
    updateControls();
    // After the flag is cleared, so the check boxes come back enabled.
    reloadTable();
    updateStatus();
}

void AppDelegate::finishProgress(const std::optional<QString>& message) {
    progressIndicator_->stopAnimation();
    progressIndicator_->setIndeterminate(false);
    progressIndicator_->setDoubleValue(progressIndicator_->maxValue());
    if (message)
        statusLabel_->setText(*message);
    auto item = std::make_shared<WorkItem>();
    QPointer<AppDelegate> weakSelf(this);
    item->block = [weakSelf] {
        if (weakSelf)
            weakSelf->progressIndicator_->setDoubleValue(0);
    };
    progressReset_ = item;
    QTimer::singleShot(progressResetMilliseconds, QCoreApplication::instance(), [item] {
        if (!item->cancelled)
            item->block();
    });
}

void AppDelegate::cancelProgressReset() {
    if (progressReset_)
        progressReset_->cancel();
}

void AppDelegate::appendLog(const QString& line) {
    const QString old = logView_->toPlainText();
    logView_->setPlainText(old.isEmpty() ? line : old + '\n' + line);
    logView_->moveCursor(QTextCursor::End);
    logView_->verticalScrollBar()->setValue(logView_->verticalScrollBar()->maximum());
}

// Scan and refresh

void AppDelegate::scanCaches() {
    if (isBusy_)
        return;
    results_.clear();
    isBusy_ = true;
    updateControls();
    reloadTable();
    logView_->setPlainText(QString());
    const auto targets = cleaner_.targets();
    const double stepCount = double(targets.size()) + 1;
    cancelProgressReset();
    progressIndicator_->stopAnimation();
    progressIndicator_->setIndeterminate(false);
    progressIndicator_->setMinValue(0);
    progressIndicator_->setMaxValue(std::max(1.0, stepCount));
    progressIndicator_->setDoubleValue(0);
    statusLabel_->setText(QStringLiteral("Scanning cache files..."));

    // The block touches no controller state: only the engine, its captures and posted blocks.
    startInBackground([this, targets] {
        std::vector<ScanResult> list;
        // The user's group is looked up once for the whole scan.
        const platform::Owner user = cleaner_.owner();
        for (size_t position = 0; position < targets.size(); ++position) {
            const CacheTarget target = targets[position];
            post([this, position, target] {
                statusLabel_->setText(QStringLiteral("Scanning ") + qtext(target.name()) +
                                      QStringLiteral("..."));
                progressIndicator_->setDoubleValue(std::clamp(double(position),
                                                              progressIndicator_->minValue(),
                                                              progressIndicator_->maxValue()));
            });
            ScanResult result = cleaner_.scan(target, user);
            if (isListed(result))
                list.push_back(std::move(result));
        }
        post([this, count = targets.size()] {
            statusLabel_->setText(QStringLiteral("Refreshing health checks..."));
            progressIndicator_->setDoubleValue(std::clamp(
                double(count), progressIndicator_->minValue(), progressIndicator_->maxValue()));
        });
        std::vector<HealthCheck> checks = checksFor(list);
        // Moved, not copied: a large scan's candidates would keep the main thread busy for
        // several frames.
        post([this, list = std::move(list), checks = std::move(checks)]() mutable {
            applyResults(std::move(list), std::move(checks));
            finishProgress(std::nullopt);
            appendLog(QStringLiteral("Scan complete."));
            if (!startupNote_.isEmpty())
                appendLog(startupNote_);
        });
    });
}

void AppDelegate::refreshHealth() {
    if (isBusy_)
        return;
    isBusy_ = true;
    updateControls();
    reloadTable();
    cancelProgressReset();
    statusLabel_->setText(QStringLiteral("Refreshing health checks..."));
    progressIndicator_->setIndeterminate(true);
    progressIndicator_->startAnimation();
    std::vector<ScanResult> copy = results_;

    startInBackground([this, copy = std::move(copy)] {
        std::vector<HealthCheck> checks = checksFor(copy);
        post([this, copy, checks = std::move(checks)] {
            applyResults(copy, checks);
            finishProgress(std::nullopt);
            appendLog(QStringLiteral("Health checks refreshed."));
        });
    });
}

// Cleanup

void AppDelegate::cleanSelected() {
    if (isBusy_)
        return;
    std::vector<ScanResult> selection = cleanupSelection(results_);
    if (selection.empty())
        return;
    if (!confirmCleanup_(window_, QStringLiteral("Move selected cache files to Trash?"),
                         qtext(cleanupConfirmationText(selection, profile_))))
        return;

    isBusy_ = true;
    updateControls();
    reloadTable();
    cancelProgressReset();
    statusLabel_->setText(QStringLiteral("Moving selected cache files to Trash..."));
    progressIndicator_->setIndeterminate(true);
    progressIndicator_->startAnimation();

    startInBackground([this, selection = std::move(selection)] {
        // The real process list and the real Trash; each message reaches the log as it comes.
        const CleanupResult outcome = cleaner_.clean(selection, [this](const std::string& line) {
            post([this, text = QString::fromStdString(line)] { appendLog(text); });
        });
        post([this] { statusLabel_->setText(QStringLiteral("Refreshing after cleanup...")); });
        std::vector<ScanResult> fresh = cleaner_.scan();
        std::vector<HealthCheck> checks = checksFor(fresh);
        post([this, fresh = std::move(fresh), checks = std::move(checks), outcome]() mutable {
            applyResults(std::move(fresh), std::move(checks));
            const QString message = qtext(cleanupOutcomeText(outcome));
            appendLog(message);
            finishProgress(message);
        });
    });
}

// Report, About and tools

std::string AppDelegate::healthReportText() const {
    const QString date = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    return zuz::healthReportText(healthChecks_, results_, date.toStdString());
}

void AppDelegate::copyReport() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QString text = QString::fromStdString(healthReportText());
    clipboard->clear();
    clipboard->setText(text);
    appendLog(QStringLiteral("Health report copied to clipboard."));
}

void AppDelegate::showAbout() {
    QMessageBox alert(window_);
    alert.setWindowTitle(QStringLiteral("About Quorvalent Zuz Ovizivu"));
    alert.setTextFormat(Qt::PlainText);
    alert.setText(QStringLiteral("About Quorvalent Zuz Ovizivu"));
    alert.setInformativeText(QStringLiteral("Version ") + shortVersionString() +
                             QStringLiteral("\n") + qtext(windowWords(profile_).aboutLine));
    alert.setIcon(QMessageBox::Information);
    const QPixmap logo = logoImage();
    if (!logo.isNull()) {
        const qreal ratio = window_->devicePixelRatioF();
        QPixmap icon =
            logo.scaled(QSize(64, 64) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        icon.setDevicePixelRatio(ratio);
        alert.setIconPixmap(icon);
    }
    QPushButton* visit =
        alert.addButton(QStringLiteral("Visit Quorvalent"), QMessageBox::AcceptRole);
    alert.addButton(QStringLiteral("Close"), QMessageBox::RejectRole);
    styleAlert(alert);
    alert.setWindowModality(Qt::ApplicationModal);
    alert.exec();
    if (alert.clickedButton() != visit)
        return;
    const QUrl url(qtext(appinfo::makerUrl), QUrl::StrictMode);
    if (url.isValid() && !url.isRelative())
        QDesktopServices::openUrl(url);
}

void AppDelegate::openActivityMonitor() {
    platform::openActivityMonitor();
}

void AppDelegate::openDiskUtility() {
    platform::openDiskUtility();
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event) {
    // The desktop switched between light and dark: the named colours follow.
    if (watched == window_ && event->type() == QEvent::ApplicationPaletteChange) {
        refreshNamedColors(window_);
        if (auto* header = window_->findChild<QWidget*>("headerBox"))
            header->setStyleSheet(headerButtonStyle());
        table_->viewport()->update();
        healthTable_->viewport()->update();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace zuz
