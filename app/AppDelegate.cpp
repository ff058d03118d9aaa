#include "app/AppDelegate.h"

#include "app/AppInfo.h"
#include "app/Bundle.h"
#include "app/CleanupProgress.h"
#include "app/Colors.h"
#include "app/Logo.h"
#include "app/Presentation.h"
#include "app/PutBackFlow.h"
#include "app/ScanTotal.h"
#include "app/ScreenFit.h"
#include "app/ShowFilesDialog.h"
#include "app/StartupNote.h"
#include "app/StatusLine.h"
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
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#if defined(__SANITIZE_THREAD__)
// GCC announces ThreadSanitizer through a macro of its own, Clang through __has_feature, so both
// are mapped to one name that the rest of the code tests.
#define ZUZ_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
// The feature test is nested inside the check that __has_feature exists, because a preprocessor
// without it cannot parse the call, even behind an && on the same line.
#define ZUZ_THREAD_SANITIZER 1
#endif
#endif
#ifdef ZUZ_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace zuz {

namespace {

// How long a finished bar stays full before the timer in finishProgress empties it.
constexpr int progressResetMilliseconds = 800;

// Blocks handed from one thread to another go through Qt's own queues, whose mutexes
// ThreadSanitizer cannot see in a Qt built without it (an idle pool thread is woken, not started;
// a busy main thread picks up posted events without a wake-up). A sanitizer build says what Qt
// guarantees: everything done before the hand-over happens before the block runs.
#ifdef ZUZ_THREAD_SANITIZER
void handingOver(const void* token) {
    // Marks everything this thread has written so far as published under the token's address. Only
    // an acquire on the same address pairs with it, so both sides of a hand-over must use the same
    // token.
    __tsan_release(const_cast<void*>(token));
}
void takingOver(const void* token) {
    __tsan_acquire(const_cast<void*>(token));
}
#else
// Empty in ordinary builds, so callers need no condition of their own.
void handingOver(const void*) {}
void takingOver(const void*) {}
#endif

// Runs `block` on Qt's global thread pool.
void startInBackground(std::function<void()> block) {
    // Only the address matters, the value is never read. Being static, it outlives every task and
    // can be used in the lambda below without a capture.
    static const char token = 0;
    std::function<void()> task = [block = std::move(block)] {
        takingOver(&token);
        block();
    };
    // Must come before start(): a pool thread may run the task before start() has even returned.
    handingOver(&token);
    QThreadPool::globalInstance()->start(std::move(task));
}

// One block for the main thread, carried by a posted event that is whole before it is posted.
class PostedBlock : public QEvent {
public:
    // The number is reserved once, on the first call. That call may come from a pool thread
    // through post, and a local static is initialised safely even when two threads arrive
    // together.
    static Type eventType() {
        static const Type type = Type(QEvent::registerEventType());
        return type;
    }
    // The block is moved into the event, so its captures live exactly as long as the event does.
    explicit PostedBlock(std::function<void()> block)
        : QEvent(eventType()), block_(std::move(block)) {}
    void run() const { block_(); }

private:
    std::function<void()> block_;
};

// The length is passed explicitly because a string_view need not end in a zero byte.
QString qtext(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Keeps the application's font family and changes only size and weight. Sizes are pixels, the same
// unit as the fixed heights used in the layout.
QFont systemFont(int pixelSize, QFont::Weight weight) {
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// Sets all three colour groups, so the text does not change shade when the window loses focus or
// the widget is disabled. Used on the header, whose background is the same in light and dark mode.
void setFixedTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::WindowText, color);
    widget->setPalette(palette);
}

// Buttons on the dark header: translucent white, the cleanup button filled with system blue.
QString headerButtonStyle() {
    const QColor blue = tintColor(ColorRole::systemBlue, QApplication::palette());
    return QStringLiteral(
               "QPushButton { color: white; background: rgba(255,255,255,0.13);"
               " border: 1px solid rgba(255,255,255,0.22); border-radius: 6px;"
               " padding: 4px 14px; }"
               "QPushButton:hover { background: rgba(255,255,255,0.20); }"
               "QPushButton:pressed { background: rgba(255,255,255,0.30); }"
               // A white 2-pixel ring: well over 3:1 against the header and the blue button.
               "QPushButton:focus { border: 2px solid white; padding: 3px 13px; }"
               "QPushButton:disabled { color: rgba(255,255,255,0.35);"
               " background: rgba(255,255,255,0.06); border: 1px solid rgba(255,255,255,0.10); }"
               "QPushButton#cleanButton:enabled { background: %1; border: 1px solid %1; }"
               "QPushButton#cleanButton:enabled:focus { border: 2px solid white; }"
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
    // These are the object names Qt gives the labels inside a message box. If one did not match,
    // its rule would simply have no effect.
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
    // Return presses the focused button, whichever it is; none is the default of its own.
    for (QPushButton* button : {cancel, move}) {
        button->setAutoDefault(true);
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
    healthTable_ = new CheckTableView(window_);

    scanButton_ = new QPushButton(QStringLiteral("Scan"), window_);
    refreshHealthButton_ = new QPushButton(QStringLiteral("Refresh Health"), window_);
    copyReportButton_ = new QPushButton(QStringLiteral("Copy Report"), window_);
    aboutButton_ = new QPushButton(QStringLiteral("About"), window_);
    cleanButton_ = new QPushButton(QStringLiteral("Move to Trash..."), window_);

    statusLabel_ = new StatusLine(QStringLiteral("Ready to scan."), window_);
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

    cleanupProgress_ = new CleanupProgress(
        statusLabel_, progressIndicator_,
        [this](std::function<void()> block) { post(std::move(block)); },
        [this](const QString& line) { appendLog(line); }, this);
    makePutBackFlow();
}

// The order matters: background blocks use cleaner_ and healthMonitor_ through a plain `this`, so
// they must end before any member goes. The wait covers the whole global pool and runs no events,
// so no posted block can touch the window meanwhile. The window goes next, while the vectors given
// to its models still exist.
AppDelegate::~AppDelegate() {
    // A background block still using the engine finishes first; what it posted afterwards is
    // dropped together with this object.
    QThreadPool::globalInstance()->waitForDone();
    delete window_;
}

// May be called from any thread; the block runs on the thread this object lives on.
void AppDelegate::post(std::function<void()> block) {
    // Posted events to one receiver are delivered in the order they were posted.
    auto* event = new PostedBlock(std::move(block));
    // The event's own address is the token, so each hand-over pairs only with its own delivery in
    // customEvent.
    handingOver(event);
    // From here on Qt owns the event and deletes it after delivery. It may already be gone when
    // this returns, so it must not be touched again.
    QCoreApplication::postEvent(this, event);
}

// The cast below is sound because the type number was reserved for PostedBlock alone; any other
// event goes to the base class.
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
    // What a cleanup that ended in the middle left in the Trash; before any scan, off the main
    // thread, and only under the cleanup lock (a running cleanup settles it itself).
    startInBackground([this] { cleaner_.settleLeftovers(); });
    putBack_->refresh();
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
    const WindowShortcuts keys = windowShortcuts(profile_);

    // On a Mac the roles move About and Quit into the system's application menu. The underlined
    // letters open the menus with Alt.
    QMenu* appMenu = mainMenu->addMenu(QStringLiteral("&") + qtext(appinfo::productName));
    QAction* about = appMenu->addAction(QStringLiteral("About Quorvalent Zuz Ovizivu"));
    about->setMenuRole(QAction::AboutRole);
    connect(about, &QAction::triggered, this, &AppDelegate::showAbout);
    appMenu->addSeparator();
    QAction* quit = appMenu->addAction(QStringLiteral("Quit Quorvalent Zuz Ovizivu"));
    quit->setMenuRole(QAction::QuitRole);
    quit->setShortcut(keys.quit);
    // Through the window's close, which waits for a running cleanup.
    connect(quit, &QAction::triggered, window_, &QWidget::close, Qt::QueuedConnection);

    QMenu* actions = mainMenu->addMenu(QStringLiteral("&Actions"));
    scanAction_ = addButtonAction(actions, scanButton_, keys.scan);
    refreshHealthAction_ = addButtonAction(actions, refreshHealthButton_, keys.refreshHealth);
    cleanAction_ = addButtonAction(actions, cleanButton_, keys.moveToTrash);
    putBack_->addTo(actions);
    actions->addSeparator();
    addButtonAction(actions, copyReportButton_, keys.copyReport);

    QMenu* tools = mainMenu->addMenu(QStringLiteral("&Tools"));
    const WindowWords& words = windowWords(profile_);
    QAction* activityMonitor = tools->addAction(qtext(words.systemMonitor));
    connect(activityMonitor, &QAction::triggered, this, &AppDelegate::openActivityMonitor);
    QAction* diskUtility = tools->addAction(qtext(words.diskUtility));
    connect(diskUtility, &QAction::triggered, this, &AppDelegate::openDiskUtility);
    watchToolAvailability(tools, activityMonitor, diskUtility);

    window_->setMenuBar(mainMenu);
    enableMenuKeys(mainMenu, keys.menuKey);
}

void AppDelegate::buildUI() {
    QApplication::setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());

    // The window: 960 x 820 of content below the menu bar, centred, no smaller than 840 x 740
    // or than its parts need (set once they are laid out, below); on a smaller screen, no
    // larger than the screen, the column scrolling inside.
    window_->setWindowTitle(qtext(appinfo::productName));
    auto* content = new QWidget;
    content->setObjectName("content");
    window_->setCentralWidget(scrollingColumn(content));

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
        // Return presses the focused button, as Space does; outside a dialog that is all it does.
        button->setAutoDefault(true);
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
    // A detail too long for the narrowest window scrolls sideways; its tool tip shows it whole.
    healthTable_->setLastColumnFitsText(true);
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
    logView_->setAccessibleName(QStringLiteral("Log"));
    // Read with the arrows; Tab moves on.
    logView_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    logView_->setTabChangesFocus(true);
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
    // "Show Files…" beside the cache table, and on its rows' context menu; one part of the column.
    auto* cachePart = new QWidget;
    auto* cacheRow = new QHBoxLayout(cachePart);
    cacheRow->setContentsMargins(0, 0, 0, 0);
    cacheRow->addWidget(table_, 1);
    QPushButton* showFilesButton = installShowFiles(
        table_,
        [this](int row) -> const ScanResult* {
            return row >= 0 && size_t(row) < results_.size() ? &results_[size_t(row)] : nullptr;
        },
        window_);
    cacheRow->addWidget(showFilesButton, 0, Qt::AlignTop);
    mainStack->addWidget(cachePart);
    mainStack->addWidget(logView_);
    healthTable_->setMinimumHeight(160);
    table_->setFixedHeight(130);
    logView_->setFixedHeight(88);
    for (QLabel* label :
         {static_cast<QLabel*>(note), static_cast<QLabel*>(statusLabel_), healthLabel, cacheLabel})
        label->setSizePolicy(label->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    // A fixed minimum would override the layout's own: with the parts' fonts the column needs
    // more than 740 high, and below that the parts would be drawn over each other.
    const QSize columnMinimum = QSize(840, 740).expandedTo(mainStack->totalMinimumSize());
    content->setMinimumSize(mainStack->totalMinimumSize());
    keepOnScreen(window_, columnMinimum, QSize(960, 820).expandedTo(columnMinimum));

    // The keyboard: reading order, the tiles left out; a visible ring on the scrolling parts.
    setTabOrder({refreshHealthButton_, scanButton_, copyReportButton_, aboutButton_, cleanButton_,
                 healthTable_, table_, showFilesButton, logView_});
    enableControlTab(window_);
    for (QWidget* part : {static_cast<QWidget*>(healthTable_), static_cast<QWidget*>(table_),
                          static_cast<QWidget*>(logView_)})
        new FocusRing(part);

    window_->installEventFilter(this);
    window_->show();
    window_->raise();
    window_->activateWindow();
    scanButton_->setFocus(Qt::OtherFocusReason);
}

// Puts one of the controller's value labels under a new title in a rounded box. The label moves
// into the box, but the controller keeps its pointer and updates the text through showTile. The
// box has no parent until the caller adds it to a layout.
QWidget* AppDelegate::metricTile(const QString& title, ElidedLabel* valueLabel) {
    auto* titleLabel = new ElidedLabel(title);
    titleLabel->setFont(systemFont(12, QFont::Medium));
    setTextColor(titleLabel, ColorRole::secondaryLabel);
    valueLabel->setFont(systemFont(21, QFont::DemiBold));

    // Both colours are given as functions rather than fixed values, unlike the header's fill, so
    // they can follow the palette.
    auto* box = new RoundedBox(
        [](const QPalette& palette) { return palette.color(QPalette::Base); }, separatorColor, 8);
    box->setObjectName(QStringLiteral("tile:") + title);
    // Of the 72, the margins take 12 above and 12 below, leaving 48 for title and value.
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

// The result is null when neither place yields a logo; callers must check, as buildUI and
// showAbout do before scaling it.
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
    view->setTabKeyNavigation(false);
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
    if (scanAction_) {
        scanAction_->setEnabled(scanButton_->isEnabled());
        refreshHealthAction_->setEnabled(refreshHealthButton_->isEnabled());
        cleanAction_->setEnabled(cleanButton_->isEnabled());
    }
    if (putBack_)
        putBack_->updateEnabled();
}

void AppDelegate::beginWork() {
    QWidget* origin = window_->focusWidget();
    isBusy_ = true;
    updateControls();
    workflowFocus_.begin(window_, origin);
}

void AppDelegate::endWork() {
    // A cleanup's own button is greyed out afterwards: the cache table, where it was chosen.
    workflowFocus_.end(table_);
}

// Hands the busy flag to the model along with the reload, so it must be called after the flag is
// set or cleared, not before.
void AppDelegate::reloadTable() {
    tableModel_->reload(isBusy_);
}

void AppDelegate::reloadHealthTable() {
    healthTableModel_->reload();
}

// Refuses changes while a job runs, since that job will replace the results. It also refuses a row
// outside the list, such as row 3 of three results, and a row with no files. An accepted change
// updates the status line, the tiles and the cleanup button at once.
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

// Two of the tiles are worked out from healthChecks_, so new health rows must be stored before
// this is called.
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
    endWork();
}

// Fills the bar, whatever its range, and empties it after a short delay. Without a message, the
// status line written by applyResults stays as it is.
void AppDelegate::finishProgress(const std::optional<QString>& message) {
    progressIndicator_->stopAnimation();
    progressIndicator_->setIndeterminate(false);
    progressIndicator_->setDoubleValue(progressIndicator_->maxValue());
    if (message)
        statusLabel_->setText(*message);
    // The pending timer and progressReset_ share this item, so it survives until the timer fires
    // even if a later job has replaced the member.
    auto item = std::make_shared<WorkItem>();
    QPointer<AppDelegate> weakSelf(this);
    // The timer belongs to the application and may fire after this object is gone; the guarded
    // pointer then makes the block do nothing.
    item->block = [weakSelf] {
        if (weakSelf)
            weakSelf->progressIndicator_->setDoubleValue(0);
    };
    progressReset_ = item;
    // A single-shot timer started this way gives no handle to stop it, so cancelling sets a flag
    // that is read when it fires.
    QTimer::singleShot(progressResetMilliseconds, QCoreApplication::instance(), [item] {
        if (!item->cancelled)
            item->block();
    });
}

// Called before a new job uses the bar. Without it, a scan started 300 ms after the last job ended
// would see its bar drop to zero 500 ms later. Before the first job there is no item, and nothing
// happens.
void AppDelegate::cancelProgressReset() {
    if (progressReset_)
        progressReset_->cancel();
}

void AppDelegate::appendLog(const QString& line) {
    // Appended, not set anew: assistive technology hears of the new line alone.
    logView_->appendPlainText(line);
    logView_->moveCursor(QTextCursor::End);
    logView_->verticalScrollBar()->setValue(logView_->verticalScrollBar()->maximum());
}

// Scan and refresh

void AppDelegate::scanCaches() {
    if (isBusy_)
        return;
    results_.clear();
    beginWork();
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
    beginWork();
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

    beginWork();
    isCleaning_ = true;
    reloadTable();
    cancelProgressReset();
    int64_t files = 0;
    for (const ScanResult& result : selection)
        files += int64_t(result.candidates.size());
    cleanupProgress_->start(files);

    startInBackground(
        [this, selection = std::move(selection), progress = cleanupProgress_->report()] {
            // The real process list and the real Trash; each message reaches the log as it comes.
            const CleanupResult outcome = cleaner_.clean(
                selection,
                [this](const std::string& line) {
                    post([this, text = QString::fromStdString(line)] { appendLog(text); });
                },
                progress);
            post([this] {
                cleanupProgress_->stop();
                if (!cleanupProgress_->isFinishing())
                    statusLabel_->setText(QStringLiteral("Refreshing after cleanup..."));
            });
            // A window on its way out does not wait for the new figures.
            std::vector<ScanResult> fresh;
            std::vector<HealthCheck> checks;
            if (!cleanupProgress_->isFinishing()) {
                fresh = cleaner_.scan();
                checks = checksFor(fresh);
            }
            post([this, fresh = std::move(fresh), checks = std::move(checks), outcome]() mutable {
                isCleaning_ = false;
                const QString message = qtext(cleanupOutcomeText(outcome));
                if (cleanupProgress_->isFinishing()) {
                    appendLog(message);
                    window_->close();
                    return;
                }
                applyResults(std::move(fresh), std::move(checks));
                appendLog(message);
                finishProgress(message);
                putBack_->refresh();
            });
        });
}

void AppDelegate::putBackLastCleanup() {
    putBack_->run();
}

void AppDelegate::makePutBackFlow() {
    PutBackFlow::Hooks hooks;
    hooks.isBusy = [this] {
        return isBusy_;
    };
    hooks.inBackground = [](std::function<void()> block) {
        startInBackground(std::move(block));
    };
    hooks.post = [this](std::function<void()> block) {
        post(std::move(block));
    };
    hooks.begin = [this](const QString& status) {
        beginWork();
        reloadTable();
        cancelProgressReset();
        statusLabel_->setText(status);
        progressIndicator_->setIndeterminate(true);
        progressIndicator_->startAnimation();
    };
    hooks.finished = [this](const QStringList& lines, const QString& outcome) {
        for (const QString& line : lines)
            appendLog(line);
        if (!isBusy_) {
            // Nothing was asked or run.
            appendLog(outcome);
            statusLabel_->setText(outcome);
            return;
        }
        // The files are back in the caches: the figures are scanned again, as after a cleanup.
        statusLabel_->setText(QStringLiteral("Refreshing after Put Back..."));
        startInBackground([this, outcome] {
            std::vector<ScanResult> fresh = cleaner_.scan();
            std::vector<HealthCheck> checks = checksFor(fresh);
            post([this, fresh = std::move(fresh), checks = std::move(checks), outcome]() mutable {
                applyResults(std::move(fresh), std::move(checks));
                appendLog(outcome);
                finishProgress(outcome);
            });
        });
    };
    putBack_ = new PutBackFlow(cleaner_.home(), logView_, std::move(hooks), this);
}

// Report, About and tools

std::string AppDelegate::healthReportText() const {
    const QString date = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    return zuz::healthReportText(healthChecks_, results_, date.toStdString());
}

// Also works while a job runs, since it reads only what the main thread holds. During a scan that
// means the earlier health rows with an empty list of results.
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
    // Serves as the fallback: the logo replaces this icon below only if one was found.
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
    // Strict parsing rejects a malformed address instead of repairing it, and one without a scheme
    // is refused too, so nothing is opened in either case.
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
    // Files are moving: the window stays, says so, and closes once the cleanup is done.
    if (watched == window_ && event->type() == QEvent::Close && isCleaning_) {
        event->ignore();
        cleanupProgress_->finish();
        return true;
    }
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
