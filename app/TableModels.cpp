#include "app/TableModels.h"

#include "app/Colors.h"
#include "app/Presentation.h"
#include "platform/Text.h"

#include <QApplication>
#include <QBrush>
#include <QFont>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QTextDocument>

namespace zuz {

namespace {

QString qtext(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Tool tips render anything that looks like markup as rich text; process names and tool
// output reach these cells, so such a text is shown escaped, exactly as written.
QString plainToolTip(const QString& text) {
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

QFont statusFont() {
    QFont font = QApplication::font();
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

HealthTableModel::HealthTableModel(const std::vector<HealthCheck>& checks, QObject* parent)
    : QAbstractTableModel(parent), checks_(checks) {}

void HealthTableModel::reload() {
    beginResetModel();
    rows_ = int(checks_.size());
    endResetModel();
}

int HealthTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

int HealthTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columnCount_;
}

const char* HealthTableModel::identifier(int column) {
    switch (column) {
    case healthName:
        return "healthName";
    case healthStatus:
        return "healthStatus";
    case healthDetail:
        return "healthDetail";
    }
    return "";
}

QVariant HealthTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_ || index.row() >= int(checks_.size()))
        return {};
    const HealthCheck& check = checks_[size_t(index.row())];
    std::string_view text;
    switch (index.column()) {
    case healthName:
        text = check.name;
        break;
    case healthStatus:
        text = statusText(check.status);
        break;
    case healthDetail:
        text = check.detail;
        break;
    default:
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        // One line per row, as the reports print it.
        return qtext(platform::oneLine(text));
    case Qt::ToolTipRole:
        return plainToolTip(qtext(text));
    case Qt::TextAlignmentRole:
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ForegroundRole:
        if (index.column() == healthStatus)
            return QBrush(resolveColor(statusColor(check.status)));
        return {};
    case Qt::FontRole:
        if (index.column() == healthStatus)
            return statusFont();
        return {};
    }
    return {};
}

QVariant HealthTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case healthName:
        return QStringLiteral("Check");
    case healthStatus:
        return QStringLiteral("Status");
    case healthDetail:
        return QStringLiteral("Detail");
    }
    return {};
}

Qt::ItemFlags HealthTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

CacheTableModel::CacheTableModel(const std::vector<ScanResult>& results, Toggle toggle,
                                 QObject* parent)
    : QAbstractTableModel(parent), results_(results), toggle_(std::move(toggle)) {}

void CacheTableModel::reload(bool busy) {
    beginResetModel();
    rows_ = int(results_.size());
    busy_ = busy;
    endResetModel();
}

int CacheTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

int CacheTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columnCount_;
}

const char* CacheTableModel::identifier(int column) {
    switch (column) {
    case selected:
        return "selected";
    case name:
        return "name";
    case size:
        return "size";
    case description:
        return "description";
    }
    return "";
}

const ScanResult* CacheTableModel::resultAt(int row) const {
    if (row < 0 || row >= rows_ || row >= int(results_.size()))
        return nullptr;
    return &results_[size_t(row)];
}

QVariant CacheTableModel::data(const QModelIndex& index, int role) const {
    const ScanResult* result = index.isValid() ? resultAt(index.row()) : nullptr;
    if (!result)
        return {};
    if (index.column() == selected) {
        switch (role) {
        case Qt::CheckStateRole:
            return result->selected ? Qt::Checked : Qt::Unchecked;
        case Qt::AccessibleTextRole:
            return QStringLiteral("Select ") + qtext(result->target.name());
        }
        return {};
    }
    QString text;
    switch (index.column()) {
    case name:
        text = qtext(result->target.name());
        break;
    case size:
        text = qtext(sizeText(*result));
        break;
    case description:
        text = qtext(result->target.description());
        break;
    default:
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        return text;
    case Qt::ToolTipRole:
        return plainToolTip(text);
    case Qt::TextAlignmentRole:
        return int((index.column() == size ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    return {};
}

bool CacheTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || index.column() != selected || !index.isValid())
        return false;
    // A greyed-out box cannot be flipped by any route: a click, a key or assistive technology.
    if (!flags(index).testFlag(Qt::ItemIsEnabled))
        return false;
    if (toggle_)
        toggle_(index.row(), value.value<Qt::CheckState>() == Qt::Checked);
    // Shows the tick the controller kept, which is the old one when it refused the change.
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

QVariant CacheTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // The size title sits over its right-aligned figures.
    if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole)
        return int((section == size ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case selected:
        return QString();
    case name:
        return QStringLiteral("Cache");
    case size:
        return QStringLiteral("Size");
    case description:
        return QStringLiteral("Cache details");
    }
    return {};
}

Qt::ItemFlags CacheTableModel::flags(const QModelIndex& index) const {
    const ScanResult* result = index.isValid() ? resultAt(index.row()) : nullptr;
    if (!result)
        return Qt::NoItemFlags;
    if (index.column() != selected)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Decided when the cells are rebuilt: a busy controller or nothing to move disables it.
    Qt::ItemFlags flags = Qt::ItemIsUserCheckable | Qt::ItemIsSelectable;
    if (!busy_ && !result->candidates.empty())
        flags |= Qt::ItemIsEnabled;
    return flags;
}

QRect CenteredCheckDelegate::checkRect(const QStyleOptionViewItem& option, const QWidget* widget) {
    QStyle* style = widget ? widget->style() : QApplication::style();
    const int width = style->pixelMetric(QStyle::PM_IndicatorWidth, &option, widget);
    const int height = style->pixelMetric(QStyle::PM_IndicatorHeight, &option, widget);
    return QStyle::alignedRect(option.direction, Qt::AlignCenter, QSize(width, height),
                               option.rect);
}

void CenteredCheckDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    background.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    const bool enabled =
        index.flags().testFlag(Qt::ItemIsEnabled) && option.state.testFlag(QStyle::State_Enabled);
    const bool on = index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
    paintCheckBox(painter, checkRect(option, widget), on, enabled, option.palette);
}

void CenteredCheckDelegate::paintCheckBox(QPainter* painter, const QRect& rect, bool on,
                                          bool enabled, const QPalette& palette) {
    // Drawn here, not by the style: Fusion outlines an empty box in a shade of the window
    // colour, which on a dark palette is nearly the colour of the table itself. The outline
    // and the tick come from the text colour, so they stand out in light and dark alike; a
    // disabled box is fainter but still plainly there.
    const QColor text = palette.color(QPalette::Active, QPalette::Text);
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    QColor outline = text;
    outline.setAlphaF(enabled ? 0.6 : 0.32);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    const QRectF box = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = base;
    if (on)
        fill = enabled ? resolveColor(ColorRole::systemBlue, palette) : outline;
    painter->setPen(QPen(on && enabled ? fill : outline, 1.0));
    painter->setBrush(fill);
    painter->drawRoundedRect(box, 3, 3);
    if (on) {
        QPen tick(enabled ? QColor(Qt::white) : base, 1.8);
        tick.setCapStyle(Qt::RoundCap);
        tick.setJoinStyle(Qt::RoundJoin);
        painter->setPen(tick);
        painter->setBrush(Qt::NoBrush);
        const QPointF points[] = {
            {box.left() + box.width() * 0.24, box.top() + box.height() * 0.52},
            {box.left() + box.width() * 0.43, box.top() + box.height() * 0.72},
            {box.left() + box.width() * 0.77, box.top() + box.height() * 0.30},
        };
        painter->drawPolyline(points, 3);
    }
    painter->restore();
}

bool CenteredCheckDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                        const QStyleOptionViewItem& option,
                                        const QModelIndex& index) {
    const Qt::ItemFlags flags = index.flags();
    if (!flags.testFlag(Qt::ItemIsUserCheckable) || !flags.testFlag(Qt::ItemIsEnabled))
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Swallowed so a press on the box does not start an edit or a drag.
        return mouse->button() == Qt::LeftButton &&
               checkRect(option, option.widget).contains(mouse->position().toPoint());
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton ||
            !checkRect(option, option.widget).contains(mouse->position().toPoint()))
            return false;
        break;
    }
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Space && key->key() != Qt::Key_Select)
            return false;
        break;
    }
    default:
        return false;
    }
    const auto state = index.data(Qt::CheckStateRole).value<Qt::CheckState>();
    return model->setData(index, state == Qt::Checked ? Qt::Unchecked : Qt::Checked,
                          Qt::CheckStateRole);
}

} // namespace zuz
