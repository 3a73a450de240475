#pragma once
// A state class announces every change through one signal of its own (changed()); its views
// bind each property through that property's own notify signal instead. The notifier sits
// between the two: on the shared signal it reads every property whose notify signal is
// another one and emits that signal only when the value differs from the one last
// announced (by the notifier or by the class itself, for a signal it also emits by hand),
// so a binding re-evaluates when its value changes and not on every change of the state.
// Properties that share a notify signal emit it once. The first shared signal announces
// every property (nothing was announced before it).
#include <QList>
#include <QMetaMethod>
#include <QObject>
#include <QVariant>

class PropertyNotifier : public QObject {
    Q_OBJECT

public:
    template <typename State>
    PropertyNotifier(State* state, void (State::*shared)()) : m_state(state) {
        QObject::connect(state, shared, this, &PropertyNotifier::announce);
        m_shared = QMetaMethod::fromSignal(shared).methodIndex();
    }

    // Reads the properties and emits the notify signals of those whose value changed.
    void announce();

private slots:
    // A tracked notify signal went out: its properties' values are the announced ones now.
    void heard();

private:
    struct Tracked {
        int property;
        int notifySignal;
        QVariant value;
    };
    void track();

    QObject* m_state;
    int m_shared;
    const QMetaObject* m_type = nullptr;
    QList<Tracked> m_tracked;
    QList<QMetaObject::Connection> m_heard;
};
