/*
 * Keeps short messages as rows of a list model and finds the overlay that shows each one. AppToast
 * asks forContext for an overlay and inserts; the entry's single-shot timer then calls dismiss,
 * which marks the row as leaving and starts the same timer again for removeEntry. Entries are
 * addressed by id, since rows shift when earlier ones go. The registry is shared without a lock,
 * so attaching, lookup and destruction belong on one thread.
 */
#include "services/toast.h"

#include "platform/app_logger.h"

#include <QTimer>
#include <QWindow>

namespace {
const app_logger::LogArea kLog("Toast");
}  // namespace

namespace {

struct Registry {
    // The window serves only as a key and is not dereferenced through the map; a value turns null
    // when its overlay is destroyed.
    QHash<QObject*, QPointer<ToastOverlay>> byWindow;
    QPointer<ToastOverlay> application;
};

Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

QString toastTypeName(ToastType type) {
    switch (type) {
    case ToastType::success: return QStringLiteral("_ToastType.success");
    case ToastType::error: return QStringLiteral("_ToastType.error");
    case ToastType::info: return QStringLiteral("_ToastType.info");
    case ToastType::warning: return QStringLiteral("_ToastType.warning");
    }
    return {};
}

const ToastStyle& toastStyle(ToastType type) {
    // Text on the dark backgrounds takes the lighter shade of its hue (as info always did),
    // and warning text on its light background a deeper amber: each reaches 4.5 : 1.
    static const ToastStyle success{
        3000, QColor(0x2E7D32), QColor(0x81C784), QColor(0xE8F5E9), QColor(0x1B3A1E), QStringLiteral("check_circle")};
    static const ToastStyle info{
        3000, QColor(0x1565C0), QColor(0x64B5F6), QColor(0xE3F2FD), QColor(0x1B2A3A), QStringLiteral("info")};
    static const ToastStyle warning{
        3000, QColor(0xB35808), QColor(0xF57F17), QColor(0xFFF8E1), QColor(0x3A321B), QStringLiteral("home_warning")};
    static const ToastStyle error{
        4000, QColor(0xC62828), QColor(0xE57373), QColor(0xFFEBEE), QColor(0x3A1B1B), QStringLiteral("error_outline")};
    switch (type) {
    case ToastType::success: return success;
    case ToastType::info: return info;
    case ToastType::warning: return warning;
    case ToastType::error: break;
    }
    // A value outside the enum also ends here and is drawn as an error.
    return error;
}

ToastOverlay::ToastOverlay(QObject* parent) : QAbstractListModel(parent) {}

ToastOverlay::~ToastOverlay() {
    auto& r = registry();
    // QPointers are cleared in QObject's own destructor, which runs after this one, so the
    // comparison still finds this overlay. The whole map is walked because one overlay may serve
    // several windows.
    for (auto it = r.byWindow.begin(); it != r.byWindow.end();)
        it = it.value() == this ? r.byWindow.erase(it) : std::next(it);
}

int ToastOverlay::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_entries.size());
}

QVariant ToastOverlay::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Entry& e = m_entries[static_cast<size_t>(index.row())];
    const ToastStyle& s = toastStyle(e.kind);
    switch (role) {
    case IdRole: return e.id;
    case Qt::DisplayRole:
    case MessageRole: return e.message;
    case KindRole: return toastTypeName(e.kind);
    case ColorRole: return s.color;
    case DarkColorRole: return s.darkColor;
    case BackgroundRole: return s.background;
    case DarkBackgroundRole: return s.darkBackground;
    case IconRole: return s.icon;
    case LeavingRole: return e.leaving;
    case DurationRole: return e.durationMs;
    default: return {};
    }
}

QHash<int, QByteArray> ToastOverlay::roleNames() const {
    return {{IdRole, "toastId"},
            {MessageRole, "message"},
            {KindRole, "kind"},
            {ColorRole, "lightColor"},
            {DarkColorRole, "darkColor"},
            {BackgroundRole, "lightBackground"},
            {DarkBackgroundRole, "darkBackground"},
            {IconRole, "icon"},
            {LeavingRole, "leaving"},
            {DurationRole, "duration"}};
}

int ToastOverlay::rowOf(int id) const {
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].id == id) return static_cast<int>(i);
    return -1;
}

bool ToastOverlay::contains(int id) const { return rowOf(id) >= 0; }

bool ToastOverlay::isLeaving(int id) const {
    const int row = rowOf(id);
    return row >= 0 && m_entries[static_cast<size_t>(row)].leaving;
}

int ToastOverlay::insert(const QString& message, ToastType kind, int durationMs) {
    const int id = m_nextId++;
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    // The id is captured, not the row, because toasts need not leave in order: an error shown for
    // 4000 ms and an info added 500 ms later for 3000 ms end at 4000 and 3500, so row 1 goes
    // before row 0.
    connect(timer, &QTimer::timeout, this, [this, id] { dismiss(id); });
    const int row = rowCount();
    beginInsertRows({}, row, row);
    m_entries.push_back(Entry{id, message, kind, durationMs, false, timer});
    endInsertRows();
    emit countChanged();
    timer->start(durationMs);
    return id;
}

void ToastOverlay::dismiss(int id) {
    const int row = rowOf(id);
    if (row < 0) return;
    Entry& e = m_entries[static_cast<size_t>(row)];
    // A tap during the exit animation must not start its time again and so put off the removal.
    if (e.leaving) return;
    e.leaving = true;
    // The display timer is done with; the same timer now measures the exit animation.
    e.timer->stop();
    disconnect(e.timer, &QTimer::timeout, this, nullptr);
    connect(e.timer, &QTimer::timeout, this, [this, id] { removeEntry(id); });
    e.timer->start(kExitMs);
    // The local name hides the member function, hence the explicit this.
    const QModelIndex index = this->index(row);
    emit dataChanged(index, index, {LeavingRole});
}

void ToastOverlay::removeEntry(int id) {
    const int row = rowOf(id);
    if (row < 0) return;
    beginRemoveRows({}, row, row);
    // Copied out first, since the erase destroys the entry that holds the pointer.
    QTimer* timer = m_entries[static_cast<size_t>(row)].timer;
    m_entries.erase(m_entries.begin() + row);
    endRemoveRows();
    // Deleted later, not here: this method runs inside the timer's own timeout signal.
    timer->deleteLater();
    emit countChanged();
}

void ToastOverlay::attach(QObject* window, ToastOverlay* overlay) {
    auto& r = registry();
    r.byWindow.insert(window, overlay);
    // The first overlay keeps this role while it lives; once it is destroyed the pointer is null
    // and the next attach takes over.
    if (!r.application) r.application = overlay;
}

ToastOverlay* ToastOverlay::forContext(QObject* context) {
    auto& r = registry();
    // The nearest registered ancestor wins, the context itself included. The walk ends at the
    // first QWindow even when that has no overlay, so a child window does not borrow its parent's
    // but gets the application's, as a null context does.
    for (QObject* o = context; o; o = o->parent()) {
        if (auto it = r.byWindow.constFind(o); it != r.byWindow.constEnd() && it.value()) return it.value();
        if (qobject_cast<QWindow*>(o)) break;
    }
    return r.application;
}

void AppToast::success(QObject* context, const QString& message) { show(context, message, ToastType::success); }
void AppToast::info(QObject* context, const QString& message) { show(context, message, ToastType::info); }
void AppToast::warning(QObject* context, const QString& message) { show(context, message, ToastType::warning); }
void AppToast::error(QObject* context, const QString& message) { show(context, message, ToastType::error, 4000); }

// The time comes from the argument, 3000 by default and 4000 from error(), not from toastStyle; a
// new duration has to be set in both places to stay equal.
void AppToast::show(QObject* context, const QString& message, ToastType kind, int durationMs) {
    ToastOverlay* overlay = ToastOverlay::forContext(context);
    if (!overlay) {
        kLog.debug(QStringLiteral("no overlay; dropped: %1").arg(app_logger::redact(message)));
        return;
    }
    overlay->insert(message, kind, durationMs);
}
