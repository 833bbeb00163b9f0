// What a shopper sees of the three windows, read from what is drawn: the password boxes show one
// "*" per typed character, each group box's title sits on its frame's top line with the frame
// behind it (and the withdrawal tab's refresh button over that frame), every control keeps
// its font and colour, which come from one style sheet per window, and the windows keep their
// own light look under a dark desktop theme.
#include "windowtests.h"

#include "account/signindialog.h"
#include "account/signupdialog.h"
#include "contrast.h"
#include "controls.h"
#include "ui_signindialog.h"
#include "ui_signupdialog.h"

#include <QFontInfo>
#include <QHash>
#include <QPalette>
#include <QGroupBox>
#include <QTabBar>
#include <QtTest>

using namespace pelorin;

namespace {

// Dark enough to be a glyph of black text, not the grey of a frame or the face of a control.
bool IsInk(QRgb pixel) { return qGray(pixel) < 90; }

// The top line of a group box's frame as drawn: the first row from the top whose right half
// (clear of any title) is drawn in one colour other than the page's above the frame. -1: none.
int FrameTopRow(const QImage &image)
{
    const int from = image.width() / 2, to = image.width() - 12;
    const QRgb page = image.pixel(from, 0);
    for (int y = 1; y < 40 && y < image.height(); ++y) {
        const QRgb first = image.pixel(from, y);
        if (first == page)
            continue;
        int same = 0;
        for (int x = from; x < to; ++x)
            same += image.pixel(x, y) == first ? 1 : 0;
        if (same >= (to - from) * 9 / 10)
            return y;
    }
    return -1;
}

// The box around the title's glyphs in the top band of a group box (above its controls).
QRect TitleInk(const QImage &image)
{
    QRect ink;
    for (int y = 0; y < 23; ++y) {
        for (int x = 0; x < image.width() / 3; ++x) {
            if (IsInk(image.pixel(x, y)))
                ink |= QRect(x, y, 1, 1);
        }
    }
    return ink;
}

QImage Drawn(QWidget *widget)
{
    QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    image.setDevicePixelRatio(1.0);
    return image;
}

// The background of a picture of text (the colour drawn most often) and its ink (the drawn
// colour that stands out most from the background: a glyph's full colour, where its edges are
// blended with the background).
struct TextColours {
    QRgb background = 0;
    QRgb ink = 0;
};

TextColours ColoursOf(const QImage &image)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    }
    TextColours colours;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            colours.background = it.key();
        }
    }
    colours.ink = colours.background;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (Contrast(it.key(), colours.background) > Contrast(colours.ink, colours.background))
            colours.ink = it.key();
    }
    return colours;
}

}  // namespace

class TestAppearance : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void passwordBoxesShowStars_data();
    void passwordBoxesShowStars();
    void groupTitleSitsOnFrame_data();
    void groupTitleSitsOnFrame();
    void refreshButtonStandsOnFrame();
    void fontsAndColours_data();
    void fontsAndColours();
    void oneStyleSheetPerWindow_data();
    void oneStyleSheetPerWindow();
    void darkThemeKeepsContrast_data();
    void darkThemeKeepsContrast();

private:
    void clickTab(int index);
    QDialog *openDialog(const QString &which);
    QWidget *openWindow(const QString &which, int tab);

    std::unique_ptr<FakeSeams> m_seams;
    std::unique_ptr<MainWindow> m_form;
    QPalette m_systemPalette;
};

void TestAppearance::initTestCase()
{
    InstallFontSubstitutions();
    QApplication::setFont(ApplicationDefaultFont());
    m_systemPalette = QApplication::palette();
}

void TestAppearance::init()
{
    m_seams = std::make_unique<FakeSeams>();
    m_seams->settings.set(QStringLiteral("rndcode"), InstallationCode);
    m_form = ShownWindow(*m_seams, "127.0.0.1:9");
    QVERIFY(m_form);
}

void TestAppearance::cleanup()
{
    m_form.reset();
    m_seams.reset();
    QApplication::setPalette(m_systemPalette);
}

void TestAppearance::clickTab(int index)
{
    QTabBar *bar = Controls(*m_form).tabWidget->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    QCOMPARE(Controls(*m_form).tabWidget->currentIndex(), index);
}

// Opens a dialog as a shopper does: a click on its link in the bottom row.
QDialog *TestAppearance::openDialog(const QString &which)
{
    QDialog *dialog = nullptr;
    if (which == QLatin1String("SignInDialog")) {
        QTest::mouseClick(Controls(*m_form).signInLink, Qt::LeftButton);
        dialog = m_form->findChild<SignInDialog *>();
    } else {
        QTest::mouseClick(Controls(*m_form).signUpLink, Qt::LeftButton);
        dialog = m_form->findChild<SignUpDialog *>();
    }
    if (!dialog || !QTest::qWaitForWindowExposed(dialog))
        return nullptr;
    return dialog;
}

// The main window ("MainWindow") with tab `tab` open, or a dialog opened by its link; null when it
// did not come up.
QWidget *TestAppearance::openWindow(const QString &which, int tab)
{
    if (which != QLatin1String("MainWindow"))
        return openDialog(which);
    clickTab(tab);
    return QTest::currentTestFailed() ? nullptr : m_form.get();
}

// ---- Password boxes -----------------------------------------------------------------------------

void TestAppearance::passwordBoxesShowStars_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("sign-in password") << "SignInDialog" << "passwordEdit" << "demo123" << "*******";
    QTest::newRow("sign-up password") << "SignUpDialog" << "passwordEdit" << "secret" << "******";
    QTest::newRow("sign-up confirmation") << "SignUpDialog" << "confirmPasswordEdit" << "s3 cr" << "*****";
}

void TestAppearance::passwordBoxesShowStars()
{
    QFETCH(QString, dialog);
    QFETCH(QString, box);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QDialog *window = openDialog(dialog);
    QVERIFY(window);
    auto *password = window->findChild<QLineEdit *>(box);
    auto *name = window->findChild<QLineEdit *>(QStringLiteral("userNameEdit"));
    QVERIFY(password && name);
    QTest::mouseClick(password, Qt::LeftButton);
    QTest::keyClicks(password, typed);
    QCOMPARE(password->displayText(), shown);

    // Drawn like a plain box of the same dialog with the stars typed in as text.
    QLineEdit plain(window);
    plain.setGeometry(password->geometry());
    plain.show();
    QTest::keyClicks(&plain, shown);
    // Neither box has the focus (no cursor) when they are compared.
    QTest::mouseClick(name, Qt::LeftButton);
    QTRY_VERIFY(name->hasFocus());
    QCOMPARE(Drawn(password), Drawn(&plain));
}

// ---- Group boxes --------------------------------------------------------------------------------

void TestAppearance::groupTitleSitsOnFrame_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("group");
    QTest::newRow("先选宝贝") << 0 << "itemGroupBox";
    QTest::newRow("返款详情") << 0 << "rebateGroupBox";
    QTest::newRow("已返款记录") << 2 << "withdrawalsGroupBox";
    QTest::newRow("买完返款") << 2 << "withdrawGroupBox";
}

void TestAppearance::groupTitleSitsOnFrame()
{
    QFETCH(int, tab);
    QFETCH(QString, group);
    clickTab(tab);
    auto *box = m_form->findChild<QGroupBox *>(group);
    QVERIFY(box && box->isVisible());
    const QImage image = Drawn(box);
    const int line = FrameTopRow(image);
    const QRect title = TitleInk(image);
    QVERIFY2(line >= 0, "no frame line found");
    QVERIFY2(!title.isEmpty(), "no title drawn");
    // The frame's top line runs through the title's height...
    QVERIFY2(title.top() < line && line < title.bottom(),
             qPrintable(QStringLiteral("title rows %1-%2, frame line at row %3")
                            .arg(title.top()).arg(title.bottom()).arg(line)));
    // ...but behind the title: it stops before the title's characters and goes on after them.
    const QRgb lineColour = image.pixel(image.width() * 3 / 4, line);
    int crossing = 0;
    for (int x = title.left(); x <= title.right(); ++x)
        crossing += image.pixel(x, line) == lineColour ? 1 : 0;
    QVERIFY2(crossing < title.width() / 4,
             qPrintable(QStringLiteral("the line crosses %1 of the title's %2 columns")
                            .arg(crossing).arg(title.width())));
    QCOMPARE(image.pixel(2, line), lineColour);  // left of the title
}

void TestAppearance::refreshButtonStandsOnFrame()
{
    // On the withdrawal tab, 刷新列表 (504, 3; 75 by 25) stands on the top line of the frame of
    // 已返款记录 (9, 7): the line runs up to the button and the button is drawn over it.
    clickTab(2);
    QGroupBox *group = Controls(*m_form).withdrawalsGroupBox;
    QPushButton *button = Controls(*m_form).refreshWithdrawalsButton;
    QCOMPARE(group->geometry(), QRect(9, 7, 581, 197));
    QCOMPARE(button->geometry(), QRect(504, 3, 75, 25));
    const QImage groupImage = Drawn(group);
    const int line = FrameTopRow(groupImage);
    QVERIFY(line >= 0);
    const int y = 7 + line;  // in the tab
    QVERIFY2(y > 3 && y < 3 + 25, qPrintable(QStringLiteral("frame line at %1 in the tab").arg(y)));

    const QImage tabImage = Drawn(Controls(*m_form).withdrawalPage);
    const QImage buttonImage = Drawn(button);
    const QRgb lineColour = groupImage.pixel(groupImage.width() * 3 / 4, line);
    for (int x = 420; x < 500; ++x)
        QCOMPARE(tabImage.pixel(x, y), lineColour);
    for (int x = 506; x < 577; ++x)
        QCOMPARE(tabImage.pixel(x, y), buttonImage.pixel(x - 504, y - 3));
}

// ---- Fonts and colours --------------------------------------------------------------------------

void TestAppearance::fontsAndColours_data()
{
    // The faces the window fonts are drawn with: 宋体 → AR PL UMing CN, 楷体_GB2312 → AR PL UKai
    // CN, MS Sans Serif → DejaVu Sans. Colour "" is the ordinary text colour.
    QTest::addColumn<QString>("window");  // MainWindow (with the tab to open first), SignInDialog, SignUpDialog
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<QString>("colour");
    const QString main = QStringLiteral("MainWindow"), uming = QStringLiteral("AR PL UMing CN"),
                  ukai = QStringLiteral("AR PL UKai CN"), sans = QStringLiteral("DejaVu Sans");
    const QString red = QStringLiteral("#cc0000"), blue = QStringLiteral("#0000ff"), plain = QStringLiteral("#000000");
    QTest::newRow("address prompt") << main << 0 << "addressLabel" << ukai << 19 << plain;
    QTest::newRow("address box") << main << 0 << "addressEdit" << sans << 16 << plain;
    QTest::newRow("lookup button") << main << 0 << "lookUpButton" << ukai << 16 << plain;
    QTest::newRow("group 先选宝贝") << main << 0 << "itemGroupBox" << sans << 16 << plain;
    QTest::newRow("item name field") << main << 0 << "nameCaption" << uming << 12 << plain;
    QTest::newRow("item name value") << main << 0 << "nameValue" << uming << 12 << plain;
    QTest::newRow("buy button") << main << 0 << "buyButton" << ukai << 16 << plain;
    QTest::newRow("purchases notice") << main << 1 << "purchasesHint" << uming << 12 << red;
    QTest::newRow("page information") << main << 1 << "pageInfoLabel" << uming << 12 << plain;
    QTest::newRow("page button") << main << 1 << "previousPageButton" << sans << 11 << plain;
    QTest::newRow("purchases loading panel") << main << 1 << "purchasesLoading" << sans << 11 << plain;
    QTest::newRow("withdrawal list") << main << 2 << "withdrawalsList" << sans << 11 << plain;
    QTest::newRow("withdrawals loading panel") << main << 2 << "withdrawalsLoading" << sans << 16 << plain;
    QTest::newRow("withdrawable amount") << main << 2 << "cashableLabel" << ukai << 19 << plain;
    QTest::newRow("account box") << main << 2 << "alipayEdit" << sans << 16 << plain;
    QTest::newRow("withdraw button") << main << 2 << "withdrawButton" << ukai << 16 << plain;
    QTest::newRow("search notice") << main << 3 << "searchHint" << uming << 12 << red;
    QTest::newRow("search prompt") << main << 3 << "searchLabel" << ukai << 19 << plain;
    QTest::newRow("search box") << main << 3 << "searchEdit" << sans << 16 << plain;
    QTest::newRow("search button") << main << 3 << "mallSearchButton" << ukai << 16 << plain;
    QTest::newRow("link 访问网站") << main << 0 << "homeLink" << uming << 12 << blue;
    QTest::newRow("link 注册") << main << 0 << "signUpLink" << uming << 12 << blue;
    QTest::newRow("tab bar") << main << 0 << "qt_tabwidget_tabbar" << sans << 11 << plain;
    // The dialogs reuse the main window's names (addressLabel, lookUpButton): each keeps its own look.
    QTest::newRow("sign-in notice") << "SignInDialog" << 0 << "introLabel" << uming << 12 << red;
    QTest::newRow("sign-in name label") << "SignInDialog" << 0 << "userNameLabel" << uming << 12 << plain;
    QTest::newRow("sign-in password label") << "SignInDialog" << 0 << "passwordLabel" << uming << 12 << plain;
    QTest::newRow("sign-in name box") << "SignInDialog" << 0 << "userNameEdit" << sans << 11 << plain;
    QTest::newRow("sign-in button") << "SignInDialog" << 0 << "signInButton" << sans << 11 << plain;
    QTest::newRow("sign-up notice") << "SignUpDialog" << 0 << "introLabel" << uming << 12 << red;
    QTest::newRow("sign-up name label") << "SignUpDialog" << 0 << "userNameLabel" << uming << 12 << plain;
    QTest::newRow("sign-up confirmation label") << "SignUpDialog" << 0 << "confirmPasswordLabel" << uming << 12 << plain;
    QTest::newRow("sign-up button") << "SignUpDialog" << 0 << "signUpButton" << sans << 11 << plain;
}

void TestAppearance::fontsAndColours()
{
    QFETCH(QString, window);
    QFETCH(int, tab);
    QFETCH(QString, control);
    QFETCH(QString, family);
    QFETCH(int, pixels);
    QFETCH(QString, colour);
    QWidget *root = openWindow(window, tab);
    QVERIFY(root);
    auto *widget = root->findChild<QWidget *>(control);
    QVERIFY2(widget, qPrintable(control));
    QCOMPARE(widget->window(), root);
    const QFontInfo drawnWith(widget->font());
    QCOMPARE(drawnWith.family(), family);
    QCOMPARE(drawnWith.pixelSize(), pixels);
    const QPalette::ColorRole role =
        qobject_cast<QAbstractButton *>(widget) ? QPalette::ButtonText
        : qobject_cast<QLineEdit *>(widget)      ? QPalette::Text
                                                 : QPalette::WindowText;
    QCOMPARE(widget->palette().color(QPalette::Active, role).name(), colour);
}

void TestAppearance::oneStyleSheetPerWindow_data()
{
    QTest::addColumn<QString>("window");
    QTest::newRow("main window") << "MainWindow";
    QTest::newRow("sign-in dialog") << "SignInDialog";
    QTest::newRow("sign-up dialog") << "SignUpDialog";
}

void TestAppearance::oneStyleSheetPerWindow()
{
    // Each control's own style sheet would take precedence over the window's and restyle (and
    // re-polish) its whole subtree: the window's one sheet carries every font and colour.
    QFETCH(QString, window);
    QWidget *root = m_form.get();
    if (window != QLatin1String("MainWindow"))
        root = openDialog(window);
    QVERIFY(root);
    QVERIFY(!root->styleSheet().isEmpty());
    QStringList own;
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        if (widget->window() == root && !widget->styleSheet().isEmpty())
            own << widget->objectName();
    }
    QVERIFY2(own.isEmpty(), qPrintable(own.join(QLatin1String(", "))));
}

void TestAppearance::darkThemeKeepsContrast_data()
{
    // A dark desktop theme, in place when the program starts or chosen while it runs: the
    // windows keep their own light face, so the colours the layout names stay readable. The
    // drawn text must stand out from what is drawn behind it by at least 4.5 to 1.
    QTest::addColumn<bool>("atStart");
    QTest::addColumn<QString>("window");
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("control");
    for (const bool atStart : {true, false}) {
        const char *when = atStart ? "dark at start: " : "dark while open: ";
        const auto row = [&](const char *what, const char *window, int tab, const char *control) {
            QTest::newRow(qPrintable(QString::fromUtf8(when) + QString::fromUtf8(what)))
                << atStart << QString::fromLatin1(window) << tab << QString::fromLatin1(control);
        };
        row("link 访问网站", "MainWindow", 0, "homeLink");
        row("link 登录", "MainWindow", 0, "signInLink");
        row("link 注册", "MainWindow", 0, "signUpLink");
        row("address prompt", "MainWindow", 0, "addressLabel");
        row("purchases hint", "MainWindow", 1, "purchasesHint");
        row("search hint", "MainWindow", 3, "searchHint");
        row("sign-in hint", "SignInDialog", 0, "introLabel");
        row("sign-in name label", "SignInDialog", 0, "userNameLabel");
        row("sign-up hint", "SignUpDialog", 0, "introLabel");
    }
}

void TestAppearance::darkThemeKeepsContrast()
{
    QFETCH(bool, atStart);
    QFETCH(QString, window);
    QFETCH(int, tab);
    QFETCH(QString, control);
    QApplication::setPalette(DarkPalette());
    if (atStart) {
        m_form.reset();
        m_form = ShownWindow(*m_seams, "127.0.0.1:9");
        QVERIFY(m_form);
    }
    QWidget *root = openWindow(window, tab);
    QVERIFY(root);
    auto *label = root->findChild<QLabel *>(control);
    QVERIFY2(label && label->isVisible(), qPrintable(control));
    // The label's place as drawn in its window, background and all.
    const QRect place(label->mapTo(root, QPoint(0, 0)), label->size());
    QImage image = root->grab(place).toImage().convertToFormat(QImage::Format_RGB32);
    const TextColours colours = ColoursOf(image);
    const double contrast = Contrast(colours.ink, colours.background);
    QVERIFY2(contrast >= 4.5, qPrintable(QStringLiteral("%1 on %2: %3 to 1")
                                             .arg(QColor(colours.ink).name(), QColor(colours.background).name())
                                             .arg(contrast, 0, 'f', 2)));
}

QTEST_MAIN(TestAppearance)

#include "tst_appearance.moc"
