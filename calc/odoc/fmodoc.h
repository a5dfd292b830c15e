// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calc/calc_global.h"
#include "declaration/windows/mdichild.h"

#include <QtCore/QHash>

#include <functional>

class TDataSource;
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

    TDataSource *DataSource1() const { return m_docSource; }
    TDataSource *DataSource2() const { return m_linesSource; }
    TZRNGrid *Grid() const { return m_grid; }
    TTBCustomItem *Item(const QString &name) const { return m_items.value(name); }

private:
    TTBCustomItem *addItem(TTBCustomItem *parent, const QString &name, const QString &caption,
                           const std::function<void()> &click, int tag = 0);
    void guarded(const std::function<void()> &work);
    void locateDocument();
    void linesChanged();

    int m_docType;
    QString m_docName;
    TDataSource *m_docSource = nullptr;
    TDataSource *m_linesSource = nullptr;
    TZRNGrid *m_grid = nullptr;
    QHash<QString, TTBCustomItem *> m_items;
};

// The conditional release application (type 4) of the accompanying documents.
class CALC_EXPORT TfmPreGTD : public TfmODOC
{
    Q_OBJECT
public:
    TfmPreGTD(QWidget *owner, IUnknown *context);
};

// Registers the documents' windows for their window kinds.
CALC_EXPORT void InstallODocWindows();
