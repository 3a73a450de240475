/*
 * Maps routing-mode entries to icons and labels, and finds which segment to mark. The model keeps
 * the offered list, the mode and a flag saying whether there is one. The selected index is
 * computed on each read, so a change to any of these three announces a new selection.
 */
#include "components/mode_picker.h"

#include "services/i18n.h"

#include <algorithm>

namespace mode_picker {

const QStringList& defaultModes() {
    static const QStringList modes{QStringLiteral("rule"), QStringLiteral("global")};
    return modes;
}

ModeInfo modeInfo(const QString& entry) {
    // Just these two spellings match; "RULE" would get the question mark, though selectedIndex
    // still finds it.
    if (entry == QLatin1String("rule") || entry == QLatin1String("Rule"))
        return {QStringLiteral("route"), i18n::tr(QStringLiteral("settings.rule_mode"))};
    if (entry == QLatin1String("global") || entry == QLatin1String("Global"))
        return {QStringLiteral("globe"), i18n::tr(QStringLiteral("settings.global_mode"))};
    return {QStringLiteral("help"), entry};
}

int selectedIndex(const std::optional<QString>& mode, const QStringList& modes) {
    const QString wanted = mode.value_or(QString()).toLower();
    int index = 0;
    for (int i = 0; i < modes.size(); ++i) {
        if (modes.at(i).toLower() == wanted) {
            index = i;
            break;
        }
    }
    // An empty list must be caught first, because std::clamp is undefined when its upper bound,
    // here -1, is below the lower.
    return modes.isEmpty() ? 0 : std::clamp(index, 0, int(modes.size()) - 1);
}

}  // namespace mode_picker

ModePickerModel::ModePickerModel(QObject* parent) : QObject(parent) {}

void ModePickerModel::setModes(const QStringList& modes) {
    if (modes == m_modes) return;
    m_modes = modes;
    emit modesChanged();
    // The same mode can sit at another index in the new list.
    emit selectionChanged();
}

void ModePickerModel::setMode(const QString& mode) {
    if (mode == m_mode) return;
    m_mode = mode;
    emit selectionChanged();
}

void ModePickerModel::setHasMode(bool hasMode) {
    if (hasMode == m_hasMode) return;
    m_hasMode = hasMode;
    emit selectionChanged();
}

int ModePickerModel::selectedIndex() const {
    return mode_picker::selectedIndex(m_hasMode ? std::optional<QString>(m_mode) : std::nullopt, m_modes);
}

QString ModePickerModel::entryAt(int index) const {
    // An index out of range yields an empty entry, which modeInfo turns into an empty label with
    // the help icon.
    return index >= 0 && index < m_modes.size() ? m_modes.at(index) : QString();
}
