/*
 * Gives list pages their shared save, apply and leave steps, plus a small model of choices. A page
 * changes its list and calls persistAndMark, which writes snapshots from listWriter one at a time
 * and then sets m_pending if the core is running. applyFlow restarts the core and clears that flag
 * on success; leaveFlow runs it first when a change is waiting. The flows outlive single steps of
 * the page, so each holds a QPointer and tests it after a wait before touching members.
 */
#include "screens/dash/settings/proxy/list_editor_state.h"

#include "platform/app_logger.h"
#include "services/i18n.h"
#include "services/toast.h"
#include "shell/engine_scope.h"
#include "shell/navigator.h"

OptionListModel::OptionListModel(Lookup label, Lookup icon, QObject* parent)
    : QAbstractListModel(parent), m_label(std::move(label)), m_icon(std::move(icon)) {
    // Only labels depend on the language; the guard keeps index(count() - 1) from being asked of
    // an empty list.
    connect(&i18n::Translator::instance(), &i18n::Translator::localeChanged, this, [this] {
        if (!m_values.isEmpty()) emit dataChanged(index(0), index(count() - 1), {LabelRole});
    });
}

int OptionListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant OptionListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count()) return {};
    const QString& value = m_values.at(index.row());
    switch (role) {
    case ValueRole: return value;
    // Without a label lookup the value is its own label; without an icon lookup the icon is an
    // empty string.
    case LabelRole: return m_label ? m_label(value) : value;
    case IconRole: return m_icon ? m_icon(value) : QString();
    case SelectedRole: return value == m_current;
    default: return {};
    }
}

QHash<int, QByteArray> OptionListModel::roleNames() const {
    return {{ValueRole, "value"}, {LabelRole, "label"}, {IconRole, "icon"}, {SelectedRole, "selected"}};
}

// The current value is left alone, so if it is missing from the new values no row is marked as
// selected.
void OptionListModel::setValues(QStringList values) {
    beginResetModel();
    m_values = std::move(values);
    endResetModel();
    emit countChanged();
}

void OptionListModel::setCurrent(const QString& value) {
    if (m_current == value) return;
    m_current = value;
    // The selected mark is computed from m_current, and both the old and the new row change, so
    // the whole range is announced.
    if (!m_values.isEmpty()) emit dataChanged(index(0), index(count() - 1), {SelectedRole});
    emit currentChanged();
}

// Holds at most one waiting write, the newest. It lives outside the page object so that a running
// save can go on using it after the page is gone.
struct ListEditorState::SaveQueue {
    std::function<QCoro::Task<void>()> next;
    bool running = false;
};

ListEditorState::ListEditorState(QString area, QString logTag, QObject* parent)
    : QObject(parent), m_area(std::move(area)), m_logTag(std::move(logTag)), m_saves(std::make_shared<SaveQueue>()) {}

ListEditorState::~ListEditorState() = default;

void ListEditorState::setRoute(Route* route) {
    if (m_route == route) return;
    m_route = route;
    emit routeChanged();
}

void ListEditorState::finishLoading() {
    m_loading = false;
    emit changed();
}

void ListEditorState::log(const QString& text) const {
    app_logger::appLogger().warning(QStringLiteral("[") + m_logTag + QStringLiteral("] ") + app_logger::redact(text));
}

QCoro::Task<bool> ListEditorState::coreIsRunning() { return engine_scope::coreRuns(this); }

QCoro::Task<bool> ListEditorState::restartCore() { return engine_scope::restartCore(this); }

// While list A is being written, edits may ask for B and then C: each replaces next, so C is
// written after A and B never is. Only the call that started the loop goes on to the core check.
QCoro::Task<void> ListEditorState::persistAndMark() {
    // This copy of the pointer keeps the queue alive if the page is destroyed during a write.
    const std::shared_ptr<SaveQueue> queue = m_saves;
    queue->next = listWriter();
    if (queue->running) co_return;  // the save under way writes this list when it ends
    queue->running = true;
    QPointer<ListEditorState> self(this);
    const QString tag = m_logTag;
    bool failed = false;
    // Only the queue and the writers are touched here: the page may go while a write runs.
    while (queue->next) {
        // The writer is moved out so that next is free for a newer one during the wait, and the
        // local keeps its captures alive until the write ends.
        const std::function<QCoro::Task<void>()> write = std::move(queue->next);
        queue->next = nullptr;
        try {
            co_await write();
        } catch (const std::exception& e) {
            app_logger::appLogger().warning(QStringLiteral("[") + tag + QStringLiteral("] save failed: ") +
                                            app_logger::redact(QString::fromUtf8(e.what())));
            // A failure also drops the list that was waiting, because the page is about to go back
            // to the stored one.
            queue->next = nullptr;
            // Only a flag is set here, as C++ allows no co_await inside a catch block; the reload
            // follows after the loop.
            failed = true;
        }
        if (failed) break;
    }
    queue->running = false;
    if (!self) co_return;
    if (failed) {
        AppToast::error(this, i18n::tr(m_area + QStringLiteral(".save_failed")));
        co_await reloadStored();
        co_return;
    }
    bool running = false;
    try {
        running = co_await coreIsRunning();
    } catch (const std::exception& e) {
        if (self) log(QStringLiteral("running check failed: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    if (!self) co_return;
    // A change saved while the core is stopped needs no restart, so the flag follows the running
    // state both ways.
    if (m_pending != running) {
        m_pending = running;
        emit changed();
    }
}

QCoro::Task<void> ListEditorState::applyFlow() {
    if (m_applying) co_return;
    QPointer<ListEditorState> self(this);
    m_applying = true;
    emit changed();
    bool restarted = false;
    try {
        restarted = co_await restartCore();
    } catch (const std::exception& e) {
        // An exception is logged and then handled like a restart that returned false.
        if (self) log(QStringLiteral("restart failed: ") + QString::fromUtf8(e.what()));
    }
    if (!self) co_return;
    m_applying = false;
    // After a failed restart the flag stays as it was, so a waiting change can be applied again.
    if (restarted) m_pending = false;
    emit changed();
    if (restarted) AppToast::success(this, i18n::tr(m_area + QStringLiteral(".applied")));
    else AppToast::error(this, i18n::tr(m_area + QStringLiteral(".apply_failed")));
}

// The page closes even when the restart fails; applyFlow has shown its toast by then.
QCoro::Task<void> ListEditorState::leaveFlow() {
    QPointer<ListEditorState> self(this);
    if (m_pending) {
        co_await applyFlow();
        if (!self) co_return;
    }
    Navigator::instance().popRoute(m_route);
}

namespace list_editor {

QString failureText(const std::exception& e) { return QString::fromUtf8(e.what()); }

}  // namespace list_editor
