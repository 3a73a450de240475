#pragma once
// The support-chat page: the chat service's embed page in a web view, and, when the caller
// knows the subscription, the session data handed to the chat's script interface once the
// page has loaded. The view forwards the web view's events here; every decision (what to
// load, which navigation stays, when the script runs) is made in this class.
#include "components/property_notifier.h"
#include "shell/route_args.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

class CrispChatPageState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(CrispChatArgs* args READ args WRITE setArgs NOTIFY argsChanged)
    // The web view may be made (the engine is there); until then an empty box shows.
    Q_PROPERTY(bool webViewReady READ webViewReady NOTIFY webViewReadyChanged)
    // What the web view loads; empty until it is ready.
    Q_PROPERTY(QUrl url READ url NOTIFY urlChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY hasErrorChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)

public:
    explicit CrispChatPageState(QObject* parent = nullptr);

    CrispChatArgs* args() const { return m_args; }
    void setArgs(CrispChatArgs* args);
    bool webViewReady() const { return m_ready; }
    QUrl url() const { return m_ready ? m_url : QUrl(); }
    bool loading() const { return m_loading; }
    bool hasError() const { return m_error.has_value(); }
    QString error() const { return m_error.value_or(QString()); }

    // The web view finished a main-frame load: succeeded, or failed with its error text.
    Q_INVOKABLE void loadFinished(const QUrl& url, bool succeeded, const QString& errorString);
    // Whether a navigation may go on in the web view. The main frame stays on the chat
    // service; an address elsewhere goes to the external browser instead.
    Q_INVOKABLE bool allowNavigation(const QUrl& url, bool mainFrame);
    // A link the page wants in a new window: the external browser (web addresses only).
    Q_INVOKABLE void openInBrowser(const QUrl& url);

    // The script that hands the plan facts to the chat's "session:data"; empty without a
    // subscription.
    static QString metadataJs(const std::optional<SubscribeData>& subscribe);
    // The text as the inside of a double-quoted script string, escaped as JSON (line
    // separators included, which older script engines end a string at).
    static QString escapeJs(const QString& text);

    QCoro::Task<void> initWindows();

signals:
    void argsChanged();
    // Any change of the state; the properties' own signals follow for the values that changed.
    void changed();
    void webViewReadyChanged();
    void urlChanged();
    void loadingChanged();
    void hasErrorChanged();
    void errorChanged();
    // Run this in the loaded page; its result is not used.
    void runScript(const QString& script);

private:
    PropertyNotifier m_notifier{this, &CrispChatPageState::changed};
    void fail(const QString& message);

    QPointer<CrispChatArgs> m_args;
    QUrl m_url;
    QString m_script;
    bool m_started = false;
    bool m_ready = false;
    bool m_loading = true;
    bool m_loadedOnce = false;
    std::optional<QString> m_error;
};
