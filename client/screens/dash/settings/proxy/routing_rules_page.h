#pragma once
// The user's routing rules: the list with its switches, the editor sheet for one rule (match
// type, values, comment, action, with the app picker for program rules) and the apply step
// shared with the chain-proxy page.
#include "models/routing_rule.h"
#include "screens/dash/settings/proxy/list_editor_state.h"

#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

namespace routing_rules {

// The match types offered for new rules, in their order.
QStringList availableTypes();
// "routing.type_<type>" in the current language; a type without a text shows as it is.
QString typeLabel(const QString& type);
// "routing.hint_<type>"; process names are hinted by a literal program name.
QString typeHint(const QString& type);
QString typeIcon(const QString& type);
QString actionLabel(const QString& outbound);
QString actionIcon(const QString& outbound);
// The values of a rule as the engine reads them: split on commas and line breaks, each
// trimmed, empty ones dropped.
QStringList valueEntries(const QString& value);
// The first value the core would refuse or that can never match for the type (an address
// range the core cannot parse, a domain that is not a host name, a program name with a
// path); nothing when all are fine. Types the engine does not know are not checked.
std::optional<QString> invalidEntry(const QString& type, const QString& value);

}  // namespace routing_rules

class RoutingRulesPageState;

// One row per rule, in list order.
class RoutingRuleListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the routing rules page")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        TitleRole = Qt::UserRole + 1,  // the comment, else the value
        MonospaceRole,                 // the title is the value
        TypeLabelRole,
        TypeIconRole,
        OutboundRole,
        ActionLabelRole,
        EnabledRole,
    };

    explicit RoutingRuleListModel(QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return static_cast<int>(m_rules.size()); }

    void reset(const QList<RoutingRule>& rules);
    void update(int row, const RoutingRule& rule);

signals:
    void countChanged();

private:
    QList<RoutingRule> m_rules;
};

// The editor sheet's form for one rule; the sheet's state.
class RoutingRuleForm : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the routing rules page")
    Q_PROPERTY(bool isNew READ isNew CONSTANT)
    Q_PROPERTY(OptionListModel* types READ types CONSTANT)
    Q_PROPERTY(OptionListModel* actions READ actions CONSTANT)
    Q_PROPERTY(QString type READ type NOTIFY typeChanged)
    Q_PROPERTY(QString valueHint READ valueHint NOTIFY typeChanged)
    // "process" (running processes), "app" (installed apps) or "" (no picker).
    Q_PROPERTY(QString picker READ picker NOTIFY typeChanged)
    Q_PROPERTY(QString action READ action NOTIFY actionChanged)
    Q_PROPERTY(QString value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(QString comment READ comment WRITE setComment NOTIFY commentChanged)

public:
    RoutingRuleForm(RoutingRulesPageState* page, std::optional<int> index, const RoutingRule& rule);

    bool isNew() const { return !m_index.has_value(); }
    std::optional<int> index() const { return m_index; }
    OptionListModel* types() const { return m_types; }
    OptionListModel* actions() const { return m_actions; }
    QString type() const { return m_types->current(); }
    QString valueHint() const { return routing_rules::typeHint(type()); }
    QString picker() const;
    QString action() const { return m_actions->current(); }
    QString value() const { return m_value; }
    void setValue(const QString& value);
    QString comment() const { return m_comment; }
    void setComment(const QString& comment);

    Q_INVOKABLE void chooseType(const QString& type);
    Q_INVOKABLE void chooseAction(const QString& outbound);
    // Opens the app picker with the names already in the value; its choice replaces them.
    Q_INVOKABLE void pickApps() { pickAppsFlow(); }
    // Checks the form, writes it into the list and closes the sheet; a bad value leaves the
    // sheet open with an error toast.
    Q_INVOKABLE void save();
    // Existing rules only: removes the rule and closes the sheet.
    Q_INVOKABLE void remove();

    QCoro::Task<void> pickAppsFlow();

signals:
    void typeChanged();
    void actionChanged();
    void valueChanged();
    void commentChanged();

private:
    void closeSheet();

    QPointer<RoutingRulesPageState> m_page;
    std::optional<int> m_index;
    OptionListModel* m_types;
    OptionListModel* m_actions;
    QString m_value;
    QString m_comment;
};

class RoutingRulesPageState : public ListEditorState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(RoutingRuleListModel* rules READ rules CONSTANT)

public:
    explicit RoutingRulesPageState(QObject* parent = nullptr);

    RoutingRuleListModel* rules() const { return m_model; }
    const QList<RoutingRule>& ruleList() const { return m_rules; }

    Q_INVOKABLE void toggle(int index, bool enabled);
    // index -1 opens the editor for a new rule.
    Q_INVOKABLE void showEditor(int index = -1) { showEditorFlow(index); }

    QCoro::Task<void> loadFlow();
    // Completes when the editor sheet has closed.
    QCoro::Task<void> showEditorFlow(int index);

    // The form's outcome: a changed or new rule, or a removal.
    void commit(std::optional<int> index, const RoutingRule& values);
    void removeAt(int index);

protected:
    std::function<QCoro::Task<void>()> listWriter() const override;
    QCoro::Task<void> reloadStored() override;
    // The stored list (the store in use; tests slow it down).
    virtual QCoro::Task<QList<RoutingRule>> loadStored();
    virtual QCoro::Task<void> saveStored(QList<RoutingRule> rules) const;

private:
    QList<RoutingRule> m_rules;
    RoutingRuleListModel* m_model;
};
