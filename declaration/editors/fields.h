// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"
#include "framework/forms/udform.h"

#include <QtCore/QString>

#include <functional>

class QLabel;
class QMenu;
class QSpinBox;
class QToolBar;
class TColumnEh;
class TDataSource;
class TDBCheckBox;
class TDBMemo;
class TfmFrase;

// "Свойства поля": the settings of one field under one settings type, edited
// in the current row of dm.Fields through data-aware controls, and the
// spreading of one of its values over the same field of many declaration
// types. Made and freed by EditFieldSettings; one at a time. Main thread.
class DECLARATION_EXPORT TfmFields : public TDForm
{
    Q_OBJECT

public:
    // The modal result of leaving without saving.
    static constexpr int LeaveResult = 2;

    explicit TfmFields(QWidget *owner = nullptr);
    ~TfmFields() override;

    // The one entry: the settings of `fieldKey` (a FIELD key) for `type`;
    // `fieldName` the dataset field, `title` the title of a row made here,
    // `showPrintLen` whether the print length is offered. Answers the
    // dialog's modal result (1 saved).
    static int EditFieldSettings(int type, const QString &fieldKey, const QString &fieldName,
                                 const QString &title = QString(), bool showPrintLen = false);

    // Steps of EditFieldSettings around the modal run: the row found or
    // made, the controls shown for the type; then the row saved (result 1)
    // or left as it was.
    void OpenSettings(int type, const QString &fieldKey, const QString &fieldName, const QString &title,
                      bool showPrintLen);
    void FinishSettings(int result);

    // The out type of the current row's TYPE, -1 below 100000.
    int getTypeOUT_ID() const;
    // The settings type of the out type (-1: none) for a declaration type.
    static int get_TypeReally(int outType, int declType);

    void SpeedButton1Click(); // "Записать"
    void SpeedButton2Click(); // "Выход без записи"
    void FormKeyDown(int &key, Qt::KeyboardModifiers shift) override;
    void DBMemoChange();
    void FormResize();
    // "Занести значение во все типы" and its kin (the item's tag is the kind).
    void N1Click(int kind);
    // "Занести в ...": the types of a phrase of the group "CFG_FLD".
    void N4Click();
    // Writes `value` into `column` of the edited field's rows of the
    // selectable declaration types: kind 0 all, 1 export (condition 2), 2
    // import (condition 1), 3 processing (condition 5).
    void SpreadValue(const QString &column, const QString &value, int kind);
    // The edit callback of the group "CFG_FLD": the declaration-type picker
    // over the phrase's list.
    static void EditTypeListPhrase(TfmFrase *window, TColumnEh *column);

    bool Modified() const { return m_modified; }
    // The control the popup menu was opened on (its value is spread).
    QWidget *PopupComponent = nullptr;

    QToolBar *Panel1 = nullptr;
    QAction *TBItem2 = nullptr, *TBItem1 = nullptr;
    QWidget *Panel2 = nullptr, *Panel3 = nullptr, *Panel4 = nullptr, *Panel5 = nullptr;
    QLabel *Label1 = nullptr, *Label2 = nullptr, *lblPrintLen = nullptr;
    TDBCheckBox *DBCheckBox1 = nullptr, *DBCheckBox2 = nullptr, *DBCheckBox3 = nullptr,
                *DBCheckBox4 = nullptr, *DBCheckBox5 = nullptr, *cbCopyClear = nullptr;
    QSpinBox *ctPrintLen = nullptr;
    TDBMemo *DBMemo1 = nullptr, *DBMemo2 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *N1 = nullptr, *N2 = nullptr, *N3 = nullptr, *N5 = nullptr, *N4 = nullptr;
    TDataSource *DataSource1 = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ApplyTypeLayout(int type, const QString &fieldKey);
    bool PopupValue(QString &column, QString &value) const;
    // Writes the value under each target type (the loop of both spreads).
    void WriteSpread(const QString &column, const QString &value, const std::function<bool(int)> &takes,
                     bool setFieldName);

    bool m_modified = false;
    bool m_created = false;
    bool m_showPrintLen = false;
    int m_type = 0;
    QString m_fieldKey;
    QString m_fieldName;
};
