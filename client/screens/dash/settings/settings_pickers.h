#pragma once
// The theme control of the settings page: follow the system, light, dark. It follows the
// theme preference wherever a change comes from; a tap stores the segment's mode, also
// when it is the current one.
#include "components/property_notifier.h"

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class ThemePickerState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectedIndexChanged)
    Q_PROPERTY(QStringList labels READ labels NOTIFY labelsChanged)

public:
    explicit ThemePickerState(QObject* parent = nullptr);

    int selectedIndex() const;
    QStringList labels() const;
    Q_INVOKABLE void choose(int index);

signals:
    // Any change of the state; the properties' own signals follow for the values that changed.
    void changed();
    void selectedIndexChanged();
    void labelsChanged();

private:
    PropertyNotifier m_notifier{this, &ThemePickerState::changed};
};
