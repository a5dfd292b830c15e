// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calc/calc_global.h"
#include "declaration/windows/mdichild.h"

#include <QtCore/QHash>

#include <functional>

class TDataSet;
class TDataSource;
class TDBGridEh;
class TTBCustomItem;
class TZRNGrid;

// The window of one of the declaration's own documents (an ODoc row of its
// type with its goods rows in ODoc_d): copies goods between the documents,
// fills the document from the declaration ("Из ДТ"), writes its goods into
// the goods items ("В ДТ"), loads goods rows from Excel and hands the spread
// of additional costs to the script package. A subclass gives the type and
// the title. Main thread.
class CALC_EXPORT TfmODOC : public TMDIChildForm
{
    Q_OBJECT
public:
    TfmODOC(QWidget *owner, IUnknown *context, int docType, const QString &docName);
    ~TfmODOC() override;

    int DocType() const { return m_docType; }
    const QString &DocName() const { return m_docName; }

    QString DocumentName() override { return m_docName; }
    void PostDeferredUpdate() override;
    // The field-settings type of the window: 1500 + the document type.
    int GetDocumentType() override { return 1500 + m_docType; }
    void SelectDictValue(QWidget *control, TField *field) override;
    void SelectPhrase(QWidget *control, TField *field) override;

    void DeleteDocumentClick();           // "Удалить документ"
    void LoadFromDocumentClick(int type); // "Из спецификации" and its kin
    void UnloadToDocumentClick(int type); // "В спецификацию" and its kin
    void LoadFromDeclarationClick();      // "Из ДТ"
    void UnloadToDeclarationClick();      // "В ДТ"
    void LoadFromExcelClick();            // "Из Excel"
    void SplitCostsClick();               // "Раскидать расходы"
    // "В Excel": the goods rows with the grid's columns, titled "Инвойс № "
    // and the number, or "Экспорт инвойса" without one.
    void UnloadToExcelClick();
    // The Excel import's kind of the goods rows ("Excel" unless set).
    void SetExcelKind(const QString &kind) { m_excelKind = kind; }

    TDataSource *DataSource1() const { return m_docSource; }
    TDataSource *DataSource2() const { return m_linesSource; }
    TZRNGrid *Grid() const { return m_grid; }
    TTBCustomItem *Item(const QString &name) const { return m_items.value(name); }

protected:
    void guarded(const std::function<void()> &work);
    QHash<QString, TTBCustomItem *> m_items;

private:
    TTBCustomItem *addItem(TTBCustomItem *parent, const QString &name, const QString &caption,
                           const std::function<void()> &click, int tag = 0);
    void locateDocument();
    void linesChanged();

    int m_docType;
    QString m_docName;
    TDataSource *m_docSource = nullptr;
    TDataSource *m_linesSource = nullptr;
    TZRNGrid *m_grid = nullptr;
    QString m_excelKind = QStringLiteral("Excel");
};

// The conditional release application (type 4) of the accompanying documents.
class CALC_EXPORT TfmPreGTD : public TfmODOC
{
    Q_OBJECT
public:
    TfmPreGTD(QWidget *owner, IUnknown *context);
};

// The Excel export of a window's grid rows under a title: the exchange's,
// installed at start.
using TODocExcelExport = std::function<void(TDataSet *rows, TDBGridEh *grid, const QString &title)>;
CALC_EXPORT TODocExcelExport &ODocExcelExportRoutine();

// The pickers of a document's header (dm->ODoc) and goods rows (dm->ODoc_d):
// the currency of ctG221 and of a row, the sender (ctG02, under condition 2)
// and buyer (ctG08, condition 1) from the participants register, a row's
// commodity code and, when the row has none, its name from the nomenclature,
// the countries; the goods schedule's sender is titled "Выбор отправителя"
// and it has no countries. Answers whether the control has a picker here.
CALC_EXPORT bool SelectODocValue(QWidget *control, TField *field, bool specification);
// The phrases of the sender and buyer ("Отправитель/получатель", key "CTG02")
// into G02 or G08; answers whether the control has them.
CALC_EXPORT bool SelectODocPhrase(QWidget *control);

// Registers the documents' windows for their window kinds.
CALC_EXPORT void InstallODocWindows();
