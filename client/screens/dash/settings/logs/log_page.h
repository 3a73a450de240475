#pragma once
// The client's own recent log lines as the in-memory buffer keeps them: read, copied for
// support as the compressed export, or cleared. The page shows a snapshot taken at its last
// refresh and never adds to the buffer.
#include "platform/app_logger.h"

#include <QAbstractListModel>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace log_page {

// The colour a level's letter takes; the view maps each to the theme.
enum class Tone { muted, primary, orange, red };

struct LevelMark {
    QChar letter;
    Tone tone;
    bool operator==(const LevelMark&) const = default;
};

LevelMark levelMark(LogLevel level);

// The entry's message as the page shows it: without the level's emoji at the start of each
// line, which the coloured letter beside it already says (and which only a colour-emoji
// font could draw). The buffer and its export keep them.
QString shownMessage(const LogEntry& entry);

}  // namespace log_page

class LogEntryModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the debug log page")

public:
    enum Role { TimeRole = Qt::UserRole + 1, LetterRole, ToneRole, MessageRole };
    // The tones as the view reads them.
    enum Tone { Muted, Primary, Orange, Red };
    Q_ENUM(Tone)

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setEntries(std::vector<LogEntry> entries);
    const std::vector<LogEntry>& entries() const { return m_entries; }

private:
    std::vector<LogEntry> m_entries;
};

class LogPageState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(LogEntryModel* entries READ entries CONSTANT)
    Q_PROPERTY(bool empty READ empty NOTIFY entriesChanged)

public:
    // Takes the first snapshot at once.
    explicit LogPageState(QObject* parent = nullptr);

    LogEntryModel* entries() const { return m_model; }
    bool empty() const { return m_model->rowCount() == 0; }

    // A fresh snapshot of the buffer; the view then jumps to its end.
    Q_INVOKABLE void refresh();
    // The compressed export of the whole buffer onto the clipboard, when there is any.
    Q_INVOKABLE void copyAll();
    // Empties the buffer (every reader of it) and the page.
    Q_INVOKABLE void clearAll();

signals:
    void entriesChanged();
    // After the next frame the view jumps, without animation, to the newest entry.
    void scrollToEndRequested();

private:
    LogEntryModel* m_model;
};
