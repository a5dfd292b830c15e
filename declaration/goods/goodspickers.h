// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"
#include "services/dialogs/scriptdialogs.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QDialog>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QToolButton;
class TcdsQuery;
class TDataSet;
class TDataSource;
class TDBGridEh;

// The goods pickers of other windows: a searchable, filterable grid of the
// database's declarations or goods items, and a list of goods items marked by
// clicking, by a condition or by a typed list of numbers and ranges. Main thread.

// --- selection lists: a declaration number with a goods number (0: the whole declaration) ---
// True when ND is in the list and g32 <= 0, or an entry of that ND carries g32 or 0.
DECLARATION_EXPORT bool IsInSelectionList(const QString &nd, int g32, const TSelectionList &list);
// Moves to the next row (mode 0 from the first, 1 forward, 2 backward) whose
// ND (and G32 when `withGoods`) is in the list; false and the position kept when none.
DECLARATION_EXPORT bool SearchInDataSet(TDataSet *data, const TSelectionList &list, int mode, bool withGoods);

// The script dialogs the pickers call, replaceable (tests); by default
// gtd.dialogs.search through RunSearchDialog: 1 hits, 7 none, 2 cancelled.
using TGoodsSearchDialog = std::function<int(const QString &title, TSelectionList &list, int kind)>;
DECLARATION_EXPORT TGoodsSearchDialog SetGoodsSearchDialog(TGoodsSearchDialog dialog);
// "Поиск информации" for kinds 0 and 1, "Фильтр" above.
DECLARATION_EXPORT int AskSearchOrFilter(TSelectionList &list, int kind);

// --- the goods-number text ---
// The marked items (0-based flags) as runs: "n" or "a-b" (1-based), joined by ", ".
DECLARATION_EXPORT QString GoodsNumberText(const QList<bool> &marked);
// A typed list of numbers and ranges over `count` items: marks the accepted
// ones and answers them as the edit shows them (parts sorted as text).
// Parts outside the list or unreadable are dropped without a message.
DECLARATION_EXPORT QString ParseGoodsNumberText(const QString &text, int count, QList<bool> &marked);

// "Список товаров": the items of a list to mark.
class DECLARATION_EXPORT TfmGDSList : public QDialog
{
    Q_OBJECT
public:
    enum { mrAll = 12 };
    TfmGDSList(const TSelectionList &items, const QString &allCaption, const QString &okCaption,
               QWidget *parent = nullptr);

    QListWidget *GDSList() const { return m_list; }
    QLineEdit *lstNums() const { return m_nums; }
    // Marks (select) or unmarks every item whose text contains the condition, letter case ignored.
    void SelectByCondition(const QString &condition, bool select);
    void UnselectAll();
    void RebuildNumberText();
    // The typed text applied (only when it was modified).
    void lstNumsExit();
    // N1 / N2: the condition asked of the user (empty: nothing).
    void AskCondition(bool select);
    QList<bool> Marked() const;

private:
    void setMarked(const QList<bool> &marked);
    QListWidget *m_list;
    QLineEdit *m_nums;
};

// The items shown in order; `out` is cleared and gets, for QDialog::Accepted
// the marked items, for mrAll every item. Answers the modal result.
DECLARATION_EXPORT int ShowGoodsNumberList(const TSelectionList &items, TSelectionList &out,
                                           const QString &allCaption = QString(),
                                           const QString &okCaption = QString());
// The same with the default captions: true for OK or "Во все товары".
// `items` and `out` may be one list.
DECLARATION_EXPORT bool EditGoodsNumberList(const TSelectionList &items, TSelectionList &out);

// "Выбор товара для копирования": the grid picker of declarations (kind 0)
// or goods items (kind 1).
class DECLARATION_EXPORT TfmSelDoblist : public QDialog
{
    Q_OBJECT
public:
    explicit TfmSelDoblist(QWidget *parent = nullptr);
    ~TfmSelDoblist() override;

    void AddPickerColumn(const QString &field, const QString &title, int width = 0);
    // Binds the rows and shows the dialog modally; true on OK. Remembers and
    // restores the current declaration around it.
    bool ShowPicker(TDataSet *rows, int filterKind, int pickerKind, bool modal = true);
    // The rows' current position, the filter list applied (or removed without one).
    void ApplyFilter(bool withTest);
    void FindGoods();
    // 0 first, 1 next, 2 previous.
    void SearchFound(int mode);
    void FilterGoods();
    void UnFilterGoods();
    void SetLblRecsExecute();
    // The ND (and G32) of the selected rows in selection order, else of the current row.
    TSelectionList Chosen() const;

    TDBGridEh *Grid() const { return m_grid; }
    QLabel *Counter() const { return m_lblRecs; }
    QCheckBox *FilterBox() const { return m_cbFilter; }
    QPlainTextEdit *Memo() const { return m_memo; }
    QLabel *Instruction() const { return m_label; }
    TSelectionList &FoundList() { return m_found; }
    TSelectionList &FilterList() { return m_filter; }
    int FilteredCount() const { return m_filteredCount; }
    int TotalCount() const { return m_totalCount; }
    bool NextEnabled() const;
    bool PrevEnabled() const;

private:
    void updateMemo();
    bool hasGoodsNumbers() const;
    TDataSet *m_rows = nullptr;
    TDataSource *m_source;
    TDBGridEh *m_grid;
    QPlainTextEdit *m_memo;
    QLabel *m_label;
    QLabel *m_lblRecs;
    QCheckBox *m_cbFilter;
    QToolButton *m_next;
    QToolButton *m_prev;
    TSelectionList m_found;
    TSelectionList m_filter;
    int m_totalCount = 0;
    int m_filteredCount = 0;
    int m_pickerKind = 0;
    int m_filterKind = 2;
};

// The declarations of the query to choose (multiple or one); true on OK with rows.
DECLARATION_EXPORT bool SelectDeclNumbers(TDataSet *query, QStringList &numbers, bool multiple);
// The goods picker over every goods item of the database; on OK each chosen
// item becomes a box-47 addition line of the current goods item.
DECLARATION_EXPORT void SelectGoodsToCopy();
// The box-40 documents of kind "01" of the current goods item as a filter of
// the declarations they name (one bound value per registration number).
DECLARATION_EXPORT TSelectionList PreviousDocFilter(const QString &nd, int g32);
// The source goods item appended to the box-47 additions (dm.D47) of the current one.
DECLARATION_EXPORT void AddGoodsToD47(const QString &sourceND, int sourceG32);
// The opened goods rows of the picker: ND, G32, G33, G312C with G022, G082 of the declaration.
DECLARATION_EXPORT std::unique_ptr<TcdsQuery> OpenGoodsPickerRows();
