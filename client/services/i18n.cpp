/*
 * Looks texts up by dotted key in tables read from JSON resources, one per locale, each parsed on
 * first use and then kept. tr() tries the current locale's table, then the fallback's, then gives
 * the key itself back. restoreLocale() picks the locale and has later switches saved, and
 * KeyTranslator sends Qt's own translation calls through the same lookup.
 */
#include "i18n.h"

#include "models/json_text.h"
#include "platform/app_logger.h"
#include "preferences.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QTranslator>

#include <nlohmann/json.hpp>

namespace i18n {

namespace {

// Nested objects become dotted paths: {"a": {"b": "x"}} is stored as a.b = x. Values that are
// neither object nor text are dropped, and when two entries come to the same path the later one
// wins.
void flatten(const nlohmann::ordered_json& node, const QString& prefix, QHash<QString, QString>& out) {
    for (const auto& [key, value] : node.items()) {
        const QString path =
            prefix.isEmpty() ? QString::fromStdString(key) : prefix + QLatin1Char('.') + QString::fromStdString(key);
        if (value.is_object()) {
            flatten(value, path, out);
        } else if (value.is_string()) {
            out.insert(path, QString::fromStdString(value.get<std::string>()));
        }
    }
}

}  // namespace

Translator::Translator() : m_locale(fallbackLocale()) {}

Translator& Translator::instance() {
    static Translator* translator = new Translator();
    return *translator;
}

const QStringList& Translator::supportedLocales() {
    static const QStringList locales = {QStringLiteral("zh-CN"), QStringLiteral("zh-HK"), QStringLiteral("en"),
                                        QStringLiteral("ja"),    QStringLiteral("ko"),    QStringLiteral("vi")};
    return locales;
}

QString Translator::matchSystemLocale(const QString& systemName) {
    QString name = systemName;
    // zh_Hant_TW becomes zh-Hant-TW, its rest HANT-TW holds TW, and the result is zh-HK; en_US
    // gives en; fr_FR matches nothing and gets the fallback.
    name.replace(QLatin1Char('_'), QLatin1Char('-'));
    const QString lang = name.section(QLatin1Char('-'), 0, 0).toLower();
    if (lang == QLatin1String("zh")) {
        const QString rest = name.section(QLatin1Char('-'), 1).toUpper();
        if (rest.contains(QLatin1String("HK")) || rest.contains(QLatin1String("TW")) ||
            rest.contains(QLatin1String("MO")) || rest.contains(QLatin1String("HANT")))
            return QStringLiteral("zh-HK");
        return QStringLiteral("zh-CN");
    }
    for (const QString& l : supportedLocales()) {
        if (l == lang) return l;
    }
    return fallbackLocale();
}

bool Translator::setLocale(const QString& locale) {
    if (!supportedLocales().contains(locale)) return false;
    if (locale == m_locale) return true;
    m_locale = locale;
    ++m_revision;
    emit localeChanged();
    return true;
}

// The reference points into m_tables, where a later insert for another locale may move the
// entries: use it at once and do not keep it across another call.
const QHash<QString, QString>& Translator::table(const QString& locale) const {
    auto it = m_tables.find(locale);
    if (it != m_tables.end()) return *it;
    QHash<QString, QString> entries;
    QFile file(QStringLiteral(":/translations/%1.json").arg(locale));
    if (file.open(QIODevice::ReadOnly)) {
        try {
            flatten(json_text::parse(file.readAll().toStdString()), QString(), entries);
        } catch (const std::exception& e) {
            app_logger::appLogger().error(
                QStringLiteral("[I18n] bad translation file %1: %2").arg(locale, QString::fromUtf8(e.what())));
        }
    }
    // A file that did not open or parse is kept as an empty table, so it is not tried again.
    return *m_tables.insert(locale, entries);
}

bool Translator::hasKey(const QString& locale, const QString& key) const { return table(locale).contains(key); }

QStringList Translator::keys(const QString& locale) const { return table(locale).keys(); }

QString Translator::tr(const QString& key, const QStringList& args) const {
    QString text = table(m_locale).value(key);
    // Only a missing key gives a null string; an entry translated as empty text counts as found.
    if (text.isNull()) text = table(fallbackLocale()).value(key);
    if (text.isNull()) return key;
    return fillArgs(text, args);
}

QString fillArgs(QString text, const QStringList& args) {
    qsizetype from = 0;
    for (const QString& arg : args) {
        // "{} of {}" with the arguments "{}" and "5": the first replacement leaves the search at
        // 2, the next place is found at 6, and the result is "{} of 5".
        const qsizetype p = text.indexOf(QStringLiteral("{}"), from);
        if (p < 0) break;
        text.replace(p, 2, arg);
        // An argument that itself holds "{}" is never filled again.
        from = p + arg.size();
    }
    return text;
}

QString Translator::fill(const QString& text, const QStringList& args) const { return fillArgs(text, args); }

QString tr(const QString& key, const QStringList& args) { return Translator::instance().tr(key, args); }

void restoreLocale() {
    Translator& t = Translator::instance();
    std::optional<QString> saved;
    try {
        saved = Preferences::instance().getString(QStringLiteral("locale"));
    } catch (const std::exception& e) {
        app_logger::appLogger().warning(QStringLiteral("[I18n] locale preference unreadable: ") +
                                        QString::fromUtf8(e.what()));
    }
    if (!saved || !t.setLocale(*saved)) t.setLocale(Translator::matchSystemLocale(QLocale::system().name()));
    auto save = [] {
        try {
            Preferences::instance().setString(QStringLiteral("locale"), Translator::instance().locale());
        } catch (const std::exception& e) {
            app_logger::appLogger().warning(QStringLiteral("[I18n] locale not saved: ") + QString::fromUtf8(e.what()));
        }
    };
    // Saved by hand: on the first call the connection below does not exist yet, and choosing the
    // locale already set emits nothing.
    save();
    static bool connected = false;
    if (!connected) {
        connected = true;
        QObject::connect(&t, &Translator::localeChanged, &t, save);
    }
}

namespace {

class KeyTranslator final : public QTranslator {
public:
    QString translate(const char*, const char* sourceText, const char*, int) const override {
        if (!sourceText) return {};
        return Translator::instance().tr(QString::fromUtf8(sourceText));
    }
    // The base class would answer true, as no translation file is loaded into it.
    bool isEmpty() const override { return false; }
};

}  // namespace

void installQtTranslator() {
    static KeyTranslator* translator = nullptr;
    // Called before the application object exists, this installs nothing and leaves the pointer
    // null, so a later call still can.
    if (translator || !QCoreApplication::instance()) return;
    translator = new KeyTranslator();
    QCoreApplication::installTranslator(translator);
}

}  // namespace i18n
