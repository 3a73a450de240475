import QtQuick
import Tovra

// The content of the application window: the route stack, the bottom sheets above it and
// the toasts above everything. Each route and each sheet kind maps to its view here, in one
// place; a view never loads another by path. The window is made around it on first show.
Rectangle {
    id: root

    width: 400
    height: 647
    color: Theme.background

    function viewFor(id: int): Component {
        switch (id) {
        case Route.Loading: return loadingScreen;
        case Route.Error: return errorScreen;
        case Route.Login: return loginScreen;
        case Route.Register: return registerScreen;
        case Route.ForgotPassword: return forgotPasswordScreen;
        case Route.Dashboard: return dashboardScreen;
        case Route.Orders: return ordersPage;
        case Route.OrderDetail: return orderDetailPage;
        case Route.Invite: return invitePage;
        case Route.TrafficLog: return trafficLogPage;
        case Route.Tickets: return ticketPage;
        case Route.TicketDetail: return ticketDetailPage;
        case Route.Language: return languagePage;
        case Route.ProxySettings: return proxySettingsPage;
        case Route.RoutingRules: return routingRulesPage;
        case Route.ChainProxy: return chainProxyPage;
        case Route.DebugLog: return logPage;
        case Route.CrispChat: return crispChatPage;
        }
        return null;
    }

    function sheetFor(kind: int): Component {
        switch (kind) {
        case Sheet.OfflineConfirm: return offlineConfirmSheet;
        case Sheet.Update: return updateSheet;
        case Sheet.NodeSelector: return nodeSelectorSheet;
        case Sheet.OfflineInfo: return offlineSheet;
        case Sheet.NoticeDetail: return noticeDetailSheet;
        case Sheet.InstallService: return installServiceSheet;
        case Sheet.Buy: return buySheet;
        case Sheet.Deposit: return depositSheet;
        case Sheet.Redeem: return redeemSheet;
        case Sheet.Transfer: return transferSheet;
        case Sheet.Withdraw: return withdrawSheet;
        case Sheet.ChangePassword: return changePasswordSheet;
        case Sheet.LogoutConfirm: return logoutConfirmSheet;
        case Sheet.UninstallService: return uninstallServiceSheet;
        case Sheet.AppPicker: return appPickerSheet;
        case Sheet.RoutingRuleEditor: return routingRuleEditorSheet;
        case Sheet.ChainProxyEditor: return chainProxyEditorSheet;
        case Sheet.DetourPicker: return detourPickerSheet;
        case Sheet.NewTicket: return newTicketSheet;
        case Sheet.EmailSuffixPicker: return emailSuffixSheet;
        }
        return null;
    }

    RouteStack {
        anchors.fill: parent
        viewFor: root.viewFor
    }
    SheetHost {
        anchors.fill: parent
        z: 100
        contentFor: root.sheetFor
    }
    ToastLayer {
        anchors.fill: parent
        z: 1000
    }

    Component { id: loadingScreen; LoadingScreen {} }
    Component { id: errorScreen; ErrorScreen {} }
    Component { id: loginScreen; LoginScreen {} }
    Component { id: registerScreen; RegisterScreen {} }
    Component { id: forgotPasswordScreen; ForgotPasswordScreen {} }
    Component { id: dashboardScreen; DashboardScreen {} }
    Component { id: ordersPage; OrdersPage {} }
    Component { id: orderDetailPage; OrderDetailPage {} }
    Component { id: invitePage; InvitePage {} }
    Component { id: trafficLogPage; TrafficLogPage {} }
    Component { id: ticketPage; TicketPage {} }
    Component { id: ticketDetailPage; TicketDetailPage {} }
    Component { id: languagePage; LanguagePage {} }
    Component { id: proxySettingsPage; ProxySettingsPage {} }
    Component { id: routingRulesPage; RoutingRulesPage {} }
    Component { id: chainProxyPage; ChainProxyPage {} }
    Component { id: logPage; LogPage {} }
    Component { id: crispChatPage; CrispChatPage {} }

    Component { id: offlineConfirmSheet; OfflineConfirmSheet {} }
    Component { id: updateSheet; UpdateSheet {} }
    Component { id: nodeSelectorSheet; NodeSelectorSheet {} }
    Component { id: offlineSheet; OfflineSheet {} }
    Component { id: noticeDetailSheet; NoticeDetailSheet {} }
    Component { id: installServiceSheet; InstallServiceSheet {} }
    Component { id: buySheet; BuySheet {} }
    Component { id: depositSheet; DepositSheet {} }
    Component { id: redeemSheet; RedeemSheet {} }
    Component { id: transferSheet; TransferSheet {} }
    Component { id: withdrawSheet; WithdrawSheet {} }
    Component { id: changePasswordSheet; ChangePasswordSheet {} }
    Component { id: logoutConfirmSheet; LogoutConfirmSheet {} }
    Component { id: uninstallServiceSheet; UninstallServiceSheet {} }
    Component { id: appPickerSheet; AppPickerSheet {} }
    Component { id: routingRuleEditorSheet; RoutingRuleEditorSheet {} }
    Component { id: chainProxyEditorSheet; ChainProxyEditorSheet {} }
    Component { id: detourPickerSheet; DetourPickerSheet {} }
    Component { id: newTicketSheet; NewTicketSheet {} }
    Component { id: emailSuffixSheet; EmailSuffixSheet {} }
}
