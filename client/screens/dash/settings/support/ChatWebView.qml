import QtQuick
import QtWebEngine
import Tovra

// The chat page's web view; its state decides what loads, which navigation stays in it and
// when the session script runs.
WebEngineView {
    id: view

    // Set by the page once the view exists.
    property CrispChatPageState chat: null

    url: chat ? chat.url : ""
    backgroundColor: Theme.background

    onLoadingChanged: (info) => {
        if (!view.chat) return;
        if (info.status === WebEngineView.LoadSucceededStatus)
            view.chat.loadFinished(info.url, true, "");
        else if (info.status === WebEngineView.LoadFailedStatus)
            view.chat.loadFinished(info.url, false, info.errorString);
    }
    onNavigationRequested: (request) => {
        if (!view.chat || !view.chat.allowNavigation(request.url, request.isMainFrame))
            request.reject();
    }
    onNewWindowRequested: (request) => { if (view.chat) view.chat.openInBrowser(request.requestedUrl); }

    Connections {
        target: view.chat
        function onRunScript(script: string) { view.runJavaScript(script); }
    }
}
