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
#include <QScrollArea>
#include <QStyle>
#include <QTabBar>
#include <utility>

namespace pelorin {

namespace {
QString UnreadableCodeText()
{
    return QStringLiteral("保存的本机用户代码无法读取。本次运行使用新的代码（不保存），以前的返款记录暂不显示；"
                          "登录后将使用并保存您帐号的代码。");
}

// After the store's words for an account that could not be read.
QString EnterAccountAgainText()
{
    return QStringLiteral("请在“提取返款现金到支付宝”页重新填写支付宝帐号，关闭窗口时将保存新填写的帐号。");
}

// After the store's words for a store that could not be read at all.
QString NothingReadText()
{
    return QStringLiteral("保存的支付宝帐号和本机用户代码本次都不能使用：本次运行使用新的代码（不保存），"
                          "以前的返款记录暂不显示。");
}

QString NewCodeNotSavedText(const QString &failure)
{
    return QStringLiteral("新的本机用户代码无法保存：%1本次运行照常使用这个代码，关闭窗口时将再保存一次。")
        .arg(failure);
}

const QString StayText = QStringLiteral("稍后再试");
const QString QuitAnywayText = QStringLiteral("不保存，退出");

// An account as the close's box names it: the box stays within the screen whatever was typed.
QString ShownAccount(const QString &account)
{
    constexpr qsizetype Shown = 40;  // characters; an Alipay account (a mail address or phone number) is shorter
    if (account.size() <= Shown)
        return account;
    const qsizetype cut = account.at(Shown - 1).isHighSurrogate() ? Shown - 1 : Shown;
    return account.left(cut) + QStringLiteral("…");
}

// `lost`: what would not be saved; `failure`: the store's words.
QString CloseNotSavedText(const QStringList &lost, const QString &failure)
{
    return QStringLiteral("关闭前无法保存以下设置：%1。\n%2\n选择“%3”回到窗口，解决后再关闭窗口即可保存；"
                          "选择“%4”，这些设置将会丢失。")
        .arg(lost.join(QStringLiteral("、")), failure, StayText, QuitAnywayText);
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
    scrollWhereTheScreenIsSmaller();
    showBanner();
    fitToScreen();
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

void MainWindow::scrollWhereTheScreenIsSmaller()
{
    // The content keeps its size and layout; the window shows as much of it as the screen
    // has room for and scrolls the rest. Where it all fits, no scroll bar shows and nothing
    // differs from the content alone.
    QWidget *content = takeCentralWidget();
    content->setFixedSize(619, 556);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("contentScrollArea"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setFocusPolicy(Qt::NoFocus);  // not a stop of its own in the tab order
    m_scroll->setWidget(content);
    setCentralWidget(m_scroll);
    // Whatever takes the focus, by Tab or otherwise, is scrolled into view.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && m_ui->centralWidget->isAncestorOf(now))
            m_scroll->ensureWidgetVisible(now);
    });
}

void MainWindow::fitToScreen()
{
    m_fittedFrame = FrameAround(*this);
    const QSize content = m_ui->centralWidget->size();
    const QRect room = RoomOnScreen(*this);
    if (!room.isValid()) {
        setFixedSize(content);
        return;
    }
    // A scroll bar that shows takes room across the other way.
    const int bar = m_scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scroll);
    QSize wanted = content;
    const bool down = wanted.height() > room.height();
    if (down)
        wanted.rwidth() += bar;
    if (wanted.width() > room.width()) {
        wanted.rheight() += bar;
        if (!down && wanted.height() > room.height())
            wanted.rwidth() += bar;
    }
    // Never less than a corner of the content and its scroll bars, on however small a screen.
    const QSize least(bar * 4, bar * 4);
    setFixedSize(wanted.boundedTo(room.size()).expandedTo(least));
}

bool MainWindow::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::ScreenChangeInternal:
        // Once the window manager has framed the window, or on another screen, the room may
        // differ from what the window was fitted to.
        if (event->type() == QEvent::ScreenChangeInternal || FrameAround(*this) != m_fittedFrame) {
            fitToScreen();
            KeepOnScreen(*this);
        }
        break;
    default:
        break;
    }
    return QMainWindow::event(event);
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
    m_storedCode.clear();
    m_startNotice.clear();
    // A settings file that another user could change is neither read nor written in this
    // run: the shopper is told once, and the window runs on with a new code kept in memory.
    m_settingsRefused = false;
    if (const auto refusal = m_session->settings().refusal()) {
        m_settingsRefused = true;
        m_session->setInstallationCode(drawInstallationCode());
        m_startNotice = *refusal;
        return;
    }
    // Each value is read on its own, so an unreadable "alipay" cannot keep a good code from
    // being read (and later written back as an empty one).
    const SettingValue account = m_session->settings().read(QStringLiteral("alipay"));
    const QString alipayAccount = account.kind == SettingValue::Kind::String ? account.text : QString();
    m_storedAlipayAccount = alipayAccount;
    const SettingValue code = m_session->settings().read(QStringLiteral("rndcode"));
    QStringList notices;  // one box for all that went wrong
    if (account.kind == SettingValue::Kind::Unreadable) {
        m_unreadable.insert(QStringLiteral("alipay"));
        // The same words for both: the store as a whole could not be read.
        if (code.kind == SettingValue::Kind::Unreadable && code.text == account.text)
            notices << account.text + QLatin1Char('\n') + NothingReadText();
        else
            notices << account.text + EnterAccountAgainText();
    }
    if (code.kind == SettingValue::Kind::Unreadable) {
        // Sending it, or an empty code, would credit the rebates to a code nobody has; writing
        // over it could destroy a code the shopper may still recover. A code for this run only.
        m_runOnlyCode = drawInstallationCode();
        m_session->setInstallationCode(m_runOnlyCode);
        if (notices.isEmpty())
            notices << UnreadableCodeText();
    } else if (code.kind == SettingValue::Kind::String && !code.text.isEmpty()) {
        m_session->setInstallationCode(code.text);
        m_storedCode = code.text;
    } else {
        m_session->setInstallationCode(drawInstallationCode());
        // Saved at once: rebates credited to this code must survive an end without a close.
        if (const auto failure =
                m_session->settings().write({{QStringLiteral("rndcode"), m_session->installationCode()}}))
            notices << NewCodeNotSavedText(*failure);
        else
            m_storedCode = m_session->installationCode();
    }
    m_startNotice = notices.join(QLatin1Char('\n'));
    m_withdrawalTab->setAlipayAccount(alipayAccount);
}

void MainWindow::setVisible(bool visible)
{
    QMainWindow::setVisible(visible);
    // What went wrong with the settings is told over the window, once it is on screen.
    if (visible && !m_startNotice.isEmpty())
        m_session->boxes().show(MessageIcon::Warning, errors::NoticeTitle(), std::exchange(m_startNotice, QString()));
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
        m_session->boxes().show(MessageIcon::Warning, errors::NoticeTitle(), *refusal);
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
    const auto failure = m_session->settings().write(values);
    if (!failure)
        return true;
    // What the store does not hold yet. Nothing: the close loses nothing and goes on.
    QStringList lost;
    for (const auto &[name, text] : std::as_const(values)) {
        if (name == QLatin1String("alipay") && text != m_storedAlipayAccount)
            lost << (text.isEmpty() ? QStringLiteral("支付宝帐号（清空）") : QStringLiteral("支付宝帐号“%1”").arg(ShownAccount(text)));
        else if (name == QLatin1String("rndcode") && text != m_storedCode)
            lost << QStringLiteral("本机用户代码 %1").arg(text);
    }
    if (lost.isEmpty())
        return true;
    return m_session->boxes().ask(MessageIcon::Warning, errors::NoticeTitle(), CloseNotSavedText(lost, *failure),
                                  QuitAnywayText, StayText);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    bool written = false;
    guarded([&] { written = writeSettings(); });
    if (written)
        event->accept();
    else
        event->ignore();  // the shopper stays: a later close tries again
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
