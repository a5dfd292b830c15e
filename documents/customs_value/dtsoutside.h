// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/documents_global.h"
#include "printing/supplements/outsidewindow.h"

class TDBMemo;
class TDataSource;

// "Оборотная сторона ДТС" (window kind 32): the reverse-side text of the
// customs value declaration (dts.Outside) in a memo, made from the boxes'
// and goods items' lines that do not fit on the form, cleared, printed and
// exported. The archived first DTS is read-only. Main thread.
class DOCUMENTS_EXPORT TfmDTSOutside : public TfmCLSOutside
{
    Q_OBJECT

public:
    TfmDTSOutside(QWidget *owner, IUnknown *context);
    ~TfmDTSOutside() override;

    QString DocumentName() override;
    QString GetDocumentName() override { return QStringLiteral("ДТС"); }
    TField *GetPrintTextField() override;
    void PrintSupplement() override;
    void ExportSupplement(const QString &fileName) override;
    void ClearPrintText() override;
    void GenerateSupplementText() override;

    TDBMemo *Memo() const { return m_memo; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    TDBMemo *m_memo = nullptr;
    TDataSource *m_source = nullptr;
};

DOCUMENTS_EXPORT ComPtr<IZRNWindow> CreateDtsOutsideWindow();
