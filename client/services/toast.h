#pragma once
// Short transient messages at the top of the window, above whatever screen shows. The C++
// side keeps the entries and their timers; a QML layer over the window draws them.
#include <QAbstractListModel>
#include <QColor>
#include <QHash>
#include <QPointer>
#include <QString>

#include <vector>

class QTimer;

// The order of the values is part of the format: success, error, info, warning.
enum class ToastType { success, error, info, warning };

struct ToastStyle {
    int durationMs;
    QColor color;  // text and icon, light theme
    QColor darkColor;
    QColor background;  // light theme
    QColor darkBackground;
    QString icon;  // name in the shipped icon set, drawn in the text colour
};

// "_ToastType.success" and so on.
QString toastTypeName(ToastType type);
const ToastStyle& toastStyle(ToastType type);

// The toasts of one window. Not queued: each toast is its own entry with its own timer, drawn
// at the same place, the newest on top (last in the model).
class ToastOverlay : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int enterMs READ enterMs CONSTANT)
    Q_PROPERTY(int exitMs READ exitMs CONSTANT)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    static constexpr int kEnterMs = 260;  // fade in and slide down
    static constexpr int kExitMs = 200;   // fade out and slide up

    enum Role {
        IdRole = Qt::UserRole + 1,
        MessageRole,
        KindRole,
        ColorRole,
        DarkColorRole,
        BackgroundRole,
        DarkBackgroundRole,
        IconRole,
        LeavingRole,
        DurationRole,
    };

    explicit ToastOverlay(QObject* parent = nullptr);
    ~ToastOverlay() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int enterMs() const { return kEnterMs; }
    int exitMs() const { return kExitMs; }

    // Shows a toast; its display time starts now. Yields the entry's id.
    int insert(const QString& message, ToastType kind, int durationMs);
    // The end of the display time, or a tap: the exit animation runs, then the entry goes.
    Q_INVOKABLE void dismiss(int id);
    bool isLeaving(int id) const;
    bool contains(int id) const;

    // The overlay that serves a window (any QObject that has the window among its ancestors
    // finds it); the first attached one serves contexts outside any window.
    static void attach(QObject* window, ToastOverlay* overlay);
    static ToastOverlay* forContext(QObject* context);

signals:
    void countChanged();

private:
    struct Entry {
        int id;
        QString message;
        ToastType kind;
        int durationMs;
        bool leaving = false;
        QTimer* timer = nullptr;  // display time, then the exit animation
    };
    int rowOf(int id) const;
    void removeEntry(int id);

    std::vector<Entry> m_entries;
    int m_nextId = 1;
};

class AppToast {
public:
    static void success(QObject* context, const QString& message);
    static void info(QObject* context, const QString& message);
    static void warning(QObject* context, const QString& message);
    static void error(QObject* context, const QString& message);

private:
    static void show(QObject* context, const QString& message, ToastType kind, int durationMs = 3000);
};
