#include "window/mainwindow.h"

#include "ui_mainwindow.h"

#include "account/signindialog.h"
#include "account/signupdialog.h"
#include "desktop/buttonkeys.h"
#include "desktop/errors.h"
#include "desktop/ownlook.h"
#include "desktop/placement.h"
#include "window/accessiblefocus.h"
#include "window/accountbar.h"
#include "window/itemintake.h"
#include "window/labels.h"
#include "window/lookuptab.h"
#include "window/purchasestab.h"
#include "window/searchtab.h"
#include "window/withdrawaltab.h"

#include <QCloseEvent>
#include <QPointer>
#include <QRandomGenerator>
#include <QTabBar>

namespace pelorin {

namespace {
QString UnreadableCodeText()
{
    return QStringLiteral("保存的本机用户代码无法读取。本次运行使用新的代码（不保存），以前的返款记录暂不显示；"
                          "登录后将使用并保存您帐号的代码。");
}
}  // namespace

MainWindow::MainWindow(const AppEnvironment &environment, QWidget *parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint),
      m_ui(new Ui::MainWindow)
{
    // Before the layout sets the title, which already tells assistive technology of the window.
    InstallAccessibleInterfaces();
    InstallFocusAccessibleInterfaces();
    m_session = new Session(environment, this);

    KeepOwnLook(*this);  // before the layout's style sheet reaches any control
    m_ui->setupUi(this);
    m_lookupTab = new LookupTab(*m_session, m_ui->tabWidget);
    m_purchasesTab = new PurchasesTab(*m_session, m_ui->tabWidget);
    m_withdrawalTab = new WithdrawalTab(*m_session, m_ui->tabWidget);
    m_searchTab = new SearchTab(*m_session, m_ui->tabWidget);
    for (QWidget *tab : {static_cast<QWidget *>(m_lookupTab), static_cast<QWidget *>(m_purchasesTab),
                         static_cast<QWidget *>(m_withdrawalTab), static_cast<QWidget *>(m_searchTab)})
        m_ui->tabWidget->addTab(tab, tab->windowTitle());
    m_ui->tabWidget->setCurrentIndex(0);
    m_accountBar = new AccountBar(*m_session, m_ui->centralWidget);
    m_accountBar->setGeometry(0, 528, 619, 28);  // below the tabs
    setTabOrder();
    setFixedSize(619, 556);
    showBanner();
    CenterOnScreen(*this);

    connect(m_ui->tabWidget, &QTabWidget::currentChanged, this,
            [this](int index) { guarded([this, index] { onCurrentTabChanged(index); }); });
    connect(m_lookupTab, &LookupTab::showRequested, this,
            [this] { m_ui->tabWidget->setCurrentWidget(m_lookupTab); });
    connect(m_accountBar, &AccountBar::dialogOpened, this, &MainWindow::giveFocusBackAfter);
    connect(m_accountBar, &AccountBar::alipayAccountLearnt, m_withdrawalTab, &WithdrawalTab::showAlipayAccount);
    // After the tabs emptied themselves: the list on screen loads again at once, with the code
    // now in use.
    connect(m_session, &Session::accountChanged, this,
            [this] { onCurrentTabChanged(m_ui->tabWidget->currentIndex()); });

    m_intake = new ItemIntake(*this, *m_lookupTab, *m_session);
    PressFocusedButtonsWithEnter(this);
    // A tab chosen with the mouse (or the wheel) takes the focus to the tab strip. Otherwise
    // hiding the page that held the focus would hand it to a control of the new page, such
    // as the account box, which the shopper never visited.
    m_ui->tabWidget->tabBar()->setFocusPolicy(Qt::WheelFocus);
    // The shopper's first step is pasting an address: typing and Ctrl+V go there at once.
    m_lookupTab->restingFocus()->setFocus();
    readSettings();
}

MainWindow::~MainWindow()
{
    // Replies still waiting are abandoned with their context (a tab). The intake goes first:
    // it must see no event of the controls as they are taken down.
    delete m_intake;
    delete m_ui;
}

void MainWindow::setTabOrder()
{
    // Across the tabs as their pages follow each other, then the bottom row.
    QList<QWidget *> chain{m_ui->tabWidget};
    chain += m_lookupTab->tabStops();
    chain += m_purchasesTab->tabStops();
    chain += m_withdrawalTab->tabStops();
    chain += m_searchTab->tabStops();
    chain += m_accountBar->tabStops();
    for (qsizetype i = 0; i + 1 < chain.size(); ++i)
        QWidget::setTabOrder(chain.at(i), chain.at(i + 1));
}

void MainWindow::showBanner()
{
    if (devicePixelRatioF() > 1.0) {
        QPixmap large(QStringLiteral(":/banner@2x.gif"));
        if (!large.isNull()) {
            large.setDevicePixelRatio(2.0);
            m_ui->bannerLabel->setPixmap(large);
        }
    }
}

MainWindow::State MainWindow::state() const
{
    return {m_session->installationCode(), m_withdrawalTab->alipayAccount(), m_lookupTab->buyUrl(),
            m_withdrawalTab->cashable(), m_purchasesTab->loaded(), m_withdrawalTab->loaded(),
            m_purchasesTab->page(), m_purchasesTab->pageCount(), m_purchasesTab->recordCount()};
}

void MainWindow::receiveAddress(const QString &address) { m_intake->receive(address); }

// ---- Settings -----------------------------------------------------------------------------

std::optional<QString> MainWindow::readSetting(const QString &name)
{
    const SettingValue value = m_session->settings().read(name);
    switch (value.kind) {
    case SettingValue::Kind::Absent:
        return QString();
    case SettingValue::Kind::String:
        return value.text;
    case SettingValue::Kind::Unreadable:
        break;
    }
    m_unreadable.insert(name);
    m_session->showTopLevelError(value.text);
    return std::nullopt;
}

QString MainWindow::drawInstallationCode()
{
    // The code is all that ties a shopper's rebates to this installation: draw it from the
    // operating system's secure source so that it cannot be guessed.
    QString code;
    code.reserve(12);
    QRandomGenerator *source = QRandomGenerator::system();
    for (int i = 0; i < 12; ++i)
        code.append(QChar(u'0' + static_cast<char16_t>(source->bounded(10))));
    return code;
}

void MainWindow::readSettings()
{
    m_unreadable.clear();
    m_runOnlyCode.clear();
    // A settings file that another user could change is neither read nor written in this
    // run: the shopper is told once, and the window runs on with a new code kept in memory.
    m_settingsRefused = false;
    if (const auto refusal = m_session->settings().refusal()) {
        m_settingsRefused = true;
        m_session->setInstallationCode(drawInstallationCode());
        m_session->showTopLevelError(*refusal);
        return;
    }
    // Each value is read on its own, so an unreadable "alipay" cannot keep a good code from
    // being read (and later written back as an empty one).
    const QString alipayAccount = readSetting(QStringLiteral("alipay")).value_or(QString());
    m_storedAlipayAccount = alipayAccount;
    const SettingValue code = m_session->settings().read(QStringLiteral("rndcode"));
    if (code.kind == SettingValue::Kind::Unreadable) {
        // Sending it, or an empty code, would credit the rebates to a code nobody has; writing
        // over it could destroy a code the shopper may still recover. A code for this run only.
        m_runOnlyCode = drawInstallationCode();
        m_session->setInstallationCode(m_runOnlyCode);
        m_session->boxes().show(MessageIcon::Warning, errors::NoticeTitle(), UnreadableCodeText());
    } else if (code.kind == SettingValue::Kind::String && !code.text.isEmpty()) {
        m_session->setInstallationCode(code.text);
    } else {
        m_session->setInstallationCode(drawInstallationCode());
        // Saved at once: rebates credited to this code must survive an end without a close.
        if (const auto failure =
                m_session->settings().write({{QStringLiteral("rndcode"), m_session->installationCode()}}))
            m_session->showTopLevelError(*failure);
    }
    m_withdrawalTab->setAlipayAccount(alipayAccount);
}

bool MainWindow::writeSettings()
{
    // Closing with the focus still in the account box takes what the user typed there, as
    // leaving the box would; an account that sign-in put there and nobody edited stays out.
    m_withdrawalTab->commitPendingEdit();
    if (m_settingsRefused)
        return true;  // the shopper was told at start
    if (const auto refusal = m_session->settings().refusal()) {
        // It became so while the window was open: nothing is written there, and the window
        // closes all the same.
        m_session->showTopLevelError(*refusal);
        return true;
    }
    SettingValues values;
    // A value that could not be read at start is kept as stored unless this session gave it
    // one.
    const QString alipayAccount = m_withdrawalTab->alipayAccount();
    if (!(m_unreadable.contains(QStringLiteral("alipay")) && alipayAccount.isEmpty()))
        values.append({QStringLiteral("alipay"), alipayAccount});
    // The code of this run alone is never stored; the account's code after a sign-in is.
    // While the stored code stays as it is, the file is rewritten only for a changed account:
    // QSettings rewrites every value, and would turn a stored number into text.
    if (m_session->installationCode() != m_runOnlyCode)
        values.append({QStringLiteral("rndcode"), m_session->installationCode()});
    else if (alipayAccount == m_storedAlipayAccount)
        values.clear();
    if (const auto failure = m_session->settings().write(values)) {
        m_session->showTopLevelError(*failure);
        return false;
    }
    return true;
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    bool written = false;
    guarded([&] { written = writeSettings(); });
    if (written)
        event->accept();
    else
        event->ignore();  // the window stays open; a later close tries again
}

// ---- Tabs and focus -------------------------------------------------------------------------

void MainWindow::onCurrentTabChanged(int index)
{
    if (m_ui->tabWidget->widget(index) == m_purchasesTab)
        m_purchasesTab->activate();
    else if (m_ui->tabWidget->widget(index) == m_withdrawalTab)
        m_withdrawalTab->activate();
}

QWidget *MainWindow::restingFocus() const
{
    // Where Enter presses nothing: the address box, or the tab bar while another tab is shown.
    if (m_ui->tabWidget->currentWidget() == m_lookupTab)
        return m_lookupTab->restingFocus();
    return m_ui->tabWidget->tabBar();
}

void MainWindow::giveFocusBackAfter(QDialog *dialog)
{
    // Back where it was when the dialog opened. The link that opened it may be gone by then:
    // 登录 and 注册 hide once signed in, and Qt would hand the focus on to the next link in
    // the row, 退出登录, where one stray Enter signs the shopper out.
    const QPointer<QWidget> before = focusWidget();
    const auto giveBack = [this, before] {
        QWidget *target = before;
        if (!target || !target->isVisible() || !target->isEnabled() || target == m_accountBar->signOutLink())
            target = restingFocus();
        target->setFocus(Qt::OtherFocusReason);
    };
    // Also right after a result was applied, before the dialog goes and its window is
    // activated again with whatever focus it has.
    connect(dialog, &QDialog::finished, this, giveBack);
    // The window system is asked, too, to make this window active again once the dialog has
    // gone: a window manager may otherwise leave the keyboard focus with no window at all.
    connect(dialog, &QDialog::finished, this, [this] { activateWindow(); });
    if (auto *signIn = qobject_cast<SignInDialog *>(dialog))
        connect(signIn, &SignInDialog::signedIn, this, giveBack);
    else if (auto *signUp = qobject_cast<SignUpDialog *>(dialog))
        connect(signUp, &SignUpDialog::signedUp, this, giveBack);
}

}  // namespace pelorin
