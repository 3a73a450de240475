// The notifier between a state's shared changed() and its properties' own signals: each own
// signal goes out only when its value changed, once for properties that share it, for a
// derived class's properties too, never again for a signal the class emitted itself, and the
// shared signal itself is left alone.
#include "components/property_notifier.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <functional>

namespace {

class Probe : public QObject {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // Read from the count: its signal follows the count's parity, not the count.
    Q_PROPERTY(bool even READ even NOTIFY evenChanged)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(int width READ width NOTIFY sizeChanged)
    Q_PROPERTY(int height READ height NOTIFY sizeChanged)
    Q_PROPERTY(int unread READ count NOTIFY changed)
    // Its setter emits its signal itself.
    Q_PROPERTY(int own READ own WRITE setOwn NOTIFY ownChanged)

public:
    int count() const { return m_count; }
    bool even() const { return m_count % 2 == 0; }
    QString text() const { return m_text; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    int own() const { return m_own; }
    void setOwn(int value) {
        m_own = value;
        emit ownChanged();
    }

    int m_count = 0;
    QString m_text;
    int m_width = 0;
    int m_height = 0;
    int m_own = 0;

signals:
    void changed();
    void countChanged();
    void evenChanged();
    void textChanged();
    void sizeChanged();
    void ownChanged();

private:
    PropertyNotifier m_notifier{this, &Probe::changed};
};

// The notifier is the base's member; the derived class's property is announced as well.
class DerivedProbe : public Probe {
    Q_OBJECT
    Q_PROPERTY(QString extra READ extra NOTIFY extraChanged)

public:
    QString extra() const { return m_extra; }
    QString m_extra;

signals:
    void extraChanged();
};

TEST(PropertyNotifier, EmitsOnlyTheSignalsWhoseValuesChanged) {
    DerivedProbe probe;
    QStringList heard;
    int shared = 0;
    QObject::connect(&probe, &Probe::changed, [&] { ++shared; });
    QObject::connect(&probe, &Probe::countChanged, [&] { heard << QStringLiteral("count"); });
    QObject::connect(&probe, &Probe::evenChanged, [&] { heard << QStringLiteral("even"); });
    QObject::connect(&probe, &Probe::textChanged, [&] { heard << QStringLiteral("text"); });
    QObject::connect(&probe, &Probe::sizeChanged, [&] { heard << QStringLiteral("size"); });
    QObject::connect(&probe, &Probe::ownChanged, [&] { heard << QStringLiteral("own"); });
    QObject::connect(&probe, &DerivedProbe::extraChanged, [&] { heard << QStringLiteral("extra"); });

    const struct Case {
        const char* name;
        std::function<void(DerivedProbe&)> change;
        QStringList expected;
    } cases[] = {
        {"the first change announces every property",
         [](DerivedProbe& p) { p.m_text = QStringLiteral("a"); },
         {QStringLiteral("count"), QStringLiteral("even"), QStringLiteral("text"), QStringLiteral("size"),
          QStringLiteral("own"), QStringLiteral("extra")}},
        {"the same value again", [](DerivedProbe& p) { p.m_text = QStringLiteral("a"); }, {}},
        {"a value and one read from it",
         [](DerivedProbe& p) { p.m_count = 1; },
         {QStringLiteral("count"), QStringLiteral("even")}},
        {"a value whose reading stays", [](DerivedProbe& p) { p.m_count = 3; }, {QStringLiteral("count")}},
        {"two values on one signal", [](DerivedProbe& p) { p.m_width = p.m_height = 2; }, {QStringLiteral("size")}},
        {"one of them", [](DerivedProbe& p) { p.m_height = 5; }, {QStringLiteral("size")}},
        {"a value whose setter announced it", [](DerivedProbe& p) { p.setOwn(4); }, {QStringLiteral("own")}},
        {"the derived class's value",
         [](DerivedProbe& p) { p.m_extra = QStringLiteral("x"); },
         {QStringLiteral("extra")}},
    };
    int expectedShared = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        heard.clear();
        c.change(probe);
        emit probe.changed();
        EXPECT_EQ(heard, c.expected);
        EXPECT_EQ(shared, ++expectedShared);
    }
}

}  // namespace

#include "property_notifier_test.moc"
