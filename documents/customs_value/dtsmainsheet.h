// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/customs_value/dtsdocument.h"

#include <QtWidgets/QCheckBox>

class TFieldDataLink;

// A yes/no question of a DTS main sheet: the boxes "ДА" and "НЕТ" bound to
// one small-integer field. Two-state: 1 yes, 0 no. Three-state: 1 yes, 2 no,
// 0 not answered (a double click on either box). Checking or unchecking one
// box gives the other the opposite state. Main thread.
class DOCUMENTS_EXPORT TDtsYesNoPair : public QObject
{
    Q_OBJECT

public:
    TDtsYesNoPair(QObject *owner, TDataSource *source, const QString &field, QCheckBox *yes, QCheckBox *no,
                  bool threeState);
    ~TDtsYesNoPair() override;

    // The value a click stores: the box's new state `checked` on "ДА" (yes) or "НЕТ" (no).
    static int ClickedValue(bool onYes, bool checked, bool threeState);
    // The boxes' states for a stored value.
    static bool YesChecked(int value) { return value == 1; }
    static bool NoChecked(int value, bool threeState) { return value == (threeState ? 2 : 0); }

    QString FieldName() const;
    QCheckBox *Yes() const { return m_yes; }
    QCheckBox *No() const { return m_no; }
    void SetEnabled(bool on);
    // Stores the value (null clears), posting the record.
    void Store(int value);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void show();

    std::unique_ptr<TFieldDataLink> m_link;
    // the window's boxes may go before its data source tells the link
    QPointer<QCheckBox> m_yes;
    QPointer<QCheckBox> m_no;
    bool m_threeState;
    bool m_showing = false;
};

// What the DTS main sheets of every form share: the participants' boxes,
// the explanation memos that switch to their full text while edited, the
// box-10 person and its document links, the phrase list of box 3 and the
// directories behind the fields. Main thread.
class DOCUMENTS_EXPORT TfmDtsMainSheet : public TfmDTSDocument
{
    Q_OBJECT

public:
    TfmDtsMainSheet(QWidget *owner, IUnknown *context);
    ~TfmDtsMainSheet() override;

    int GetDocumentType() override;
    void UpdateContextMenu(QMenu *popup, QWidget *control, TField *field) override;
    void SelectPhrase(QWidget *control, TField *field) override;
    void AppendToPhrases(QWidget *control, TField *field) override;
    void AppendToDict(QWidget *control) override;
    bool CanAppendToDict(QWidget *control) override
    {
        (void)control;
        return true;
    }
    void FormKeyDown(int &key, Qt::KeyboardModifiers shift) override;
    void RefreshView() override;
    void BeforeHide() override;

    virtual QString GetLayoutKey() = 0;

protected:
    // The memo `name` edits `field` while it has the focus and shows `field` + "_PRINT" otherwise.
    void BindMemoTwin(const QString &name, const QString &field);
    // Hides the controls of the fields (the boxes of a form that has no such line).
    void HideFieldControls(const QStringList &fields);
    void ShowAllFieldControls();
    bool eventFilter(QObject *watched, QEvent *event) override;
    // "Добавить в справочник" runs the inherited dictionary append first.
    bool m_inheritedDictAppend = true;

private:
    QHash<QObject *, QString> m_memoTwins;
    QList<QWidget *> m_hidden;
};
