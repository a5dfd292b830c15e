// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/windows/mdichild.h"
#include "platform/com/guid.h"
#include "platform/modulekit/zrn_tlb.h"
#include "printing/prints_global.h"

#include <QtCore/QStringList>
#include <QtCore/QVariantList>

#include <functional>

class QGroupBox;
class TDBMemo;
class TDataSource;

// The windows of the supplement text of a declaration (window kind 31) and
// of its current adjustment declaration (33): the text in a memo, its
// regeneration, clearing, printing and export to PDF, Word, RTF and plain
// text. Live until closed; main thread.

// How the windows reach the report manager; tests put fakes here.
struct PRINTS_EXPORT TSupplementReportCalls
{
    std::function<HRESULT(const GUID &type, const QStringList &names, const QVariantList &values)> Print;
    std::function<HRESULT(const GUID &type, const QString &fileName, const QStringList &names,
                          const QVariantList &values)>
        Export;
};
// The calls in use (the report manager's by default).
PRINTS_EXPORT TSupplementReportCalls &SupplementReportCalls();

// The base window: the "Дополнение" menu ("Очистить", "Сформировать текст"),
// the print and output commands.
class PRINTS_EXPORT TfmCLSOutside : public TMDIChildForm
{
    Q_OBJECT

public:
    TfmCLSOutside(QWidget *owner, IUnknown *context);

    virtual QString GetDocumentName() = 0;
    virtual QString GetPrintText();
    // The memo field holding the text; none in the base.
    virtual TField *GetPrintTextField() { return nullptr; }
    virtual void PrintSupplement() = 0;
    // The supplement report into a PDF file.
    virtual void ExportSupplement(const QString &fileName) = 0;
    // Clears the text after the user agrees.
    virtual void ClearPrintText();
    virtual void GenerateSupplementText() = 0;

    // "Сформировать текст": an edited text is replaced only when the user agrees.
    void GenerateCommand();
    // The output command: asks for a file and its type and writes the text.
    void ExportCommand();
    void UpdateContextMenu(QMenu *popup, QWidget *control, TField *field) override;

    TTBItem *ClearItem() const { return m_clear; }
    TTBItem *GenerateItem() const { return m_generate; }

protected:
    // Puts the "Дополнение" items on the window's tool bar too.
    void ShowItemsOnToolbar();
    // The registration number the export names its file after.
    virtual QString RegistrationNumber();

private:
    TTBItem *m_clear = nullptr;
    TTBItem *m_generate = nullptr;
};

// The declaration's supplement: Decl.OUTSIDE.
class PRINTS_EXPORT TfmDCLOutside : public TfmCLSOutside
{
    Q_OBJECT

public:
    TfmDCLOutside(QWidget *owner, IUnknown *context);

    void PostDeferredUpdate() override;
    QString DocumentName() override;
    QString GetDocumentName() override { return QStringLiteral("ДТ"); }
    TField *GetPrintTextField() override;
    void PrintSupplement() override;
    void ExportSupplement(const QString &fileName) override;
    void GenerateSupplementText() override;

    TDBMemo *Memo() const { return m_memo; }
    TDataSource *MemoSource() const { return m_source; }

protected:
    void closeEvent(QCloseEvent *event) override;
    // The text after opening: regenerated, or offered when there is none.
    void RefreshOnOpen(bool adjustment);

private:
    QGroupBox *m_box = nullptr;
    TDBMemo *m_memo = nullptr;
    TDataSource *m_source = nullptr;
};

// The current adjustment declaration's supplement: kdt.OUTSIDE.
class PRINTS_EXPORT TfmKDTOutside : public TfmDCLOutside
{
    Q_OBJECT

public:
    TfmKDTOutside(QWidget *owner, IUnknown *context);

    void PostDeferredUpdate() override;
    QString GetDocumentName() override { return QStringLiteral("КДТ"); }
    TField *GetPrintTextField() override;
    void PrintSupplement() override;
    void ExportSupplement(const QString &fileName) override;
    void GenerateSupplementText() override;
};

// The window of the declaration's supplement, or of the latest adjustment's
// (none when the declaration has no adjustment: false).
PRINTS_EXPORT bool OpenOutsideWindow(bool adjustment, ComPtr<IZRNWindow> &window);

// --- the export -----------------------------------------------------------------------------
// "Дополнение_" and the registration number, "/" replaced by "_".
PRINTS_EXPORT QString SupplementExportFileName(const QString &registrationNumber);
// The text as an RTF document in a fixed-width font.
PRINTS_EXPORT QByteArray SupplementRtf(const QString &text);
// Writes the text's lines (UTF-8, CR LF); false when the file cannot be written.
PRINTS_EXPORT bool WriteSupplementText(const QString &fileName, const QString &text);
PRINTS_EXPORT bool WriteSupplementRtf(const QString &fileName, const QString &text);
// A Word document made from the RTF by LibreOffice (soffice --headless
// --convert-to doc); false without LibreOffice or when it fails.
PRINTS_EXPORT bool WriteSupplementWord(const QString &fileName, const QString &text);
// The program that converts documents (tests point it elsewhere); empty: LibreOffice found on the path.
PRINTS_EXPORT QString &SupplementOfficeProgram();
