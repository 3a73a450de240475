/*
 * Runs a sheet from opening to deletion. Presenting adds a row to the model and suspends the
 * caller; closing stores the result and queues the finished signal, which resumes the caller and
 * starts the exit timer. The row leaves the model when the view releases it or that timer fires,
 * whichever is first, and the sheet object is then let go separately, after its content.
 */
#include "shell/sheet_presenter.h"

#include "platform/app_logger.h"
#include "platform/clock.h"
#include "shell/navigator.h"
#include "shell/view_tie.h"

#include <QMetaEnum>
#include <QTimer>
#include <QCoro/QCoroSignal>

namespace {
const app_logger::LogArea kLog("Sheets");
}  // namespace

Sheet::Sheet(Kind kind, QObject* state, Route* owner, QObject* parent)
    : QObject(parent), m_kind(kind), m_state(state), m_owner(owner) {
    // A state without a parent dies with the sheet; one that has a parent keeps its owner, and
    // m_state turns null if it is deleted first.
    if (state && !state->parent()) state->setParent(this);
}

QString Sheet::nameOf(Kind kind) { return QString::fromLatin1(QMetaEnum::fromType<Kind>().valueToKey(kind)); }

void Sheet::close(const QVariant& result) {
    // The first result stands: a later close, such as the owner route closing during the exit
    // animation, changes nothing, so finished is emitted only once.
    if (!m_open) return;
    m_open = false;
    m_result = result;
    emit openChanged();
    // The waiter resumes on the next turn of the loop, outside the view's click handler.
    QMetaObject::invokeMethod(
        this, [this] { emit finished(); }, Qt::QueuedConnection);
}

void Sheet::dismiss() { close(QVariant()); }

SheetPresenter::SheetPresenter(QObject* parent) : QAbstractListModel(parent) {}

SheetPresenter& SheetPresenter::instance() {
    static SheetPresenter* presenter = new SheetPresenter();
    return *presenter;
}

int SheetPresenter::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_sheets.size());
}

QVariant SheetPresenter::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    Sheet* s = m_sheets.at(index.row());
    switch (role) {
    case SheetRole: return QVariant::fromValue(s);
    case KindRole: return static_cast<int>(s->kind());
    default: return {};
    }
}

QHash<int, QByteArray> SheetPresenter::roleNames() const { return {{SheetRole, "sheet"}, {KindRole, "kind"}}; }

QCoro::Task<QVariant> SheetPresenter::present(Sheet::Kind kind, QObject* state) {
    Route* owner = Navigator::instance().top();
    auto* sheet = new Sheet(kind, state, owner, this);
    kLog.debug(QStringLiteral("open ") + Sheet::nameOf(kind));
    // A sheet never outlives the page it was opened over.
    if (owner) connect(owner, &Route::closed, sheet, &Sheet::dismiss);
    connect(sheet, &Sheet::finished, this, [this, sheet] {
        // Kept for the closing animation, unless the view lets go of it earlier.
        app_clock::Timer* timer = app_clock::clock().createTimer(sheet);
        timer->setSingleShot(true);
        connect(timer, &app_clock::Timer::timeout, this, [this, sheet] { removeSheet(sheet); });
        timer->start(std::chrono::milliseconds(kExitMs));
    });
    // New sheets go on top, at the end of the list: with two present the new row is 2. The row
    // must be announced before the list changes.
    const int row = rowCount();
    beginInsertRows({}, row, row);
    m_sheets.append(sheet);
    endInsertRows();
    emit countChanged();

    // If the sheet is gone by the time the result is read, the caller gets an invalid value, the
    // same as for a dismissal.
    QPointer<Sheet> guard(sheet);
    co_await qCoro(sheet, &Sheet::finished);
    co_return guard ? guard->result() : QVariant();
}

QList<Sheet*> SheetPresenter::openSheets() const {
    QList<Sheet*> out;
    for (Sheet* s : m_sheets)
        if (s->isOpen()) out << s;
    return out;
}

Sheet* SheetPresenter::topSheet() const {
    const auto open = openSheets();
    return open.isEmpty() ? nullptr : open.constLast();
}

void SheetPresenter::dismissAll() {
    // Works on the copy openSheets() returns, so handlers of openChanged may alter m_sheets during
    // the loop.
    for (Sheet* s : openSheets()) s->dismiss();
}

void SheetPresenter::release(Sheet* sheet) {
    // An open sheet is refused, because its caller still waits for a result.
    if (sheet && !sheet->isOpen()) removeSheet(sheet);
}

void SheetPresenter::removeSheet(Sheet* sheet) {
    const auto row = m_sheets.indexOf(sheet);
    // The view's release and the exit timer can both ask for the same sheet; the second finds no
    // row and stops here.
    if (row < 0) return;
    beginRemoveRows({}, static_cast<int>(row), static_cast<int>(row));
    m_sheets.removeAt(row);
    endRemoveRows();
    emit countChanged();
    // The sheet goes once its content has gone; a sheet that no content took goes after a
    // grace period.
    view_tie::releaseAfter(sheet, kReleaseGraceMs);
}

void SheetPresenter::tieView(Sheet* sheet, QObject* content) { view_tie::tie(sheet, content); }

void SheetPresenter::forget(Sheet* sheet) {
    // A sheet still in the model is left alone, as its row points to it; removeSheet() arranges
    // its release later.
    if (sheet && !m_sheets.contains(sheet)) view_tie::release(sheet);
}
