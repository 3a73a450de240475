import QtQuick
import QtWebEngine
import Tovra

// The chat page's web view; its state decides what loads, which navigation stays in it and
// when the session script runs.
WebEngineView {
    id: view

    required property CrispChatPageState chat

    url: chat.url
    backgroundColor: Theme.background

    onLoadingChanged: (info) => {
        if (info.status === WebEngineView.LoadSucceededStatus)
            view.chat.loadFinished(info.url, true, "");
        else if (info.status === WebEngineView.LoadFailedStatus)
            view.chat.loadFinished(info.url, false, info.errorString);
    }
    onNavigationRequested: (request) => {
        if (!view.chat.allowNavigation(request.url, request.isMainFrame))
            request.action = WebEngineNavigationRequest.IgnoreRequest;
    }
    onNewWindowRequested: (request) => view.chat.openInBrowser(request.requestedUrl)

    Connections {
        target: view.chat
        function onRunScript(script: string) { view.runJavaScript(script); }
    }
}
