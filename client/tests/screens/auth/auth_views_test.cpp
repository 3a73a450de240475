// The sign-in views in the real window, driven by keys and clicks: Return moves from the
// e-mail field to the password and submits from there, typed text reaches the state, the eye
// button shows and hides a password, and the submit button takes no taps while signing in.
#include "screens/auth/login.h"
#include "services/toast.h"
#include "shell/app_singletons.h"
#include "shell/navigator.h"
#include "shell/qt_window_manager.h"
#include "shell/sheet_presenter.h"
#include "support/manual_clock.h"
#include "support/panel_fixture.h"
#include "support/view_items.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <functional>

namespace {

class AuthViewTest : public PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        QQuickItem* root = view_items::loadRoot(m_engine, m_core);
        ASSERT_NE(root, nullptr);
        // Toasts of their own: the window draws none of them, so none lies over a button.
        ToastOverlay::attach(root, &m_toasts);
        m_root = root;
        m_windows.setContent(root);
        m_window = m_windows.ensureWindow();
        m_window->show();
        m_window->requestActivate();
        Navigator::instance().replaceAll(Route::Login);
        settle();
    }
    void TearDown() override {
        SheetPresenter::instance().dismissAll();
        Navigator::instance().replaceAll(Route::Loading);
        settle();
        if (m_root) ToastOverlay::attach(m_root, nullptr);
        PanelFixture::TearDown();
    }

    static void settle() {
        for (int i = 0; i < 10; ++i) ManualClock::settle();
    }

    // The item with this object name in the top route's view.
    QQuickItem* item(const char* name, QQuickItem* below = nullptr) const {
        return view_items::named(below ? below : m_window->contentItem(), QString::fromLatin1(name));
    }
    QQuickItem* field(const char* input) const { return item("inputField", item(input)); }

    LoginScreenState* loginState() const { return view_items::state<LoginScreenState>(m_window->contentItem()); }

    // Key by key, as typed (QTest's string typing exists for widgets only).
    void typeText(const char* text) {
        for (const char* c = text; *c; ++c) QTest::keyClick(m_window, *c);
        settle();
    }

    void click(QQuickItem* target) {
        ASSERT_NE(target, nullptr);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centre.toPoint());
        settle();
    }

    QString lastToast() const {
        const ToastOverlay& t = m_toasts;
        const int n = t.rowCount();
        return n ? t.data(t.index(n - 1), ToastOverlay::MessageRole).toString() : QString();
    }

    ToastOverlay m_toasts;
    SingboxService m_core;
    QQmlApplicationEngine m_engine;
    QtWindowManager m_windows;
    QQuickWindow* m_window = nullptr;
    QQuickItem* m_root = nullptr;
};

TEST_F(AuthViewTest, KeysAndTheEyeButton) {
    QQuickItem* email = field("loginEmail");
    QQuickItem* password = field("loginPassword");
    ASSERT_TRUE(email && password);
    LoginScreenState* state = loginState();
    ASSERT_NE(state, nullptr);

    // Return in an empty form submits from the password field only, and is refused there.
    email->forceActiveFocus();
    typeText(" demo@tovra.test");
    EXPECT_EQ(state->email(), QStringLiteral(" demo@tovra.test"));
    const QString before = lastToast();
    QTest::keyClick(m_window, Qt::Key_Return);
    settle();
    EXPECT_TRUE(password->hasActiveFocus());
    EXPECT_EQ(lastToast(), before) << "next must not submit";
    QTest::keyClick(m_window, Qt::Key_Return);
    settle();
    EXPECT_EQ(lastToast(), i18n::tr(QStringLiteral("auth.enter_email_password")));

    typeText("secret 1");
    EXPECT_EQ(state->password(), QStringLiteral("secret 1"));
    EXPECT_EQ(password->property("displayText").toString(), QString(8, QChar(0x2022)));
    QQuickItem* eye = item("eyeButton", item("loginPassword"));
    ASSERT_NE(eye, nullptr);
    click(eye);
    EXPECT_EQ(password->property("displayText").toString(), QStringLiteral("secret 1"));
    click(eye);
    EXPECT_EQ(password->property("displayText").toString(), QString(8, QChar(0x2022)));
    // The e-mail field has no eye.
    EXPECT_EQ(item("eyeButton", item("loginEmail")), nullptr);
}

// The right-click menu: what it offers follows the selection, and a hidden password is
// never cut or copied.
TEST_F(AuthViewTest, TextMenu) {
    QQuickItem* input = item("loginPassword");
    QQuickItem* password = field("loginPassword");
    ASSERT_TRUE(input && password);
    // Made on its first use only.
    EXPECT_EQ(input->findChild<QObject*>(QStringLiteral("inputMenu")), nullptr);
    if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(QStringLiteral("before"));

    password->forceActiveFocus();
    typeText("secret 1");
    QMetaObject::invokeMethod(password, "selectAll");
    const QPointF at = password->mapToScene(QPointF(40, password->height() / 2));
    QTest::mouseClick(m_window, Qt::RightButton, {}, at.toPoint());
    settle();
    QObject* menu = input->findChild<QObject*>(QStringLiteral("inputMenu"));
    ASSERT_NE(menu, nullptr);
    const auto enabled = [menu](const char* action) {
        QObject* a = menu->findChild<QObject*>(QString::fromLatin1(action));
        return a && a->property("enabled").toBool();
    };
    EXPECT_TRUE(menu->property("visible").toBool());
    // The click keeps the selection it was made on.
    EXPECT_EQ(password->property("selectedText").toString(), QStringLiteral("secret 1"));
    EXPECT_FALSE(enabled("cutAction"));
    EXPECT_FALSE(enabled("copyAction"));
    EXPECT_TRUE(enabled("selectAllAction"));
    QMetaObject::invokeMethod(menu->findChild<QObject*>(QStringLiteral("copyAction")), "trigger");
    QMetaObject::invokeMethod(password, "copy");  // the keyboard's copy as well
    if (auto* clipboard = QGuiApplication::clipboard()) {
        EXPECT_EQ(clipboard->text(), QStringLiteral("before"));
    }
    QMetaObject::invokeMethod(menu, "close");
    settle();

    // Shown, it copies like any text.
    click(item("eyeButton", input));
    QMetaObject::invokeMethod(password, "selectAll");
    EXPECT_TRUE(enabled("copyAction"));
    EXPECT_TRUE(enabled("cutAction"));
    QMetaObject::invokeMethod(password, "deselect");
    EXPECT_FALSE(enabled("copyAction"));
}

TEST_F(AuthViewTest, SubmitButtonWhileSigningIn) {
    testbed::PanelSimulator& panel = startPanel();
    ASSERT_TRUE(activateOn(panel));
    panel.setFault(QStringLiteral("passport/auth/login"), testbed::PanelFault::delay(400));
    panel.demoUser().password = QStringLiteral("other-password");
    LoginScreenState* state = loginState();
    ASSERT_NE(state, nullptr);
    state->setEmail(QStringLiteral("demo@tovra.test"));
    state->setPassword(QStringLiteral("demo123456"));

    QQuickItem* submit = item("authSubmit");
    ASSERT_NE(submit, nullptr);
    click(submit);
    EXPECT_TRUE(state->loading());
    EXPECT_TRUE(submit->property("busy").toBool());
    click(submit);
    click(submit);
    for (int i = 0; i < 200 && state->loading(); ++i) QTest::qWait(10);
    EXPECT_FALSE(state->loading());
    EXPECT_FALSE(submit->property("busy").toBool());
    EXPECT_EQ(panel.requestsTo(QStringLiteral("passport/auth/login")).size(), 1u);
    EXPECT_EQ(lastToast(), QStringLiteral("邮箱或密码错误"));
    EXPECT_TRUE(submit->isEnabled());

    // The label is back and takes the next tap: the demo account reaches the dashboard.
    panel.demoUser().password = QStringLiteral("demo123456");
    panel.clearFaults();
    click(submit);
    for (int i = 0; i < 200 && Navigator::instance().topId() != Route::Dashboard; ++i) QTest::qWait(10);
    EXPECT_EQ(Navigator::instance().ids(), QList<Route::Id>{Route::Dashboard});
}

TEST_F(AuthViewTest, LinksOpenTheOtherScreens) {
    click(item("toRegister"));
    EXPECT_EQ(Navigator::instance().topId(), Route::Register);
    QTest::qWait(300);  // the slide-in
    click(item("authBack"));
    EXPECT_EQ(Navigator::instance().topId(), Route::Login);
    QTest::qWait(300);
    click(item("toForgotPassword"));
    EXPECT_EQ(Navigator::instance().topId(), Route::ForgotPassword);
}

}  // namespace
