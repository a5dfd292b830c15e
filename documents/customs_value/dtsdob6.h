// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/customs_value/dtsdob.h"
#include "platform/db/dataset.h"

class TcdsTable;

// The method 6 sheet of a goods item ("ДТС-2 - добавочные листы (метод 6)",
// window kind 145, DTS kinds 4 and 11): the basis of box 11, the declared
// value of box 13 and the calculation lines of box 12 (DtsDInfo rows of the
// goods item with NPOZ "12", numbered 1..N), which take pasted text and can be
// copied into other goods items. Main thread.
class DOCUMENTS_EXPORT TfmDts2_dob6 : public TfmDts2_dob
{
    Q_OBJECT

public:
    TfmDts2_dob6(QWidget *owner, IUnknown *context);
    ~TfmDts2_dob6() override;

    TcdsTable *CloneDInfo = nullptr;
    TDataSource *dsCloneDInfo = nullptr;
    TZRNGrid *DBGridEh2 = nullptr;

    void UpdateContextMenu(QMenu *popup, QWidget *control, TField *field) override;
    void CopyValueToGoods(QWidget *control, TDataSet *table, QStringList *keys, TField *keyField,
                          TField *field) override;
    void AppendToDict(QWidget *control) override;
    // The lines posted and the data module's copy of them read again.
    void BeforeHide() override;
    bool CanAppendToDict(QWidget *control) override;

    // Insert on the grid: the current line's number is freed and a new line takes it.
    void InsertLine();
    // "Вставить текст из буфера".
    void TBItem1Click();
    // The clipboard's text as calculation lines: split to the width of TEXT1, blank lines skipped.
    void PasteText(const QString &text);
    // "Копировать в выбранные товары" (chosen) or every goods item.
    void CopyLines(bool chosen);
    // Appends calculation lines to the current goods item's sheet.
    void AppendLines(const QStringList &lines);
    // The numbers 1..N over the goods item's lines in their order.
    void Renumber();

protected:
    int BuildBody(QWidget *sheet, int y) override;
    QList<std::pair<QString, QString>> ExtraFields() const override { return {}; }
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void newRecord(TDataSet *table);
    void beforeInsert(TDataSet *table);
    void afterDelete(TDataSet *table);
    // The calculation lines in their order.
    QList<TBookmark> lineBookmarks();
    QString nd() const;
    int d32() const;
    int m_maxNumrec = 0;
    int m_deletedAt = 0;
};
