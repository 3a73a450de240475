#pragma once
// The theme control of the settings page: follow the system, light, dark. It follows the
// theme preference wherever a change comes from; a tap stores the segment's mode, also
// when it is the current one.
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class ThemePickerState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY changed)
    Q_PROPERTY(QStringList labels READ labels NOTIFY changed)

public:
    explicit ThemePickerState(QObject* parent = nullptr);

    int selectedIndex() const;
    QStringList labels() const;
    Q_INVOKABLE void choose(int index);

signals:
    void changed();
};
