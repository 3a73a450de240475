#pragma once
// The home screen's backdrop: three soft blobs whose colour and motion follow the
// connection. The view drives the two controllers (a 28 s drift and the mood); the
// painter turns their values into a frame.
#include <QColor>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

#include <array>

class QPainter;

namespace aurora {

inline constexpr int kDriftMs = 28000;
inline constexpr int kMoodFullSwingMs = 1100;

bool isActive(bool connected, bool busy);
// 1 connected, 0.5 busy, 0 idle.
qreal moodTarget(bool connected, bool busy);
// The mood's animation time: 1100 ms for a full swing, proportionally less for a shorter one.
int moodDurationMs(qreal from, qreal to);
// The ease-in-out curve applied to the mood controller's value.
qreal curvedMood(qreal value);

struct Blob {
    QPointF center;
    qreal radius = 0;
    QColor color;  // the centre's colour, alpha included
};

struct Frame {
    QColor background;
    std::array<Blob, 3> blobs;
    bool additive = false;  // dark: added to what lies below
    qreal fadeTop = 0;      // the bottom fade starts here ...
    qreal fadeBottom = 0;   // ... and is opaque here
};

// One frame on a canvas of the given size; mood is the curved value.
Frame frame(qreal drift, qreal mood, bool dark, const QColor& background, const QColor& primary, bool connected,
            const QSizeF& size);
// Draws a frame on a canvas of the given size, clipped to rounded corners when radius > 0.
void paint(QPainter& painter, const Frame& frame, const QSizeF& size, qreal radius = 0);

}  // namespace aurora

class AuroraPainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool connected READ connected WRITE setConnected NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy WRITE setBusy NOTIFY stateChanged)
    Q_PROPERTY(bool active READ active NOTIFY stateChanged)
    Q_PROPERTY(qreal moodTarget READ moodTarget NOTIFY stateChanged)
    // The drift controller (0..1, repeating) and the mood controller (0..1, linear).
    Q_PROPERTY(qreal drift READ drift WRITE setDrift NOTIFY frameChanged)
    Q_PROPERTY(qreal mood READ mood WRITE setMood NOTIFY frameChanged)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY frameChanged)
    Q_PROPERTY(QColor background READ background WRITE setBackground NOTIFY frameChanged)
    Q_PROPERTY(QColor primary READ primary WRITE setPrimary NOTIFY frameChanged)
    // Rounded corners for a backdrop drawn as a panel; 0 fills the whole rectangle.
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY frameChanged)

public:
    explicit AuroraPainter(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

    bool connected() const { return m_connected; }
    void setConnected(bool v);
    bool busy() const { return m_busy; }
    void setBusy(bool v);
    bool active() const { return aurora::isActive(m_connected, m_busy); }
    qreal moodTarget() const { return aurora::moodTarget(m_connected, m_busy); }
    qreal drift() const { return m_drift; }
    void setDrift(qreal v);
    qreal mood() const { return m_mood; }
    void setMood(qreal v);
    bool dark() const { return m_dark; }
    void setDark(bool v);
    QColor background() const { return m_background; }
    void setBackground(const QColor& c);
    QColor primary() const { return m_primary; }
    void setPrimary(const QColor& c);
    qreal radius() const { return m_radius; }
    void setRadius(qreal r);

    Q_INVOKABLE int moodDurationMs(qreal from, qreal to) const { return aurora::moodDurationMs(from, to); }

signals:
    void stateChanged();
    void frameChanged();

private:
    bool m_connected = false;
    bool m_busy = false;
    qreal m_drift = 0;
    qreal m_mood = 0;
    bool m_dark = false;
    QColor m_background;
    QColor m_primary;
    qreal m_radius = 0;
};
