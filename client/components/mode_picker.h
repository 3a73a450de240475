#pragma once
// The routing-mode control: one segment per mode the core offers, the current mode marked.
// The segments' labels and icons and the selected index come from here (labels in the
// current language); the view draws them and hands taps back as the entry exactly as offered.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace mode_picker {

struct ModeInfo {
    QString icon;   // an icon name of the module
    QString label;  // translated now
};

// The modes offered when the core gives none.
const QStringList& defaultModes();
// Icon and label by the exact entry; any other entry shows its own text and a question mark.
ModeInfo modeInfo(const QString& entry);
// The first entry equal to the mode ignoring case, clamped into the list (a mode that is not
// offered, or none, marks the first segment).
int selectedIndex(const std::optional<QString>& mode, const QStringList& modes);

}  // namespace mode_picker

class ModePickerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList modes READ modes WRITE setModes NOTIFY modesChanged)
    Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY selectionChanged)
    Q_PROPERTY(bool hasMode READ hasMode WRITE setHasMode NOTIFY selectionChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectionChanged)
    Q_PROPERTY(int count READ count NOTIFY modesChanged)

public:
    explicit ModePickerModel(QObject* parent = nullptr);

    int count() const { return int(m_modes.size()); }

    QStringList modes() const { return m_modes; }
    void setModes(const QStringList& modes);
    QString mode() const { return m_mode; }
    void setMode(const QString& mode);
    bool hasMode() const { return m_hasMode; }
    void setHasMode(bool hasMode);
    int selectedIndex() const;
    // The entry of a segment, exactly as offered.
    Q_INVOKABLE QString entryAt(int index) const;
    Q_INVOKABLE QString labelAt(int index) const { return mode_picker::modeInfo(entryAt(index)).label; }
    Q_INVOKABLE QString iconAt(int index) const { return mode_picker::modeInfo(entryAt(index)).icon; }

signals:
    void modesChanged();
    void selectionChanged();

private:
    QStringList m_modes;
    QString m_mode;
    bool m_hasMode = false;
};
