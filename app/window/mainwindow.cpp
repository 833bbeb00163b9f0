#include "window/mainwindow.h"

#include "ui_mainwindow.h"

#include "desktop/buttonkeys.h"
#include "desktop/errors.h"
#include "desktop/ownlook.h"
#include "desktop/placement.h"
#include "window/labels.h"
#include "window/lookuptab.h"
#include "window/purchasestab.h"
#include "window/searchtab.h"
#include "window/withdrawaltab.h"

#include <QCloseEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QTabBar>
#include <utility>

namespace pelorin {

MainWindow::MainWindow(const AppEnvironment &environment, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      m_ui(new Ui::MainWindow)
{
    // Before the layout sets the title, which already tells assistive technology of the window.
    InstallAccessibleInterfaces();
    m_session = new Session(environment, this);

    KeepOwnLook(*this);  // before the layout's style sheet reaches any control
    m_ui->setupUi(this);
    m_lookupTab = new LookupTab(*m_session, m_ui->tabWidget);
    m_ui->tabWidget->insertTab(0, m_lookupTab, m_lookupTab->windowTitle());
    m_purchasesTab = new PurchasesTab(*m_session, m_ui->tabWidget);
    m_ui->tabWidget->insertTab(1, m_purchasesTab, m_purchasesTab->windowTitle());
    m_withdrawalTab = new WithdrawalTab(*m_session, m_ui->tabWidget);
    m_ui->tabWidget->insertTab(2, m_withdrawalTab, m_withdrawalTab->windowTitle());
    m_searchTab = new SearchTab(*m_session, m_ui->tabWidget);
    m_ui->tabWidget->insertTab(3, m_searchTab, m_searchTab->windowTitle());
    m_ui->tabWidget->setCurrentIndex(0);
    setTabOrder();
    setFixedSize(619, 556);
    setColumnWidths();
    showBanner();
    CenterOnScreen(*this);
    connectHandlers();
    setUpItemIntake();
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
    // Replies still waiting are abandoned with their context (this window). The intake goes
    // first: it must see no event of the controls as they are taken down.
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
    chain += {m_ui->homeLink, m_ui->feedbackLink, m_ui->giftsLink, m_ui->signInLink, m_ui->signOutLink,
              m_ui->signUpLink};
    for (qsizetype i = 0; i + 1 < chain.size(); ++i)
        QWidget::setTabOrder(chain.at(i), chain.at(i + 1));
}

void MainWindow::setColumnWidths()
{
    // A Designer file cannot hold the widths of a list's columns.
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
            m_withdrawalTab->cashable(), m_purchasesTab->loaded(), m_withdrawalTab->loaded(), m_purchasesTab->page(), m_purchasesTab->pageCount(),
            m_purchasesTab->recordCount()};
}


// ---- Settings -----------------------------------------------------------------------------

QString MainWindow::readSetting(const QString &name)
{
    const SettingValue value = settings().read(name);
    switch (value.kind) {
    case SettingValue::Kind::Absent:
        return {};
    case SettingValue::Kind::String:
        return value.text;
    case SettingValue::Kind::Unreadable:
        break;
    }
    m_unreadable.insert(name);
    throw AppError(value.text);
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
    // A settings file that another user could change is neither read nor written in this
    // run: the shopper is told once, and the window runs on with a new code kept in memory.
    m_settingsRefused = false;
    if (const auto refusal = settings().refusal()) {
        m_settingsRefused = true;
        m_session->setInstallationCode(drawInstallationCode());
        showTopLevelError(*refusal);
        return;
    }
    // Each value is read on its own, so an unreadable "alipay" cannot keep a good code from
    // being read (and later written back as an empty one).
    QString alipayAccount;
    guarded([&] {
        const QString stored = readSetting(QStringLiteral("alipay"));
        if (!stored.isEmpty())
            alipayAccount = stored;
    });
    guarded([this] {
        const QString stored = readSetting(QStringLiteral("rndcode"));
        if (!stored.isEmpty()) {
            m_session->setInstallationCode(stored);
            return;
        }
        m_session->setInstallationCode(drawInstallationCode());
        // Saved at once: rebates credited to this code must survive an end without a close.
        if (const auto failure = settings().write({{QStringLiteral("rndcode"), m_session->installationCode()}}))
            throw AppError(*failure);
    });
    // An unreadable code is left in the store untouched and the session's code stays empty;
    // it is not replaced by a new code either, since the stored one may still be the shopper's.
    m_withdrawalTab->setAlipayAccount(alipayAccount);
}

bool MainWindow::writeSettings()
{
    // Closing with the focus still in the account box takes what the user typed there, as
    // leaving the box would; an account that sign-in put there and nobody edited stays out.
    m_withdrawalTab->commitPendingEdit();
    if (m_settingsRefused)
        return true;  // the shopper was told at start
    if (const auto refusal = settings().refusal()) {
        // It became so while the window was open: nothing is written there, and the window
        // closes all the same.
        showTopLevelError(*refusal);
        return true;
    }
    SettingValues values;
    // A value that could not be read at start is kept as stored unless this session gave it
    // one; an empty code is never written.
    const QString alipayAccount = m_withdrawalTab->alipayAccount();
    if (!(m_unreadable.contains(QStringLiteral("alipay")) && alipayAccount.isEmpty()))
        values.append({QStringLiteral("alipay"), alipayAccount});
    if (!m_session->installationCode().isEmpty())
        values.append({QStringLiteral("rndcode"), m_session->installationCode()});
    if (const auto failure = settings().write(values)) {
        showTopLevelError(*failure);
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

// ---- Frame ----------------------------------------------------------------------------------

void MainWindow::lookUpAddress(const QString &address) { m_lookupTab->lookUpAddress(address); }

void MainWindow::onCurrentTabChanged(int index)
{
    if (index == 1)
        m_purchasesTab->activate();
    else if (index == 2)
        m_withdrawalTab->activate();
}

void MainWindow::showSignedIn(const QString &name, const QString &points)
{
    m_ui->userNameLabel->setText(QStringLiteral("用户名：") + name);
    m_ui->pointsLabel->setText(QStringLiteral("积分：") + points);
    m_ui->userNameLabel->setVisible(true);
    m_ui->pointsLabel->setVisible(true);
    m_ui->giftsLink->setVisible(true);
    m_ui->signOutLink->setVisible(true);
    m_ui->signUpLink->setVisible(false);
    m_ui->signInLink->setVisible(false);
}

void MainWindow::showSignedOut()
{
    m_ui->userNameLabel->setVisible(false);
    m_ui->pointsLabel->setVisible(false);
    m_ui->giftsLink->setVisible(false);
    m_ui->signOutLink->setVisible(false);
    m_ui->signUpLink->setVisible(true);
    m_ui->signInLink->setVisible(true);
}

// ---- Wiring ---------------------------------------------------------------------------------

void MainWindow::connectHandlers()
{
    const auto wire = [this](auto *sender, auto signal, void (MainWindow::*handler)()) {
        connect(sender, signal, this, [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    connect(m_ui->tabWidget, &QTabWidget::currentChanged, this,
            [this](int index) { guarded([this, index] { onCurrentTabChanged(index); }); });

    connect(m_lookupTab, &LookupTab::showRequested, this,
            [this] { m_ui->tabWidget->setCurrentWidget(m_lookupTab); });



    wire(m_ui->homeLink, &LinkLabel::clicked, &MainWindow::openHomePage);
    wire(m_ui->feedbackLink, &LinkLabel::clicked, &MainWindow::openFeedbackPage);
    wire(m_ui->giftsLink, &LinkLabel::clicked, &MainWindow::openGiftsPage);

    wire(m_ui->signInLink, &LinkLabel::clicked, &MainWindow::signIn);
    wire(m_ui->signUpLink, &LinkLabel::clicked, &MainWindow::signUp);
    wire(m_ui->signOutLink, &LinkLabel::clicked, &MainWindow::signOut);
}


}  // namespace pelorin
