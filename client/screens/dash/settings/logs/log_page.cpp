/*
 * Shows a snapshot of the shared log buffer and offers it for copying. LogPageState pulls the
 * entries into its model on construction, refresh and clear; lines logged in between do not appear
 * until the next refresh. The model formats each row when the view asks, turning the level into a
 * letter and a tone, while copying goes to the buffer itself and not to the snapshot.
 */
#include "screens/dash/settings/logs/log_page.h"

#include "services/i18n.h"
#include "services/toast.h"

#include <QClipboard>
#include <QGuiApplication>

namespace log_page {

LevelMark levelMark(LogLevel level) {
    switch (level) {
    case LogLevel::debug: return {QLatin1Char('D'), Tone::muted};
    case LogLevel::info: return {QLatin1Char('I'), Tone::primary};
    case LogLevel::warning: return {QLatin1Char('W'), Tone::orange};
    case LogLevel::error: return {QLatin1Char('E'), Tone::red};
    // Listed without a default label, so a compiler can warn when a new level is not handled; both
    // get the question mark below.
    case LogLevel::trace:
    case LogLevel::fatal: break;
    }
    return {QLatin1Char('?'), Tone::muted};
}

QString shownMessage(const LogEntry& entry) {
    const QString symbol = app_logger::levelSymbol(entry.level);
    if (symbol.isEmpty()) return entry.message;
    const QString prefix = symbol + QLatin1Char(' ');
    // An entry can span several lines, so each is checked by itself. Only one leading symbol with
    // its space is removed, and lines without it stay as they are.
    QStringList lines = entry.message.split(QLatin1Char('\n'));
    for (QString& line : lines)
        if (line.startsWith(prefix)) line.remove(0, prefix.size());
    return lines.join(QLatin1Char('\n'));
}

}  // namespace log_page

int LogEntryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_entries.size());
}

QVariant LogEntryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const LogEntry& e = m_entries[static_cast<size_t>(index.row())];
    const log_page::LevelMark mark = log_page::levelMark(e.level);
    switch (role) {
    case TimeRole: return e.timeStr();
    case LetterRole: return QString(mark.letter);
    // Passed as a number, so log_page::Tone and LogEntryModel::Tone must keep the same order:
    // orange and Orange are both 2.
    case ToneRole: return static_cast<int>(mark.tone);
    case Qt::DisplayRole:
    case MessageRole: return log_page::shownMessage(e);
    default: return {};
    }
}

QHash<int, QByteArray> LogEntryModel::roleNames() const {
    return {{TimeRole, "timeText"}, {LetterRole, "letter"}, {ToneRole, "tone"}, {MessageRole, "message"}};
}

void LogEntryModel::setEntries(std::vector<LogEntry> entries) {
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
}

LogPageState::LogPageState(QObject* parent) : QObject(parent), m_model(new LogEntryModel(this)) { refresh(); }

void LogPageState::refresh() {
    // The model is filled before the signal because empty() reads its row count.
    m_model->setEntries(LogBuffer::instance().entries());
    emit entriesChanged();
    if (!empty()) emit scrollToEndRequested();
}

void LogPageState::copyAll() {
    const std::optional<QString> exported = LogBuffer::instance().exportCompressed();
    // With nothing to export the clipboard keeps its content.
    if (!exported) {
        AppToast::info(this, i18n::tr(QStringLiteral("error_page.no_log")));
        return;
    }
    if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(*exported);
    AppToast::success(this, i18n::tr(QStringLiteral("error_page.log_copied")));
}

void LogPageState::clearAll() {
    LogBuffer::instance().clear();
    refresh();
    AppToast::info(this, i18n::tr(QStringLiteral("error_page.no_log")));
}
