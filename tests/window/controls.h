#pragma once
// The controls of the shown windows, found by their names as assistive technology and a
// shopper's eye find them, for the suites that drive the windows.
#include "window/labels.h"

#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QWidget>

namespace pelorin {

// The named child of `window` of type T; null when there is none.
template <class T>
T *Control(const QWidget &window, const char *name)
{
    // The search goes down through all levels and needs both name and type to match, so a widget
    // that has the name but is not a T gives null as well.
    return window.findChild<T *>(QLatin1String(name));
}

// The main window's controls, named as in its layout.
struct MainControls {
    explicit MainControls(const QWidget &w)
        : bannerLabel(Control<QLabel>(w, "bannerLabel"))
        , tabWidget(Control<QTabWidget>(w, "tabWidget"))
        , lookupPage(Control<QWidget>(w, "lookupPage"))
        , itemGroupBox(Control<QGroupBox>(w, "itemGroupBox"))
        , addressLabel(Control<QLabel>(w, "addressLabel"))
        , addressEdit(Control<QLineEdit>(w, "addressEdit"))
        , lookUpButton(Control<QPushButton>(w, "lookUpButton"))
        , rebateGroupBox(Control<QGroupBox>(w, "rebateGroupBox"))
        , nameCaption(Control<QLabel>(w, "nameCaption"))
        , priceCaption(Control<QLabel>(w, "priceCaption"))
        , rateCaption(Control<QLabel>(w, "rateCaption"))
        , savingCaption(Control<QLabel>(w, "savingCaption"))
        , nameValue(Control<ValueLabel>(w, "nameValue"))
        , priceValue(Control<ValueLabel>(w, "priceValue"))
        , rateValue(Control<ValueLabel>(w, "rateValue"))
        , savingValue(Control<ValueLabel>(w, "savingValue"))
        , buyButton(Control<QPushButton>(w, "buyButton"))
        , purchasesPage(Control<QWidget>(w, "purchasesPage"))
        , purchasesHint(Control<QLabel>(w, "purchasesHint"))
        , purchasesList(Control<QTreeWidget>(w, "purchasesList"))
        , pageInfoLabel(Control<ValueLabel>(w, "pageInfoLabel"))
        , previousPageButton(Control<QPushButton>(w, "previousPageButton"))
        , nextPageButton(Control<QPushButton>(w, "nextPageButton"))
        , purchasesLoading(Control<QLabel>(w, "purchasesLoading"))
        , refreshPurchasesButton(Control<QPushButton>(w, "refreshPurchasesButton"))
        , withdrawalPage(Control<QWidget>(w, "withdrawalPage"))
        , withdrawalsGroupBox(Control<QGroupBox>(w, "withdrawalsGroupBox"))
        , withdrawalsList(Control<QTreeWidget>(w, "withdrawalsList"))
        , withdrawalsLoading(Control<QLabel>(w, "withdrawalsLoading"))
        , refreshWithdrawalsButton(Control<QPushButton>(w, "refreshWithdrawalsButton"))
        , withdrawGroupBox(Control<QGroupBox>(w, "withdrawGroupBox"))
        , cashableLabel(Control<ValueLabel>(w, "cashableLabel"))
        , alipayEdit(Control<QLineEdit>(w, "alipayEdit"))
        , withdrawButton(Control<QPushButton>(w, "withdrawButton"))
        , changeAccountButton(Control<QPushButton>(w, "changeAccountButton"))
        , searchPage(Control<QWidget>(w, "searchPage"))
        , searchHint(Control<QLabel>(w, "searchHint"))
        , copyHint(Control<QLabel>(w, "copyHint"))
        , searchLabel(Control<QLabel>(w, "searchLabel"))
        , searchEdit(Control<QLineEdit>(w, "searchEdit"))
        , taobaoSearchButton(Control<QPushButton>(w, "taobaoSearchButton"))
        , mallSearchButton(Control<QPushButton>(w, "mallSearchButton"))
        , homeLink(Control<LinkLabel>(w, "homeLink"))
        , feedbackLink(Control<LinkLabel>(w, "feedbackLink"))
        , userNameLabel(Control<ValueLabel>(w, "userNameLabel"))
        , pointsLabel(Control<ValueLabel>(w, "pointsLabel"))
        , giftsLink(Control<LinkLabel>(w, "giftsLink"))
        , signInLink(Control<LinkLabel>(w, "signInLink"))
        , signOutLink(Control<LinkLabel>(w, "signOutLink"))
        , signUpLink(Control<LinkLabel>(w, "signUpLink"))
    {
    }
    QLabel *bannerLabel;
    QTabWidget *tabWidget;
    QWidget *lookupPage;
    QGroupBox *itemGroupBox;
    QLabel *addressLabel;
    QLineEdit *addressEdit;
    QPushButton *lookUpButton;
    QGroupBox *rebateGroupBox;
    QLabel *nameCaption;
    QLabel *priceCaption;
    QLabel *rateCaption;
    QLabel *savingCaption;
    ValueLabel *nameValue;
    ValueLabel *priceValue;
    ValueLabel *rateValue;
    ValueLabel *savingValue;
    QPushButton *buyButton;
    QWidget *purchasesPage;
    QLabel *purchasesHint;
    QTreeWidget *purchasesList;
    ValueLabel *pageInfoLabel;
    QPushButton *previousPageButton;
    QPushButton *nextPageButton;
    QLabel *purchasesLoading;
    QPushButton *refreshPurchasesButton;
    QWidget *withdrawalPage;
    QGroupBox *withdrawalsGroupBox;
    QTreeWidget *withdrawalsList;
    QLabel *withdrawalsLoading;
    QPushButton *refreshWithdrawalsButton;
    QGroupBox *withdrawGroupBox;
    ValueLabel *cashableLabel;
    QLineEdit *alipayEdit;
    QPushButton *withdrawButton;
    QPushButton *changeAccountButton;
    QWidget *searchPage;
    QLabel *searchHint;
    QLabel *copyHint;
    QLabel *searchLabel;
    QLineEdit *searchEdit;
    QPushButton *taobaoSearchButton;
    QPushButton *mallSearchButton;
    LinkLabel *homeLink;
    LinkLabel *feedbackLink;
    ValueLabel *userNameLabel;
    ValueLabel *pointsLabel;
    LinkLabel *giftsLink;
    LinkLabel *signInLink;
    LinkLabel *signOutLink;
    LinkLabel *signUpLink;
};

// An account dialog's controls (confirmPasswordEdit: sign-up only). submitButton is the
// dialog's 登录 or 注册 button.
struct DialogControls {
    explicit DialogControls(const QWidget &w)
        : introLabel(Control<QLabel>(w, "introLabel"))
        , userNameLabel(Control<QLabel>(w, "userNameLabel"))
        , userNameEdit(Control<QLineEdit>(w, "userNameEdit"))
        , passwordLabel(Control<QLabel>(w, "passwordLabel"))
        , passwordEdit(Control<QLineEdit>(w, "passwordEdit"))
        , submitButton(w.objectName() == QLatin1String("SignUpDialog") ? Control<QPushButton>(w, "signUpButton")
                                                                        : Control<QPushButton>(w, "signInButton"))
        , closeButton(Control<QPushButton>(w, "closeButton"))
        , confirmPasswordEdit(Control<QLineEdit>(w, "confirmPasswordEdit"))
    {
    }
    QLabel *introLabel;
    QLabel *userNameLabel;
    QLineEdit *userNameEdit;
    QLabel *passwordLabel;
    QLineEdit *passwordEdit;
    QPushButton *submitButton;
    QPushButton *closeButton;
    QLineEdit *confirmPasswordEdit;
};

// The overload is picked by the static type of the argument: a dialog held as a plain QWidget
// reference would get MainControls, with most fields null.
inline DialogControls Controls(const QDialog &dialog) { return DialogControls(dialog); }
inline MainControls Controls(const QWidget &window) { return MainControls(window); }

}  // namespace pelorin
