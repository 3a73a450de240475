#pragma once
// Which edge fades of a scrolling sheet body are shown: the top one once the content has
// moved, the bottom one while there is more below.
#include "components/property_notifier.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace scroll_shadow {

struct Fades {
    bool top = false;
    bool bottom = false;
    bool operator==(const Fades&) const = default;
};

// offset: the scroll position; maxExtent: how far the content can scroll (0 when it fits).
Fades fades(qreal offset, qreal maxExtent);

}  // namespace scroll_shadow

class ScrollShadowState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal offset READ offset WRITE setOffset NOTIFY offsetChanged)
    Q_PROPERTY(qreal maxExtent READ maxExtent WRITE setMaxExtent NOTIFY maxExtentChanged)
    Q_PROPERTY(bool topShown READ topShown NOTIFY topShownChanged)
    Q_PROPERTY(bool bottomShown READ bottomShown NOTIFY bottomShownChanged)

public:
    using QObject::QObject;
    qreal offset() const { return m_offset; }
    void setOffset(qreal v);
    qreal maxExtent() const { return m_max; }
    void setMaxExtent(qreal v);
    bool topShown() const { return m_fades.top; }
    bool bottomShown() const { return m_fades.bottom; }

signals:
    // Only when a fade's 0/1 value changes.
    void changed();
    void offsetChanged();
    void maxExtentChanged();
    void topShownChanged();
    void bottomShownChanged();

private:
    PropertyNotifier m_notifier{this, &ScrollShadowState::changed};
    void update();
    qreal m_offset = 0;
    qreal m_max = 0;
    scroll_shadow::Fades m_fades;
};
