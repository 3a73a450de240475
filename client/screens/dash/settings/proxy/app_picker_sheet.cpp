/*
 * Lets the user tick apps or running processes and hands the ticked package names back to the
 * opener. A queued call after construction runs loadFlow, which fills m_all; filtered() narrows
 * that by the query, and the result goes into the model. The ticks live in the sheet state and not
 * in the rows, so they outlast a search or a failed load, and the model asks its owner for them.
 * Confirming closes the sheet with the names, cancelling dismisses it.
 */
#include "screens/dash/settings/proxy/app_picker_sheet.h"

#include "platform/app_logger.h"
#include "shell/navigator.h"
#include "shell/sheet_presenter.h"

#include <QBuffer>
#include <QImageReader>
#include <QPointer>
#include <QSet>

namespace {
const app_logger::LogArea kLog("AppPicker");
}  // namespace

namespace {

// A data URL the view can show, or "" when the bytes are no picture it can read.
QString iconUrl(const std::optional<QByteArray>& icon) {
    if (!icon || icon->isEmpty()) return {};
    // QBuffer needs a non-const array to work on, hence the copy.
    QByteArray bytes = *icon;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The format is detected from the bytes themselves and becomes the media type: a PNG yields
    // "data:image/png;base64," and then the data.
    const QByteArray format = reader.format();
    // The picture is fully decoded once, because bytes with a good header can still be broken
    // further on. The URL carries the original bytes, not the decoded image.
    if (format.isEmpty() || reader.read().isNull()) return {};
    return QStringLiteral("data:image/") + QString::fromLatin1(format) + QStringLiteral(";base64,") +
           QString::fromLatin1(icon->toBase64());
}

}  // namespace

// The owner is also the QObject parent, so the model is destroyed with it. The cast only serves
// that parent argument; the model reads the owner through a const pointer.
PickableEntryModel::PickableEntryModel(const AppPickerSheetState* owner)
    : QAbstractListModel(const_cast<AppPickerSheetState*>(owner)), m_owner(owner) {}

int PickableEntryModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant PickableEntryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count()) return {};
    const PickableEntry& entry = m_rows.at(index.row());
    switch (role) {
    case LabelRole: return entry.label;
    case PackageNameRole: return entry.packageName;
    // An entry made from a bare name has the same text for both, and the view is told not to show
    // it twice.
    case ShowPackageNameRole: return entry.packageName != entry.label;
    // m_icons runs parallel to m_rows; reset fills both, so one row number fits either list.
    case IconRole: return m_icons.at(index.row());
    case SelectedRole: return m_owner->isSelected(entry.packageName);
    default: return {};
    }
}

QHash<int, QByteArray> PickableEntryModel::roleNames() const {
    return {{LabelRole, "label"},
            {PackageNameRole, "packageName"},
            {ShowPackageNameRole, "showPackageName"},
            {IconRole, "iconUrl"},
            {SelectedRole, "selected"}};
}

void PickableEntryModel::reset(QList<PickableEntry> rows) {
    // Compared before the move below, which replaces the old rows and their count.
    const bool countChanges = rows.size() != m_rows.size();
    beginResetModel();
    m_rows = std::move(rows);
    m_icons.clear();
    // Icons are decoded and encoded once per reset, not each time the view asks for a row.
    for (const PickableEntry& entry : std::as_const(m_rows)) m_icons << iconUrl(entry.icon);
    endResetModel();
    if (countChanges) emit countChanged();
}

void PickableEntryModel::refreshTicks() {
    // Only the tick role is announced, so views keep their rows and position. An empty model has
    // no first or last index to name.
    if (!m_rows.isEmpty()) emit dataChanged(index(0), index(count() - 1), {SelectedRole});
}

AppPickerSheetState::AppPickerSheetState(QStringList preselected, bool installedApps, QObject* parent)
    : QObject(parent),
      m_preselected(std::move(preselected)),
      m_installedApps(installedApps),
      m_model(new PickableEntryModel(this)) {
    // Drops repeats and keeps the first order: a, b, a becomes a, b. toggle removes one occurrence
    // only, so a repeated name would stay ticked after being unticked.
    for (const QString& name : std::as_const(m_preselected))
        if (!m_selected.contains(name)) m_selected << name;
    // After the opener has placed the sheet, so that a fast answer finds it in place.
    QMetaObject::invokeMethod(
        this, [this] { loadFlow(); }, Qt::QueuedConnection);
}

void AppPickerSheetState::setQuery(const QString& query) {
    if (m_query == query) return;
    m_query = query;
    m_model->reset(filtered());
    emit changed();
}

QList<PickableEntry> AppPickerSheetState::filtered() const {
    if (m_query.isEmpty()) return m_all;
    // Both sides are lowercased, so "MAIL" finds "Mail" in the label or in the package name.
    const QString q = m_query.toLower();
    QList<PickableEntry> out;
    for (const PickableEntry& entry : m_all)
        if (entry.label.toLower().contains(q) || entry.packageName.toLower().contains(q)) out << entry;
    return out;
}

void AppPickerSheetState::toggle(const QString& packageName) {
    // removeOne returns false when the name was not ticked, and it is then appended. The result
    // therefore lists newly ticked names last.
    if (!m_selected.removeOne(packageName)) m_selected << packageName;
    m_model->refreshTicks();
    emit changed();
}

// Hands back all ticked names, including those the current search hides.
void AppPickerSheetState::confirm() { closeSheet(QVariant::fromValue(m_selected)); }

void AppPickerSheetState::cancel() {
    if (auto* sheet = qobject_cast<Sheet*>(parent())) sheet->dismiss();
}

void AppPickerSheetState::closeSheet(const QVariant& result) {
    // The sheet is found through the parent, so without a Sheet as parent the call does nothing.
    if (auto* sheet = qobject_cast<Sheet*>(parent())) sheet->close(result);
}

QCoro::Task<void> AppPickerSheetState::loadFlow() {
    QPointer<AppPickerSheetState> self(this);
    QList<PickableEntry> fetched;
    bool failed = false;
    try {
        if (m_installedApps) fetched = co_await AppListService::fetchInstalledApps();
        else fetched = co_await AppListService::fetchRunningProcesses();
    } catch (const std::exception& e) {
        kLog.warning(QStringLiteral("listing failed: ") + app_logger::redact(QString::fromUtf8(e.what())));
        failed = true;
    }
    // The sheet may have been closed during the fetch; no member may be touched before this test.
    if (!self) co_return;
    if (failed) {
        // Nothing to offer, but the ticked names are still handed back on confirm.
        m_loadFailed = true;
        m_loading = false;
        m_model->reset({});
        emit changed();
        co_return;
    }
    QSet<QString> known;
    for (const PickableEntry& entry : std::as_const(fetched)) known.insert(entry.packageName);
    // Names that are not installed or not running stay visible, so they can be unticked.
    QList<PickableEntry> all;
    // With x and y preselected and y and z fetched, the list becomes x, y, z: the missing name
    // comes first. Blank names get no row.
    for (const QString& name : std::as_const(m_preselected))
        if (!name.trimmed().isEmpty() && !known.contains(name)) all << PickableEntry{name, name, std::nullopt};
    all << fetched;
    m_all = std::move(all);
    m_loading = false;
    // Goes through filtered() so that a query typed during loading takes effect at once.
    m_model->reset(filtered());
    emit changed();
}

namespace app_picker_sheet {

QCoro::Task<std::optional<QStringList>> showAppPickerSheet(QObject* context, QStringList preselected,
                                                           bool installedApps) {
    Q_UNUSED(context);  // the sheet opens over the current page, whichever asked
    // Created without a parent; the state's close and dismiss calls work only once a Sheet is its
    // parent.
    auto* state = new AppPickerSheetState(std::move(preselected), installedApps);
    co_return co_await SheetPresenter::instance().presentFor<QStringList>(Sheet::AppPicker, state);
}

}  // namespace app_picker_sheet
