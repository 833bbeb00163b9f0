/*
 * Looks up a window's widgets by object name and hands them to a test as typed pointers, so that a
 * suite can write Controls(form).Button1 instead of searching for itself. A call to Controls()
 * builds one of the two structs, whose constructor fills its fields through Control(). The structs
 * own nothing: the widgets still belong to their window, and the pointers are good only while
 * those widgets live. A lookup that finds nothing is stored as null and not reported here, so an
 * optional control needs a check before use.
 */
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
    // The lookups run once, at construction. Controls on the tab pages are found although they are
    // nested, and hidden ones too, since visibility plays no part in the search.
    explicit MainControls(const QWidget &w)
        : Image1(Control<QLabel>(w, "Image1"))
        , PageControl1(Control<QTabWidget>(w, "PageControl1"))
        , TabSheet1(Control<QWidget>(w, "TabSheet1"))
        , GroupBox2(Control<QGroupBox>(w, "GroupBox2"))
        , Label1(Control<QLabel>(w, "Label1"))
        , bburl(Control<QLineEdit>(w, "bburl"))
        , Button1(Control<QPushButton>(w, "Button1"))
        , GroupBox1(Control<QGroupBox>(w, "GroupBox1"))
        , Label3(Control<QLabel>(w, "Label3"))
        , Label4(Control<QLabel>(w, "Label4"))
        , Label5(Control<QLabel>(w, "Label5"))
        , Label6(Control<QLabel>(w, "Label6"))
        , lblname(Control<ValueLabel>(w, "lblname"))
        , lblprice(Control<ValueLabel>(w, "lblprice"))
        , lblf(Control<ValueLabel>(w, "lblf"))
        , lbls(Control<ValueLabel>(w, "lbls"))
        , Button3(Control<QPushButton>(w, "Button3"))
        , TabSheet2(Control<QWidget>(w, "TabSheet2"))
        , Label11(Control<QLabel>(w, "Label11"))
        , ListView1(Control<QTreeWidget>(w, "ListView1"))
        , lblpageinfo(Control<ValueLabel>(w, "lblpageinfo"))
        , btnprev(Control<QPushButton>(w, "btnprev"))
        , btnnext(Control<QPushButton>(w, "btnnext"))
        , Panel1(Control<QLabel>(w, "Panel1"))
        , btnrefresh(Control<QPushButton>(w, "btnrefresh"))
        , TabSheet3(Control<QWidget>(w, "TabSheet3"))
        , GroupBox4(Control<QGroupBox>(w, "GroupBox4"))
        , ListView2(Control<QTreeWidget>(w, "ListView2"))
        , Panel2(Control<QLabel>(w, "Panel2"))
        , btnrefresh2(Control<QPushButton>(w, "btnrefresh2"))
        , GroupBox3(Control<QGroupBox>(w, "GroupBox3"))
        , Label2(Control<ValueLabel>(w, "Label2"))
        , Edit2(Control<QLineEdit>(w, "Edit2"))
        , Button2(Control<QPushButton>(w, "Button2"))
        , Button4(Control<QPushButton>(w, "Button4"))
        , TabSheet4(Control<QWidget>(w, "TabSheet4"))
        , Label12(Control<QLabel>(w, "Label12"))
        , Label14(Control<QLabel>(w, "Label14"))
        , Label13(Control<QLabel>(w, "Label13"))
        , bbsearch(Control<QLineEdit>(w, "bbsearch"))
        , Button5(Control<QPushButton>(w, "Button5"))
        , Button6(Control<QPushButton>(w, "Button6"))
        , lblweb(Control<LinkLabel>(w, "lblweb"))
        , lblly(Control<LinkLabel>(w, "lblly"))
        , lbluserinfo(Control<ValueLabel>(w, "lbluserinfo"))
        , lbljf(Control<ValueLabel>(w, "lbljf"))
        , lbljfhl(Control<LinkLabel>(w, "lbljfhl"))
        , lbllogin(Control<LinkLabel>(w, "lbllogin"))
        , lblexit(Control<LinkLabel>(w, "lblexit"))
        , lblreg(Control<LinkLabel>(w, "lblreg"))
    {
    }
    QLabel *Image1;
    QTabWidget *PageControl1;
    QWidget *TabSheet1;
    QGroupBox *GroupBox2;
    QLabel *Label1;
    QLineEdit *bburl;
    QPushButton *Button1;
    QGroupBox *GroupBox1;
    QLabel *Label3;
    QLabel *Label4;
    QLabel *Label5;
    QLabel *Label6;
    ValueLabel *lblname;
    ValueLabel *lblprice;
    ValueLabel *lblf;
    ValueLabel *lbls;
    QPushButton *Button3;
    QWidget *TabSheet2;
    QLabel *Label11;
    QTreeWidget *ListView1;
    ValueLabel *lblpageinfo;
    QPushButton *btnprev;
    QPushButton *btnnext;
    QLabel *Panel1;
    QPushButton *btnrefresh;
    QWidget *TabSheet3;
    QGroupBox *GroupBox4;
    QTreeWidget *ListView2;
    QLabel *Panel2;
    QPushButton *btnrefresh2;
    QGroupBox *GroupBox3;
    // A ValueLabel here, while the Label2 of an account dialog is looked up as a plain QLabel.
    ValueLabel *Label2;
    QLineEdit *Edit2;
    QPushButton *Button2;
    QPushButton *Button4;
    QWidget *TabSheet4;
    QLabel *Label12;
    QLabel *Label14;
    QLabel *Label13;
    QLineEdit *bbsearch;
    QPushButton *Button5;
    QPushButton *Button6;
    LinkLabel *lblweb;
    LinkLabel *lblly;
    ValueLabel *lbluserinfo;
    ValueLabel *lbljf;
    LinkLabel *lbljfhl;
    // lbllogin and lblreg show while signed out, lblexit after signing in. The pointers are set in
    // either state, so a test checks isVisible() and not null to tell them apart.
    LinkLabel *lbllogin;
    LinkLabel *lblexit;
    LinkLabel *lblreg;
};

// An account dialog's controls (txtpassword1: sign-up only).
struct DialogControls {
    // Names such as Button1 and Label1 occur in the main window too. Pass the dialog itself, so
    // that the search starts below it.
    explicit DialogControls(const QWidget &w)
        : Label5(Control<QLabel>(w, "Label5"))
        , Label3(Control<QLabel>(w, "Label3"))
        , Label1(Control<QLabel>(w, "Label1"))
        , txtusername(Control<QLineEdit>(w, "txtusername"))
        , Label2(Control<QLabel>(w, "Label2"))
        , txtpassword(Control<QLineEdit>(w, "txtpassword"))
        , Button1(Control<QPushButton>(w, "Button1"))
        , Button2(Control<QPushButton>(w, "Button2"))
        , txtpassword1(Control<QLineEdit>(w, "txtpassword1"))
    {
    }
    QLabel *Label5;
    QLabel *Label3;
    QLabel *Label1;
    QLineEdit *txtusername;
    QLabel *Label2;
    QLineEdit *txtpassword;
    QPushButton *Button1;
    QPushButton *Button2;
    // Null for the sign-in dialog, so check it before use there.
    QLineEdit *txtpassword1;
};

// The overload is picked by the static type of the argument: a dialog held as a plain QWidget
// reference would get MainControls, with most fields null.
inline DialogControls Controls(const QDialog &dialog) { return DialogControls(dialog); }
inline MainControls Controls(const QWidget &window) { return MainControls(window); }
