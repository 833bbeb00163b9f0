#include "window/Unit1.h"

#include "ui_Unit1.h"

#include "desktop/buttonkeys.h"
#include "desktop/errors.h"
#include "desktop/ownlook.h"
#include "desktop/placement.h"
#include "window/labels.h"

#include <QCloseEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QTabBar>
#include <utility>

TForm1::TForm1(const AppEnvironment &environment, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      ui(new Ui::TForm1),
      m_env(environment)
{
    // Before the layout sets the title, which already tells assistive technology of the window.
    InstallAccessibleInterfaces();
    if (!m_env.boxes) {
        m_ownBoxes = std::make_unique<QtMessageBoxes>(this);
        m_env.boxes = m_ownBoxes.get();
    }
    if (!m_env.urls) {
        m_ownUrls = std::make_unique<DesktopUrlOpener>();
        m_env.urls = m_ownUrls.get();
    }
    if (!m_env.settings) {
        m_ownSettings = std::make_unique<QtSettingsStore>();
        m_env.settings = m_ownSettings.get();
    }
    IdHTTP1 = new pelorin::ServiceClient(this, m_env.serviceOptions);

    KeepOwnLook(*this);  // before the layout's style sheet reaches any control
    ui->setupUi(this);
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
    ui->PageControl1->tabBar()->setFocusPolicy(Qt::WheelFocus);
    // The shopper's first step is pasting an address: typing and Ctrl+V go there at once.
    ui->bburl->setFocus();
    FormCreate();
}

TForm1::~TForm1()
{
    // Replies still waiting are abandoned with their context (this window). The intake goes
    // first: it must see no event of the controls as they are taken down.
    delete m_intake;
    delete ui;
}

void TForm1::setColumnWidths()
{
    // A Designer file cannot hold the widths of a list's columns.
    const int purchased[] = {340, 80, 80, 60};
    for (int i = 0; i < 4; ++i)
        ui->ListView1->setColumnWidth(i, purchased[i]);
    const int withdrawals[] = {350, 80, 80};
    for (int i = 0; i < 3; ++i)
        ui->ListView2->setColumnWidth(i, withdrawals[i]);
}

void TForm1::showBanner()
{
    if (devicePixelRatioF() > 1.0) {
        QPixmap large(QStringLiteral(":/banner@2x.gif"));
        if (!large.isNull()) {
            large.setDevicePixelRatio(2.0);
            ui->Image1->setPixmap(large);
        }
    }
}

// ---- Error handling -----------------------------------------------------------------------

void TForm1::Guarded(const std::function<void()> &fn) { errors::Guard(boxes(), fn); }

void TForm1::ShowTopLevelError(const QString &text) { errors::ShowTopLevelError(boxes(), text); }

void TForm1::ShowNetworkFailure() { errors::ShowNetworkFailure(boxes()); }

void TForm1::ShowRequestFailure(const pelorin::ServiceReply &reply, const QString &refusedText)
{
    errors::ShowRequestFailure(boxes(), reply.refused, refusedText);
}

TForm1::State TForm1::state() const
{
    return {rndcode, alipay, buyurl, cashable, listloaded, txloaded, curpage, pagecount, reccount};
}

void TForm1::loadList(QWidget *panel, QTreeWidget *list, quint64 &newest, const pelorin::ServiceRequest &request,
                      std::function<void(const QString &)> show)
{
    panel->show();
    list->clear();
    // The buttons stay usable during a load; a load started while another waits replaces it,
    // so the list always ends up showing what was asked for last.
    const quint64 load = ++newest;
    IdHTTP1->ServiceGet(request, this, [this, panel, load, &newest, show](const pelorin::ServiceReply &reply) {
        if (load != newest)
            return;  // superseded: a newer load of this list is on its way
        Guarded([&] {
            if (!reply.ok) {
                ShowRequestFailure(reply, errors::CodeRefused());
                panel->hide();
                return;
            }
            show(reply.text);
        });
    });
}

// ---- Settings -----------------------------------------------------------------------------

QString TForm1::readSetting(const QString &name)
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

QString TForm1::drawInstallationCode()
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

void TForm1::FormCreate()
{
    listloaded = false;
    m_unreadable.clear();
    // A settings file that another user could change is neither read nor written in this
    // run: the shopper is told once, and the window runs on with a new code kept in memory.
    m_settingsRefused = false;
    if (const auto refusal = settings().refusal()) {
        m_settingsRefused = true;
        rndcode = drawInstallationCode();
        ShowTopLevelError(*refusal);
        return;
    }
    // Each value is read on its own, so an unreadable "alipay" cannot keep a good code from
    // being read (and later written back as an empty one).
    Guarded([this] {
        const QString stored = readSetting(QStringLiteral("alipay"));
        if (!stored.isEmpty())
            alipay = stored;
    });
    Guarded([this] {
        const QString stored = readSetting(QStringLiteral("rndcode"));
        if (!stored.isEmpty()) {
            rndcode = stored;
            return;
        }
        rndcode = drawInstallationCode();
        // Saved at once: rebates credited to this code must survive an end without a close.
        if (const auto failure = settings().write({{QStringLiteral("rndcode"), rndcode}}))
            throw AppError(*failure);
    });
    // An unreadable code is left in the store untouched and rndcode stays empty; it is not
    // replaced by a new code either, since the stored one may still be the shopper's.
    ui->Edit2->setText(alipay);
}

bool TForm1::FormClose()
{
    // Closing with the focus still in the account box takes what the user typed there, as
    // leaving the box would; an account that sign-in put there and nobody edited stays out.
    if (focusWidget() == ui->Edit2 && ui->Edit2->isModified())
        Edit2Exit();
    if (m_settingsRefused)
        return true;  // the shopper was told at start
    if (const auto refusal = settings().refusal()) {
        // It became so while the window was open: nothing is written there, and the window
        // closes all the same.
        ShowTopLevelError(*refusal);
        return true;
    }
    SettingValues values;
    // A value that could not be read at start is kept as stored unless this session gave it
    // one; an empty code is never written.
    if (!(m_unreadable.contains(QStringLiteral("alipay")) && alipay.isEmpty()))
        values.append({QStringLiteral("alipay"), alipay});
    if (!rndcode.isEmpty())
        values.append({QStringLiteral("rndcode"), rndcode});
    if (const auto failure = settings().write(values)) {
        ShowTopLevelError(*failure);
        return false;
    }
    return true;
}

void TForm1::closeEvent(QCloseEvent *event)
{
    bool written = false;
    Guarded([&] { written = FormClose(); });
    if (written)
        event->accept();
    else
        event->ignore();  // the window stays open; a later close tries again
}

// ---- Frame ----------------------------------------------------------------------------------

void TForm1::PageControl1Change(int index)
{
    if (index == 1)
        OpenPurchasedTab();
    else if (index == 2)
        OpenWithdrawTab();
}

void TForm1::ShowSignedIn(const QString &name, const QString &points)
{
    ui->lbluserinfo->setText(QStringLiteral("用户名：") + name);
    ui->lbljf->setText(QStringLiteral("积分：") + points);
    ui->lbluserinfo->setVisible(true);
    ui->lbljf->setVisible(true);
    ui->lbljfhl->setVisible(true);
    ui->lblexit->setVisible(true);
    ui->lblreg->setVisible(false);
    ui->lbllogin->setVisible(false);
}

void TForm1::ShowSignedOut()
{
    ui->lbluserinfo->setVisible(false);
    ui->lbljf->setVisible(false);
    ui->lbljfhl->setVisible(false);
    ui->lblexit->setVisible(false);
    ui->lblreg->setVisible(true);
    ui->lbllogin->setVisible(true);
}

// ---- Wiring ---------------------------------------------------------------------------------

void TForm1::connectHandlers()
{
    const auto wire = [this](auto *sender, auto signal, void (TForm1::*handler)()) {
        connect(sender, signal, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    };
    connect(ui->PageControl1, &QTabWidget::currentChanged, this,
            [this](int index) { Guarded([this, index] { PageControl1Change(index); }); });

    wire(ui->Button1, &QPushButton::clicked, &TForm1::Button1Click);
    wire(ui->Button3, &QPushButton::clicked, &TForm1::Button3Click);
    ui->bburl->installEventFilter(this);  // bburlClick

    wire(ui->btnprev, &QPushButton::clicked, &TForm1::btnprevClick);
    wire(ui->btnnext, &QPushButton::clicked, &TForm1::btnnextClick);
    wire(ui->btnrefresh, &QPushButton::clicked, &TForm1::btnrefreshClick);

    ui->Edit2->installEventFilter(this);  // Edit2Exit
    wire(ui->Button2, &QPushButton::clicked, &TForm1::Button2Click);
    wire(ui->Button4, &QPushButton::clicked, &TForm1::Button4Click);
    wire(ui->btnrefresh2, &QPushButton::clicked, &TForm1::btnrefresh2Click);

    wire(ui->Button5, &QPushButton::clicked, &TForm1::Button5Click);
    wire(ui->Button6, &QPushButton::clicked, &TForm1::Button6Click);
    wire(ui->lblweb, &LinkLabel::clicked, &TForm1::lblwebClick);
    wire(ui->lblly, &LinkLabel::clicked, &TForm1::lbllyClick);
    wire(ui->lbljfhl, &LinkLabel::clicked, &TForm1::lbljfhlClick);

    wire(ui->lbllogin, &LinkLabel::clicked, &TForm1::lblloginClick);
    wire(ui->lblreg, &LinkLabel::clicked, &TForm1::lblregClick);
    wire(ui->lblexit, &LinkLabel::clicked, &TForm1::lblexitClick);
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->bburl && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        Guarded([this] { bburlClick(); });
    } else if (watched == ui->Edit2 && event->type() == QEvent::FocusIn) {
        // The shopper's own ways into the box. A tab change that hides the control holding
        // the focus makes Qt hand it to the new tab's first control, which the shopper never
        // chose: such a stay counts once the shopper clicks or types there.
        switch (static_cast<QFocusEvent *>(event)->reason()) {
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::MouseFocusReason:
        case Qt::ShortcutFocusReason:
            m_edit2Entered = true;
            break;
        default:
            break;
        }
    } else if (watched == ui->Edit2 && event->type() == QEvent::MouseButtonPress) {
        m_edit2Entered = true;
    } else if (watched == ui->Edit2 && event->type() == QEvent::KeyPress) {
        // Any key but the ones that only move on to another control or tab.
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key != Qt::Key_Tab && key != Qt::Key_Backtab)
            m_edit2Entered = true;
    } else if (watched == ui->Edit2 && event->type() == QEvent::FocusOut) {
        // Leaving the box for another control counts; the window losing the activation
        // (another program, a message box, a menu) does not.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            if (std::exchange(m_edit2Entered, false) || ui->Edit2->isModified())
                Guarded([this] { Edit2Exit(); });
        }
    }
    return QWidget::eventFilter(watched, event);
}
