#pragma once
// What the node card shows, from the home state: the label line and main text (a group that
// currently uses another member shows the group above that member), the latency of the shown
// outbound, whether the selector has answered (FETCHING / READY), and, while no core runs,
// what is under way or why none runs, with a retry; a selector that never answered is said
// so, with a retry that polls again.
#include "components/property_notifier.h"

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QString>

class Connection;
class HomePageState;

class HomeNodeCardState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(HomePageState* home READ home WRITE setHome NOTIFY homeChanged)
    Q_PROPERTY(QString label READ label NOTIFY labelChanged)
    Q_PROPERTY(QString mainText READ mainText NOTIFY mainTextChanged)
    // Milliseconds of the shown outbound; -1 when none.
    Q_PROPERTY(int latency READ latency NOTIFY latencyChanged)
    // The core runs and its selector polling has not had an answer yet.
    Q_PROPERTY(bool fetching READ fetching NOTIFY fetchingChanged)
    // The core runs and the selector has answered: the card opens the node selector.
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    // The core is not running and a retry would start it, or its selector polling gave up: the
    // reason (or "no nodes", or that the nodes could not be read) shows with a retry button,
    // and the card is not dimmed.
    Q_PROPERTY(bool retryable READ retryable NOTIFY retryableChanged)

public:
    explicit HomeNodeCardState(QObject* parent = nullptr) : QObject(parent) {}

    HomePageState* home() const { return m_home; }
    void setHome(HomePageState* home);

    QString label() const;
    QString mainText() const;
    int latency() const;
    bool fetching() const;
    bool ready() const;
    bool retryable() const;
    // The core runs, but its selector polling gave up without the members.
    bool unreadable() const;

signals:
    // Any change of the state; the properties' own signals follow for the values that changed.
    void changed();
    void homeChanged();
    void labelChanged();
    void mainTextChanged();
    void latencyChanged();
    void fetchingChanged();
    void readyChanged();
    void retryableChanged();

private:
    PropertyNotifier m_notifier{this, &HomeNodeCardState::changed};
    // The member a group shows as its main text, when the card is in its group view.
    QString groupMember() const;
    // The connection of the home state shown, if any.
    const Connection* connection() const;

    QPointer<HomePageState> m_home;
    QMetaObject::Connection m_link;
};
