/*
 * Matches locale tags against a fixed table and drives the switch to a chosen entry. Tags are
 * compared as parsed LocaleId values rather than strings, so spelling differences in case or
 * separator don't matter to the lookup or the current mark. A tap goes from the list to its parent
 * page state, which sets the translator's locale, waits for the tray labels and then pops the
 * route. The translator holds the current locale; the list reads it on demand and repaints its
 * marks when localeChanged arrives.
 */
#include "screens/dash/settings/language/language_page.h"

#include "components/image_assets.h"
#include "platform/app_logger.h"
#include "services/i18n.h"
#include "services/tray_service.h"
#include "shell/navigator.h"

#include <stdexcept>

namespace {
const app_logger::LogArea kLog("Language");
}  // namespace

namespace language_page {

// Normalises as it reads: "ZH_hant_hk" splits into three parts and becomes zh, Hant, HK. An empty
// tag gives an id with all three codes empty.
LocaleId LocaleId::parse(const QString& tag) {
    LocaleId id;
    const QStringList parts = QString(tag).replace(QLatin1Char('_'), QLatin1Char('-')).split(QLatin1Char('-'));
    if (parts.isEmpty()) return id;
    id.language = parts.at(0).toLower();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString& p = parts.at(i);
        // Length decides what a part is: four characters make a script, two or three a country. A
        // script counts only before the country, the first match wins, and parts of other lengths
        // are dropped, so "en-US-x" equals "en-US".
        if (p.size() == 4 && id.script.isEmpty() && id.country.isEmpty())
            id.script = p.left(1).toUpper() + p.mid(1).toLower();
        else if ((p.size() == 2 || p.size() == 3) && id.country.isEmpty()) id.country = p.toUpper();
    }
    return id;
}

QString LocaleId::tag() const {
    QStringList parts{language};
    if (!script.isEmpty()) parts << script;
    if (!country.isEmpty()) parts << country;
    return parts.join(QLatin1Char('-'));
}

// Built on the first call and kept for the whole run, which is why entryFor can return pointers
// into it. The row numbers of the list are positions in this table.
const QList<LocaleEntry>& localeEntries() {
    static const QList<LocaleEntry> entries{
        {QStringLiteral("zh-CN"), QStringLiteral("简体中文"), QStringLiteral("cn")},
        {QStringLiteral("zh-HK"), QStringLiteral("繁體中文"), QStringLiteral("hk")},
        {QStringLiteral("en"), QStringLiteral("English"), QStringLiteral("us")},
        {QStringLiteral("ja"), QStringLiteral("日本語"), QStringLiteral("jp")},
        {QStringLiteral("ko"), QStringLiteral("한국어"), QStringLiteral("kr")},
        {QStringLiteral("vi"), QStringLiteral("Tiếng Việt"), QStringLiteral("vn")},
    };
    return entries;
}

namespace {
const LocaleEntry* entryFor(const QString& locale) {
    const LocaleId wanted = LocaleId::parse(locale);
    for (const LocaleEntry& e : localeEntries())
        if (LocaleId::parse(e.locale) == wanted) return &e;
    return nullptr;
}
}  // namespace

QString flagAsset(const QString& flagCode) {
    return QStringLiteral("assets/flags/") + flagCode + QStringLiteral(TOVRA_IMAGE_SUFFIX);
}

std::optional<QString> localeFlagAsset(const QString& locale) {
    const LocaleEntry* e = entryFor(locale);
    if (!e) return std::nullopt;
    return flagAsset(e->flagCode);
}

// An unlisted locale shows its normalised tag: "fr_ca" gives "fr-CA".
QString localeName(const QString& locale) {
    const LocaleEntry* e = entryFor(locale);
    return e ? e->nativeName : LocaleId::parse(locale).tag();
}

QString flagSource(const QString& asset) { return QStringLiteral("qrc:/") + asset; }

}  // namespace language_page

LocaleEntryList::LocaleEntryList(QObject* parent) : QAbstractListModel(parent) {
    // Both the old and the new row change their mark, so the whole range is announced, limited to
    // CurrentRole. Passing this as context ends the connection with the list.
    connect(&i18n::Translator::instance(), &i18n::Translator::localeChanged, this,
            [this] { emit dataChanged(index(0), index(rowCount() - 1), {CurrentRole}); });
}

int LocaleEntryList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(language_page::localeEntries().size());
}

QVariant LocaleEntryList::data(const QModelIndex& index, int role) const {
    const auto& entries = language_page::localeEntries();
    if (!index.isValid() || index.row() >= entries.size()) return {};
    const auto& e = entries.at(index.row());
    switch (role) {
    case NameRole: return e.nativeName;
    case FlagRole: return language_page::flagSource(language_page::flagAsset(e.flagCode));
    case CurrentRole:
        return language_page::LocaleId::parse(e.locale) ==
               language_page::LocaleId::parse(i18n::Translator::instance().locale());
    default: return {};
    }
}

QHash<int, QByteArray> LocaleEntryList::roleNames() const {
    return {{NameRole, "name"}, {FlagRole, "flag"}, {CurrentRole, "current"}};
}

// Works only while the parent is a LanguagePageState, as its constructor arranges; with another
// parent the tap does nothing.
void LocaleEntryList::choose(int index) {
    if (auto* page = qobject_cast<LanguagePageState*>(parent())) page->choose(index);
}

LanguagePageState::LanguagePageState(QObject* parent) : QObject(parent), m_entries(new LocaleEntryList(this)) {}

void LanguagePageState::setRoute(Route* route) {
    if (m_route == route) return;
    m_route = route;
    emit routeChanged();
}

void LanguagePageState::choose(int index) {
    // The lambda captures nothing because its closure is gone once the call returns, while the
    // coroutine may still be suspended. Parameters are copied into the coroutine frame, so they
    // stay valid.
    [](QPointer<LanguagePageState> self, int i) -> QCoro::Task<void> {
        try {
            if (self) co_await self->chooseFlow(i);
        } catch (const std::exception& e) {
            // The page stays open; the log tells why.
            kLog.error(QStringLiteral("switch failed: ") + QString::fromUtf8(e.what()));
        }
    }(this, index);
}

QCoro::Task<void> LanguagePageState::chooseFlow(int index) {
    const auto& entries = language_page::localeEntries();
    if (index < 0 || index >= entries.size()) co_return;
    // The page can be destroyed during the wait for the tray, so after it members are reached only
    // through this pointer.
    QPointer<LanguagePageState> self(this);
    const QString wanted = entries.at(index).locale;
    i18n::Translator& translator = i18n::Translator::instance();
    if (language_page::LocaleId::parse(wanted) != language_page::LocaleId::parse(translator.locale())) {
        // The translator keeps the choice in the "locale" preference, which the start-up reads.
        if (!translator.setLocale(wanted)) throw std::runtime_error("unsupported locale " + wanted.toStdString());
        co_await TrayService::refreshLabels();
    }
    // Choosing the current locale skips the switch and comes straight here.
    if (self && self->m_route) Navigator::instance().popRoute(self->m_route);
}
