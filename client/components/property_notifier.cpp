#include "components/property_notifier.h"

#include <QMetaProperty>

// The property list is read at the first announcement, not at construction, and again if the
// type has grown since: the notifier is a member of the state (or of a base class of it), so
// the state's whole type is known only once it has been built.
void PropertyNotifier::track() {
    const QMetaObject* type = m_state->metaObject();
    m_type = type;
    m_tracked.clear();
    for (const auto& c : std::as_const(m_heard)) QObject::disconnect(c);
    m_heard.clear();
    const QMetaMethod heardSlot = staticMetaObject.method(staticMetaObject.indexOfSlot("heard()"));
    QList<int> connected;
    for (int i = 0; i < type->propertyCount(); ++i) {
        const QMetaProperty property = type->property(i);
        if (!property.hasNotifySignal()) continue;
        const QMetaMethod notify = property.notifySignal();
        if (notify.methodIndex() == m_shared) continue;
        m_tracked.append({i, notify.methodIndex(), QVariant()});
        if (connected.contains(notify.methodIndex())) continue;
        connected.append(notify.methodIndex());
        m_heard.append(QObject::connect(m_state, notify, this, heardSlot));
    }
}

void PropertyNotifier::announce() {
    const QMetaObject* type = m_state->metaObject();
    const bool first = type != m_type;
    if (first) track();
    QList<int> due;
    for (Tracked& t : m_tracked) {
        QVariant now = type->property(t.property).read(m_state);
        if (!first && now == t.value) continue;
        t.value = std::move(now);
        if (!due.contains(t.notifySignal)) due.append(t.notifySignal);
    }
    for (const int signal : due) type->method(signal).invoke(m_state, Qt::DirectConnection);
}

void PropertyNotifier::heard() {
    const int signal = senderSignalIndex();
    const QMetaObject* type = m_state->metaObject();
    for (Tracked& t : m_tracked)
        if (t.notifySignal == signal) t.value = type->property(t.property).read(m_state);
}
