/*
 * Keeps a list of chain proxies in memory, shows it through a list model and writes each change
 * back to the store. The page state owns the list and the detour candidates that loadFlow fills
 * in; the model holds copies, brought up to date by reset or update. An editor form works on its
 * own copy of one entry and hands it over through commit or removeAt once its sheet is closed. A
 * change goes to m_proxies first, then to the model, then to persistAndMark of the base class,
 * which takes its snapshot through listWriter.
 */
#include "screens/dash/settings/proxy/chain_proxy_page.h"

#include "config.h"
#include "services/chain_proxy_store.h"
#include "services/i18n.h"
#include "services/preferences.h"
#include "services/singbox/singbox_config_builder.h"
#include "services/toast.h"
#include "shell/navigator.h"
#include "shell/sheet_presenter.h"

#include <QRegularExpression>

namespace chain_proxies {
namespace {

// The length is passed along because a string_view need not end in a null character.
QString fromView(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

QString autoSelectTag() { return fromView(AutoSelectTag); }

// The order is fixed: the automatic group, then region groups in table order, then the tags as
// given. With no cached tags only the automatic group is left.
QStringList detourCandidates(const QStringList& cachedTags, bool showRegionGroups) {
    QStringList out{autoSelectTag()};
    if (showRegionGroups) {
        for (const RegionGroup& group : RegionGroupTable) {
            const QRegularExpression pattern(fromView(group.pattern), QRegularExpression::CaseInsensitiveOption);
            for (const QString& tag : cachedTags) {
                if (pattern.match(tag).hasMatch()) {
                    out << fromView(group.tag);
                    // One match is enough, so a group is listed once however many tags fit it:
                    // three tags matching the same pattern still add one group tag.
                    break;
                }
            }
        }
    }
    out << cachedTags;
    return out;
}

// ChainProxyForm::save checks a new name against this list besides the current candidates.
QStringList reservedNames() {
    QStringList out;
    for (std::string_view tag : ReservedOutboundTags) out << fromView(tag);
    // Region-group names stay reserved even while no group of that name is built: one
    // appears as soon as a matching node does.
    for (const RegionGroup& group : RegionGroupTable) out << fromView(group.tag);
    return out;
}

QString typeLabel(const QString& type) {
    return i18n::tr(type == QLatin1String("http") ? QStringLiteral("chain.type_http")
                                                  : QStringLiteral("chain.type_socks"));
}

QString typeIcon(const QString& type) {
    return type == QLatin1String("http") ? QStringLiteral("http") : QStringLiteral("server");
}

}  // namespace chain_proxies

ChainProxyListModel::ChainProxyListModel(QObject* parent) : QAbstractListModel(parent) {
    // Only the type label and the via text are translated, so the other roles stay as they are.
    // The empty check is needed because index(count() - 1) is no valid row in an empty model.
    connect(&i18n::Translator::instance(), &i18n::Translator::localeChanged, this, [this] {
        if (!m_proxies.isEmpty()) emit dataChanged(index(0), index(count() - 1), {TypeLabelRole, ViaRole});
    });
}

int ChainProxyListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant ChainProxyListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count()) return {};
    const ChainProxy& proxy = m_proxies.at(index.row());
    switch (role) {
    case NameRole: return proxy.name;
    case TypeLabelRole: return chain_proxies::typeLabel(proxy.type);
    case ViaRole: {
        // A stored detour that is no longer offered is displayed as the automatic group; the
        // stored entry itself is not changed here.
        const QString detour = m_candidates.contains(proxy.detour) ? proxy.detour : chain_proxies::autoSelectTag();
        return i18n::tr(QStringLiteral("chain.via"), {detour});
    }
    case EnabledRole: return proxy.enabled;
    default: return {};
    }
}

QHash<int, QByteArray> ChainProxyListModel::roleNames() const {
    return {{NameRole, "name"}, {TypeLabelRole, "typeLabel"}, {ViaRole, "via"}, {EnabledRole, "proxyEnabled"}};
}

// Replaces rows and candidates together, since ViaRole is worked out from both. The sizes are
// compared before the assignment, and countChanged goes out only after the reset has ended, when
// count() already gives the new value.
void ChainProxyListModel::reset(const QList<ChainProxy>& proxies, const QStringList& candidates) {
    const bool countChanges = proxies.size() != m_proxies.size();
    beginResetModel();
    m_proxies = proxies;
    m_candidates = candidates;
    endResetModel();
    if (countChanges) emit countChanged();
}

// Changes one row in place, so views keep their position, unlike after a reset. No roles are named
// in the signal, which tells views that all of them may have changed.
void ChainProxyListModel::update(int row, const ChainProxy& proxy) {
    if (row < 0 || row >= count()) return;
    m_proxies[row] = proxy;
    emit dataChanged(index(row), index(row));
}

// Both lookups are left empty, so OptionListModel shows each tag as its own label and gives no
// icon.
DetourPickerArgs::DetourPickerArgs(const QStringList& candidates, const QString& current, QObject* parent)
    : QObject(parent), m_candidates(new OptionListModel({}, {}, this)) {
    m_candidates->setValues(candidates);
    m_candidates->setCurrent(current);
}

// The tag becomes the result that pickDetourFlow is waiting for. Nothing happens unless the parent
// is a Sheet by then.
void DetourPickerArgs::choose(const QString& tag) {
    if (auto* sheet = qobject_cast<Sheet*>(parent())) sheet->close(tag);
}

// Without an index this is a new entry: the fields stay empty, the type is socks and the detour is
// the automatic group, whatever the given proxy holds.
ChainProxyForm::ChainProxyForm(ChainProxyPageState* page, std::optional<int> index, const ChainProxy& proxy,
                               const QStringList& candidates)
    : m_page(page),
      m_index(index),
      m_candidates(candidates),
      m_types(new OptionListModel(chain_proxies::typeLabel, chain_proxies::typeIcon, this)) {
    m_types->setValues({QStringLiteral("socks"), QStringLiteral("http")});
    // A stored type other than http is edited as socks, the same split that typeLabel makes.
    m_types->setCurrent(index && proxy.type == QLatin1String("http") ? QStringLiteral("http")
                                                                     : QStringLiteral("socks"));
    if (index) {
        m_name = proxy.name;
        m_server = proxy.server;
        // A port below 1 is shown as an empty field rather than as 0.
        m_port = proxy.port >= 1 ? QString::number(proxy.port) : QString();
        m_username = proxy.username;
        m_password = proxy.password;
    }
    // A detour that is not offered is replaced in the form, so saving the entry writes the
    // automatic group in its place.
    m_detour = index && candidates.contains(proxy.detour) ? proxy.detour : chain_proxies::autoSelectTag();
}

void ChainProxyForm::setName(const QString& v) {
    if (m_name == v) return;
    m_name = v;
    emit fieldsChanged();
}

void ChainProxyForm::setServer(const QString& v) {
    if (m_server == v) return;
    m_server = v;
    emit fieldsChanged();
}

void ChainProxyForm::setPort(const QString& v) {
    if (m_port == v) return;
    m_port = v;
    emit fieldsChanged();
}

void ChainProxyForm::setUsername(const QString& v) {
    if (m_username == v) return;
    m_username = v;
    emit fieldsChanged();
}

void ChainProxyForm::setPassword(const QString& v) {
    if (m_password == v) return;
    m_password = v;
    emit fieldsChanged();
}

// Ignores a type that is not among the choices and a tap on the one already chosen, so typeChanged
// means a real change.
void ChainProxyForm::chooseType(const QString& type) {
    if (!m_types->values().contains(type) || type == this->type()) return;
    m_types->setCurrent(type);
    emit typeChanged();
}

QCoro::Task<void> ChainProxyForm::pickDetourFlow() {
    QPointer<ChainProxyForm> self(this);
    auto* args = new DetourPickerArgs(m_candidates, m_detour);
    const std::optional<QString> tag =
        co_await SheetPresenter::instance().presentFor<QString>(Sheet::DetourPicker, args);
    // The form may be gone when the picker closes, so self is tested before any member is read. A
    // picker closed without a tag, an unknown tag and the current detour all leave the form
    // unchanged.
    if (!self || !tag || !self->m_candidates.contains(*tag) || *tag == self->m_detour) co_return;
    m_detour = *tag;
    emit detourChanged();
}

void ChainProxyForm::save() {
    const QString name = m_name.trimmed();
    if (name.isEmpty()) {
        AppToast::error(this, i18n::tr(QStringLiteral("chain.name_empty")));
        return;
    }
    const QString server = m_server.trimmed();
    if (server.isEmpty()) {
        AppToast::error(this, i18n::tr(QStringLiteral("chain.server_empty")));
        return;
    }
    bool ok = false;
    // Text that is not a whole decimal number counts as port 0 and fails the range check: " 1080 "
    // gives 1080, "80a" gives 0, and "70000" parses but is above 65535.
    const int parsed = m_port.trimmed().toInt(&ok, 10);
    const int port = ok ? parsed : 0;
    if (port < 1 || port > 65535) {
        AppToast::error(this, i18n::tr(QStringLiteral("chain.port_invalid")));
        return;
    }
    // A name the engine already gives to an outbound would be dropped from every
    // configuration while the list still showed it as on.
    if ((m_page && m_page->nameTaken(name, m_index)) || m_candidates.contains(name) ||
        chain_proxies::reservedNames().contains(name)) {
        AppToast::error(this, i18n::tr(QStringLiteral("chain.name_dup")));
        return;
    }
    ChainProxy proxy;
    proxy.name = name;
    proxy.type = type();
    proxy.server = server;
    proxy.port = port;
    proxy.username = m_username.trimmed();
    // The password is taken as typed, since spaces at its ends may belong to it; the other text
    // fields are trimmed.
    proxy.password = m_password;
    proxy.detour = m_detour;
    // This counts for a new entry only; commit keeps the stored switch when an existing one is
    // edited.
    proxy.enabled = true;
    // The page and the index are copied first so that nothing of the form is read after its sheet
    // has been closed.
    QPointer<ChainProxyPageState> page = m_page;
    const std::optional<int> index = m_index;
    closeSheet();
    if (page) page->commit(index, proxy);
}

// A new entry has no index and nothing to remove. As in save, the members are copied before the
// sheet closes.
void ChainProxyForm::remove() {
    if (!m_index) return;
    QPointer<ChainProxyPageState> page = m_page;
    const int index = *m_index;
    closeSheet();
    if (page) page->removeAt(index);
}

void ChainProxyForm::closeSheet() {
    if (auto* sheet = qobject_cast<Sheet*>(parent())) sheet->close(true);
}

ChainProxyPageState::ChainProxyPageState(QObject* parent)
    : ListEditorState(QStringLiteral("chain"), QStringLiteral("ChainProxyPage"), parent),
      m_model(new ChainProxyListModel(this)) {
    // The load is queued because loadFlow calls the virtual loadStored, and a call during
    // construction would not reach an override in a derived class.
    QMetaObject::invokeMethod(
        this, [this] { loadFlow(); }, Qt::QueuedConnection);
}

QString ChainProxyPageState::detourDisplay(const QString& detour) const {
    return m_candidates.contains(detour) ? detour : chain_proxies::autoSelectTag();
}

QCoro::Task<QList<ChainProxy>> ChainProxyPageState::loadStored() { return ChainProxyStore::load(); }

QCoro::Task<void> ChainProxyPageState::saveStored(QList<ChainProxy> proxies) const {
    return ChainProxyStore::save(std::move(proxies));
}

// The list is copied when the writer is made, so later edits don't alter a write that is waiting.
// While the page lives the write goes through the virtual saveStored; after that it goes straight
// to the store.
std::function<QCoro::Task<void>()> ChainProxyPageState::listWriter() const {
    QPointer<const ChainProxyPageState> self(this);
    return [self, proxies = m_proxies]() -> QCoro::Task<void> {
        if (self) return self->saveStored(proxies);
        return ChainProxyStore::save(proxies);
    };
}

QCoro::Task<QStringList> ChainProxyPageState::loadDetourCandidates() {
    const QStringList cached =
        Preferences::instance().getStringList(QStringLiteral("cached_node_tags")).value_or(QStringList());
    // Only the exact text "false" turns region groups off.
    const bool regions = config::config().value(QStringLiteral("show_region_groups")) != QStringLiteral("false");
    co_return chain_proxies::detourCandidates(cached, regions);
}

QCoro::Task<void> ChainProxyPageState::loadFlow() {
    QPointer<ChainProxyPageState> self(this);
    QList<ChainProxy> loaded = co_await loadStored();
    QStringList candidates = co_await loadDetourCandidates();
    // One check after both waits is enough: loadDetourCandidates is static and the results are
    // held in locals, so no member is used before it.
    if (!self) co_return;
    m_proxies = std::move(loaded);
    m_candidates = std::move(candidates);
    // The rows are in the model before finishLoading clears the loading flag, so the page never
    // shows an empty list as loaded.
    rebuildModel();
    finishLoading();
}

// Reads only the proxies again; the candidates stay as loadFlow left them.
QCoro::Task<void> ChainProxyPageState::reloadStored() {
    QPointer<ChainProxyPageState> self(this);
    QList<ChainProxy> loaded = co_await loadStored();
    if (!self) co_return;
    m_proxies = std::move(loaded);
    rebuildModel();
    emit changed();
}

void ChainProxyPageState::rebuildModel() { m_model->reset(m_proxies, m_candidates); }

void ChainProxyPageState::toggle(int index, bool enabled) {
    if (index < 0 || index >= m_proxies.size()) return;
    m_proxies[index].enabled = enabled;
    m_model->update(index, m_proxies[index]);
    persistAndMark();
}

// An index outside the list, such as the default -1, opens the form for a new entry. The form gets
// copies, so closing the sheet without saving changes nothing.
QCoro::Task<void> ChainProxyPageState::showEditorFlow(int index) {
    std::optional<int> at;
    ChainProxy proxy;
    if (index >= 0 && index < m_proxies.size()) {
        at = index;
        proxy = m_proxies.at(index);
    }
    auto* form = new ChainProxyForm(this, at, proxy, m_candidates);
    co_await SheetPresenter::instance().present(Sheet::ChainProxyEditor, form);
}

// The entry being edited is skipped, so it can keep its own name; -1 equals no row, so a new entry
// is compared with them all. With rows A and B, editing row 1 may keep "B" but not take "A". Case
// counts.
bool ChainProxyPageState::nameTaken(const QString& name, std::optional<int> index) const {
    for (int i = 0; i < m_proxies.size(); ++i)
        if (i != index.value_or(-1) && m_proxies.at(i).name == name) return true;
    return false;
}

void ChainProxyPageState::commit(std::optional<int> index, const ChainProxy& values) {
    if (index) {
        // An index that no longer fits the list drops the edit instead of writing to another row.
        if (*index < 0 || *index >= m_proxies.size()) return;
        ChainProxy& proxy = m_proxies[*index];
        // The switch is read before the entry is overwritten, so an edit doesn't turn on a proxy
        // that was off.
        const bool enabled = proxy.enabled;
        proxy = values;
        proxy.enabled = enabled;
        m_model->update(*index, proxy);
    } else {
        m_proxies.append(values);
        // An added row changes the count, which update can't express, so the model is reset.
        rebuildModel();
    }
    emit changed();
    persistAndMark();
}

void ChainProxyPageState::removeAt(int index) {
    if (index < 0 || index >= m_proxies.size()) return;
    m_proxies.removeAt(index);
    rebuildModel();
    emit changed();
    persistAndMark();
}
