/*
 * Lets the user view and edit the routing rules, from checking typed values to storing the list.
 * The page state owns the rules and the list model shows a copy, so an edit changes the rules
 * first, then the model, and then calls persistAndMark(). The editor form works on its own fields
 * and hands a finished rule, or a removal, back to the page only after its sheet is told to close.
 * Rules are identified by their position alone, which is why the page checks an index again
 * whenever one comes in. The helpers at the top decide which values the form accepts and how types
 * and actions are named.
 */
#include "screens/dash/settings/proxy/routing_rules_page.h"

#include "screens/dash/settings/proxy/app_picker_sheet.h"
#include "services/i18n.h"
#include "services/routing_rule_store.h"
#include "services/toast.h"
#include "shell/navigator.h"
#include "shell/sheet_presenter.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

namespace routing_rules {
namespace {

const QString kProcess = QStringLiteral("process_name");
// Not among availableTypes(), yet still recognised, so that a stored rule of this type keeps its
// icon, its check and its picker.
const QString kPackage = QStringLiteral("package_name");

// A decimal number without sign or leading zeros ("0" itself is fine), at most `max`.
bool plainNumber(QStringView text, int max) {
    // The limit of three characters keeps the sum below 1000, so it cannot overflow. "007" fails
    // here for its leading zero, while "256" passes the loop and fails against a maximum of 255.
    if (text.isEmpty() || text.size() > 3 || (text.size() > 1 && text.front() == QLatin1Char('0'))) return false;
    int value = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
        value = value * 10 + (c.unicode() - '0');
    }
    return value <= max;
}

// The forms the core reads for an address range: an address, or an address and a prefix
// length in bits, IPv4 in four plain decimal parts. The looser forms that an address parser
// also takes ("10.1", "010.0.0.1", netmasks, zones) the core refuses, and with them the
// whole configuration.
bool isAddressRange(const QString& entry) {
    if (entry.contains(QLatin1Char('%'))) return false;
    const QStringList parts = entry.split(QLatin1Char('/'));
    if (parts.size() > 2) return false;
    const QString& address = parts.front();
    // A colon occurs only in IPv6 text, so it decides both how the address is checked and how long
    // the prefix may be.
    const bool v6 = address.contains(QLatin1Char(':'));
    if (v6) {
        QHostAddress parsed;
        if (!parsed.setAddress(address) || parsed.protocol() != QAbstractSocket::IPv6Protocol) return false;
    } else {
        const QStringList octets = address.split(QLatin1Char('.'));
        if (octets.size() != 4) return false;
        for (const QString& octet : octets)
            if (!plainNumber(octet, 255)) return false;
    }
    if (parts.size() == 2 && !plainNumber(parts.back(), v6 ? 128 : 32)) return false;
    return !QHostAddress::parseSubnet(entry).first.isNull();
}

// A host name in the form domains are matched in: labels of letters, digits, "-" and "_"
// (international names through their ASCII form), no scheme, path or port. A suffix may
// start with a dot.
bool isDomain(QString entry, bool suffix) {
    // Only one dot is taken off, so ".example.com" is checked as "example.com" while
    // "..example.com" still fails on its empty label.
    if (suffix && entry.startsWith(QLatin1Char('.'))) entry.remove(0, 1);
    if (entry.isEmpty()) return false;
    // The lengths are checked on the ASCII form, which can be longer than what was typed. The
    // conversion returns an empty result for a name it cannot convert.
    const QByteArray ace = QUrl::toAce(entry, QUrl::AceTransitionalProcessing);
    if (ace.isEmpty() || ace.size() > 253) return false;
    // At least one character is required, so "a..b" fails on its empty middle label, and
    // "*.example.com" fails on the asterisk.
    static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9_-]{1,63}$"));
    for (const QString& part : QString::fromLatin1(ace).split(QLatin1Char('.')))
        if (!label.match(part).hasMatch()) return false;
    return true;
}

// A keyword may be any fragment of a name, so only blanks and control characters rule it out.
// Entries arrive trimmed, which leaves inner blanks such as the one in "my site".
bool hasBlankOrControl(const QString& entry) {
    for (QChar c : entry)
        if (c.isSpace() || c.category() == QChar::Other_Control) return true;
    return false;
}

// A program is matched by its file name alone; a path or a wildcard never matches.
bool isProgramName(const QString& entry) {
    // "C:\apps\tool.exe" fails at the colon. Spaces are allowed, so "My Tool.exe" passes.
    static const QString forbidden = QStringLiteral("/\\:*?\"<>|");
    for (QChar c : entry)
        if (forbidden.contains(c) || c.category() == QChar::Other_Control) return false;
    return true;
}

}  // namespace

// The first type is also the one a new rule starts with in the form.
QStringList availableTypes() {
    return {QStringLiteral("domain"), QStringLiteral("domain_suffix"), QStringLiteral("domain_keyword"),
            QStringLiteral("ip_cidr"), kProcess};
}

// A type without a text in the current or the fallback language is shown by its raw name, so a
// stored rule of an unfamiliar type can still be told apart.
QString typeLabel(const QString& type) {
    const QString key = QStringLiteral("routing.type_") + type;
    const auto& t = i18n::Translator::instance();
    if (!t.hasKey(t.locale(), key) && !t.hasKey(i18n::Translator::fallbackLocale(), key)) return type;
    return i18n::tr(key);
}

// Without a translated hint the result is empty, not the raw type, since a type name would mislead
// as an example value.
QString typeHint(const QString& type) {
    if (type == kProcess) return QStringLiteral("chrome.exe");
    const QString key = QStringLiteral("routing.hint_") + type;
    const auto& t = i18n::Translator::instance();
    if (!t.hasKey(t.locale(), key) && !t.hasKey(i18n::Translator::fallbackLocale(), key)) return {};
    return i18n::tr(key);
}

QString typeIcon(const QString& type) {
    if (type == QLatin1String("domain")) return QStringLiteral("globe");
    if (type == QLatin1String("domain_suffix")) return QStringLiteral("server");
    if (type == QLatin1String("domain_keyword")) return QStringLiteral("search");
    if (type == QLatin1String("ip_cidr")) return QStringLiteral("router");
    if (type == kProcess) return QStringLiteral("terminal");
    if (type == kPackage) return QStringLiteral("apps");
    return QStringLiteral("fork");
}

QString actionLabel(const QString& outbound) { return i18n::tr(QStringLiteral("routing.action_") + outbound); }

// Everything except "direct" and "block" gets the same icon, "proxy" included.
QString actionIcon(const QString& outbound) {
    if (outbound == QLatin1String("direct")) return QStringLiteral("arrow_outward");
    if (outbound == QLatin1String("block")) return QStringLiteral("block");
    return QStringLiteral("bolt");
}

// Splits at commas and line ends and drops blank parts. "a.com, b.com\r\n\r\nc.com" gives three
// entries, as the empty parts between the line-end characters fall away.
QStringList valueEntries(const QString& value) {
    static const QRegularExpression separators(QStringLiteral("[,\\r\\n]"));
    QStringList entries;
    for (const QString& part : value.split(separators)) {
        const QString entry = part.trimmed();
        if (!entry.isEmpty()) entries << entry;
    }
    return entries;
}

// Returns the first entry that fails, so the message can name it. A type without a check here
// accepts any entry, and a value without entries passes, so callers have to test for emptiness
// themselves.
std::optional<QString> invalidEntry(const QString& type, const QString& value) {
    for (const QString& entry : valueEntries(value)) {
        bool ok = true;
        if (type == QLatin1String("ip_cidr")) ok = isAddressRange(entry);
        else if (type == QLatin1String("domain")) ok = isDomain(entry, false);
        else if (type == QLatin1String("domain_suffix")) ok = isDomain(entry, true);
        else if (type == QLatin1String("domain_keyword")) ok = !hasBlankOrControl(entry);
        else if (type == kProcess || type == kPackage) ok = isProgramName(entry);
        if (!ok) return entry;
    }
    return std::nullopt;
}

}  // namespace routing_rules

RoutingRuleListModel::RoutingRuleListModel(QObject* parent) : QAbstractListModel(parent) {
    connect(&i18n::Translator::instance(), &i18n::Translator::localeChanged, this, [this] {
        // Labels are translated when data() is called, so a new language only needs the views to
        // ask again for these two roles. An empty list is left out because it has no first or last
        // row to name.
        if (!m_rules.isEmpty()) emit dataChanged(index(0), index(count() - 1), {TypeLabelRole, ActionLabelRole});
    });
}

int RoutingRuleListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant RoutingRuleListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count()) return {};
    const RoutingRule& rule = m_rules.at(index.row());
    switch (role) {
    // The comment serves as the title when there is one, otherwise the value. The monospace role
    // follows the same test and is true exactly when the title is the raw value.
    case TitleRole: return rule.comment.isEmpty() ? rule.value : rule.comment;
    case MonospaceRole: return rule.comment.isEmpty();
    case TypeLabelRole: return routing_rules::typeLabel(rule.type);
    case TypeIconRole: return routing_rules::typeIcon(rule.type);
    case OutboundRole: return rule.outbound;
    case ActionLabelRole: return routing_rules::actionLabel(rule.outbound);
    case EnabledRole: return rule.enabled;
    default: return {};
    }
}

QHash<int, QByteArray> RoutingRuleListModel::roleNames() const {
    return {{TitleRole, "title"},        {MonospaceRole, "monospace"}, {TypeLabelRole, "typeLabel"},
            {TypeIconRole, "typeIcon"},  {OutboundRole, "outbound"},   {ActionLabelRole, "actionLabel"},
            {EnabledRole, "ruleEnabled"}};
}

// Replaces the whole list between the begin and end calls that Qt requires, so views rebuild their
// rows. countChanged() comes after the reset, when the new count can already be read.
void RoutingRuleListModel::reset(const QList<RoutingRule>& rules) {
    const bool countChanges = rules.size() != m_rules.size();
    beginResetModel();
    m_rules = rules;
    endResetModel();
    if (countChanges) emit countChanged();
}

void RoutingRuleListModel::update(int row, const RoutingRule& rule) {
    if (row < 0 || row >= count()) return;
    m_rules[row] = rule;
    // No roles are named, which tells the views that any of them may have changed. The other rows
    // stay untouched, unlike with reset().
    emit dataChanged(index(row), index(row));
}

// Without an index the form is for a new rule: the rule passed in is ignored and the fields start
// empty, with the first type and "proxy" chosen.
RoutingRuleForm::RoutingRuleForm(RoutingRulesPageState* page, std::optional<int> index, const RoutingRule& rule)
    : m_page(page),
      m_index(index),
      m_types(new OptionListModel(routing_rules::typeLabel, routing_rules::typeIcon, this)),
      m_actions(new OptionListModel(routing_rules::actionLabel, routing_rules::actionIcon, this)),
      m_value(index ? rule.value : QString()),
      m_comment(index ? rule.comment : QString()) {
    QStringList types = routing_rules::availableTypes();
    // A stored type that is no longer offered, such as "package_name", is added to this form's
    // choices. Without it, the rule's own type would be missing from the list it is chosen from.
    if (index && !types.contains(rule.type)) types << rule.type;
    m_types->setValues(types);
    m_types->setCurrent(index ? rule.type : types.front());
    m_actions->setValues({QStringLiteral("proxy"), QStringLiteral("direct"), QStringLiteral("block")});
    m_actions->setCurrent(index ? rule.outbound : QStringLiteral("proxy"));
}

// An empty result means that the type has no picker; pickAppsFlow() then does nothing.
QString RoutingRuleForm::picker() const {
    if (type() == QLatin1String("process_name")) return QStringLiteral("process");
    if (type() == QLatin1String("package_name")) return QStringLiteral("app");
    return {};
}

void RoutingRuleForm::setValue(const QString& value) {
    if (m_value == value) return;
    m_value = value;
    emit valueChanged();
}

void RoutingRuleForm::setComment(const QString& comment) {
    if (m_comment == comment) return;
    m_comment = comment;
    emit commentChanged();
}

// Only a listed type is taken. The typed value stays as it is and is checked against the new type
// when the form is saved.
void RoutingRuleForm::chooseType(const QString& type) {
    if (!m_types->values().contains(type) || type == this->type()) return;
    m_types->setCurrent(type);
    emit typeChanged();
}

void RoutingRuleForm::chooseAction(const QString& outbound) {
    if (!m_actions->values().contains(outbound) || outbound == action()) return;
    m_actions->setCurrent(outbound);
    emit actionChanged();
}

QCoro::Task<void> RoutingRuleForm::pickAppsFlow() {
    const QString kind = picker();
    if (kind.isEmpty()) co_return;
    QPointer<RoutingRuleForm> self(this);
    const QStringList preselected = routing_rules::valueEntries(m_value);
    const bool installedApps = kind == QLatin1String("app");
    const std::optional<QStringList> picked =
        co_await app_picker_sheet::showAppPickerSheet(this, preselected, installedApps);
    if (!self || !picked) co_return;
    // The choice replaces the whole value, and a cancelled sheet leaves it alone. The joined text
    // splits back into the same entries, as valueEntries() trims the space after each comma.
    setValue(picked->join(QStringLiteral(", ")));
}

// A value that is refused leaves the sheet open with the input intact, so the user can correct it.
void RoutingRuleForm::save() {
    const QString value = m_value.trimmed();
    const QString comment = m_comment.trimmed();
    // Separators alone leave no value either: the engine would drop the rule.
    if (value.isEmpty() || routing_rules::valueEntries(value).isEmpty()) {
        AppToast::error(this, i18n::tr(QStringLiteral("routing.value_empty")));
        return;
    }
    if (const auto bad = routing_rules::invalidEntry(type(), value)) {
        AppToast::error(this,
                        i18n::tr(QStringLiteral("routing.value_invalid"), {*bad, routing_rules::typeLabel(type())}));
        return;
    }
    RoutingRule rule;
    rule.type = type();
    rule.value = value;
    rule.comment = comment;
    rule.outbound = action();
    // This counts for a new rule only; commit() does not copy it to an existing one, so editing a
    // disabled rule leaves it disabled.
    rule.enabled = true;
    // The page and the index are copied out first because closing the sheet may end this form, and
    // nothing of it is read after closeSheet().
    QPointer<RoutingRulesPageState> page = m_page;
    const std::optional<int> index = m_index;
    closeSheet();
    if (page) page->commit(index, rule);
}

void RoutingRuleForm::remove() {
    // A new rule has no index and is not in the list yet, so there is nothing to remove.
    if (!m_index) return;
    QPointer<RoutingRulesPageState> page = m_page;
    const int index = *m_index;
    closeSheet();
    if (page) page->removeAt(index);
}

void RoutingRuleForm::closeSheet() {
    // The form is created without a parent and expects the sheet showing it to become one. With
    // any other parent this does nothing.
    if (auto* sheet = qobject_cast<Sheet*>(parent())) sheet->close(true);
}

RoutingRulesPageState::RoutingRulesPageState(QObject* parent)
    : ListEditorState(QStringLiteral("routing"), QStringLiteral("RoutingRulesPage"), parent),
      m_model(new RoutingRuleListModel(this)) {
    // Started once the page has set its properties, so that what the page (or a test)
    // installs is in place.
    QMetaObject::invokeMethod(
        this, [this] { loadFlow(); }, Qt::QueuedConnection);
}

QCoro::Task<QList<RoutingRule>> RoutingRulesPageState::loadStored() { return RoutingRuleStore::load(); }

QCoro::Task<void> RoutingRulesPageState::saveStored(QList<RoutingRule> rules) const {
    return RoutingRuleStore::save(std::move(rules));
}

std::function<QCoro::Task<void>()> RoutingRulesPageState::listWriter() const {
    // The state may be gone when the write runs; the copy of the list goes with it.
    QPointer<const RoutingRulesPageState> self(this);
    // The list is copied when the writer is made, so edits that follow do not alter what this
    // write stores.
    return [self, rules = m_rules]() -> QCoro::Task<void> {
        if (self) return self->saveStored(rules);
        return RoutingRuleStore::save(rules);
    };
}

QCoro::Task<void> RoutingRulesPageState::loadFlow() {
    QPointer<RoutingRulesPageState> self(this);
    QList<RoutingRule> loaded = co_await loadStored();
    if (!self) co_return;
    m_rules = std::move(loaded);
    m_model->reset(m_rules);
    finishLoading();
}

// Does the same as loadFlow() but ends with changed() instead of finishLoading(). Whatever m_rules
// held is replaced by the stored list, including edits not yet written.
QCoro::Task<void> RoutingRulesPageState::reloadStored() {
    QPointer<RoutingRulesPageState> self(this);
    QList<RoutingRule> loaded = co_await loadStored();
    if (!self) co_return;
    m_rules = std::move(loaded);
    m_model->reset(m_rules);
    emit changed();
}

void RoutingRulesPageState::toggle(int index, bool enabled) {
    if (index < 0 || index >= m_rules.size()) return;
    m_rules[index].enabled = enabled;
    // One row is updated in place, so the view keeps its other rows while a switch is flipped.
    m_model->update(index, m_rules[index]);
    persistAndMark();
}

QCoro::Task<void> RoutingRulesPageState::showEditorFlow(int index) {
    std::optional<int> at;
    RoutingRule rule;
    // Any index outside the list, such as -1, opens the editor for a new rule. The form gets a
    // copy, so the list stays unchanged until commit().
    if (index >= 0 && index < m_rules.size()) {
        at = index;
        rule = m_rules.at(index);
    }
    auto* form = new RoutingRuleForm(this, at, rule);
    co_await SheetPresenter::instance().present(Sheet::RoutingRuleEditor, form);
}

void RoutingRulesPageState::commit(std::optional<int> index, const RoutingRule& values) {
    if (index) {
        // The index dates from when the sheet was opened. If the list has become shorter since, an
        // index of 4 with 4 rules left is out of range and the edit is dropped.
        if (*index < 0 || *index >= m_rules.size()) return;
        RoutingRule& rule = m_rules[*index];
        // The fields are copied one by one so that the rule's enabled state survives the edit.
        rule.type = values.type;
        rule.value = values.value;
        rule.comment = values.comment;
        rule.outbound = values.outbound;
        m_model->update(*index, rule);
    } else {
        // A new rule goes to the end of the list. The row count changes, so the model is reset
        // rather than updated.
        m_rules.append(values);
        m_model->reset(m_rules);
    }
    emit changed();
    persistAndMark();
}

void RoutingRulesPageState::removeAt(int index) {
    if (index < 0 || index >= m_rules.size()) return;
    // Later rules move up by one: after removing index 1 of three, the former index 2 is at 1. An
    // index held from before the removal may then mean another rule.
    m_rules.removeAt(index);
    m_model->reset(m_rules);
    emit changed();
    persistAndMark();
}
