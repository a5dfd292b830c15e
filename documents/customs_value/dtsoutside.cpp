// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/customs_value/dtsoutside.h"

#include "calc/dts/dtsviewer.h"
#include "data/intf/dbtools.h"
#include "declaration/model/dm.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbcontrols.h"
#include "platform/com/guid.h"
#include "platform/db/dataset.h"
#include "platform/db/datasource.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "printing/texts/dtstexts.h"

#include <QtGui/QCloseEvent>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLayout>

namespace {

const QString DtsOutsideReport = QStringLiteral("{FD6B6E08-94F2-4986-9EEB-BE21CCB3B16E}");

// Covers a missing data module, a closed table and an empty one, so callers may read dm->dts
// fields once this is true.
bool DtsOutsideHasRecord()
{
    return dm && dm->dts && dm->dts->Active() && !dm->dts->IsEmpty();
}

QString DtsOutsideNd()
{
    return dm && dm->Decl->Active() ? dm->Decl->FieldByName(QStringLiteral("ND"))->AsString() : QString();
}

void DtsOutsideReportFailed(HRESULT hr)
{
    // Only failure codes raise the message; a success code other than S_OK passes silently.
    if (FAILED(hr))
        ShowErrorMsg(QStringLiteral("Менеджер отчётов не подключен: отчёт дополнения недоступен."));
}

} // namespace

TfmDTSOutside::TfmDTSOutside(QWidget *owner, IUnknown *context) : TfmCLSOutside(owner, context)
{
    setObjectName(QStringLiteral("fmDTSOutside"));
    setWindowTitle(QStringLiteral("Оборотная сторона ДТС"));
    ShowItemsOnToolbar();
    m_source = new TDataSource(this);
    m_source->setObjectName(QStringLiteral("dsDts"));
    // Without a data module the window still opens, with the memo bound to a source that has no
    // dataset.
    if (dm)
        m_source->SetDataSet(dm->dts);
    // The base class may already have given the client area a layout, and a widget can hold only
    // one.
    if (!ClientArea()->layout()) {
        auto *layout = new QVBoxLayout(ClientArea());
        layout->setContentsMargins(0, 0, 0, 0);
    }
    auto *box = new QGroupBox(QStringLiteral("Общие сведения"), ClientArea());
    box->setObjectName(QStringLiteral("GroupBox1"));
    ClientArea()->layout()->addWidget(box);
    auto *inner = new QVBoxLayout(box);
    m_memo = new TDBMemo(box);
    m_memo->setObjectName(QStringLiteral("DBMemo2"));
    QFont font(QStringLiteral("Courier New"));
    font.setPixelSize(13);
    m_memo->setFont(font);
    m_memo->SetDataSource(m_source);
    m_memo->SetDataField(QStringLiteral("Outside"));
    inner->addWidget(m_memo);
    // Called last, when the memo already has its source and field.
    AfterConstruction();
}

TfmDTSOutside::~TfmDTSOutside() = default;

QString TfmDTSOutside::DocumentName()
{
    const TField *form = DtsOutsideHasRecord() ? dm->dts->FindField(QStringLiteral("Form")) : nullptr;
    // Without a record or a Form field the title shows form 0.
    return QStringLiteral("ДТС-%1 - оборотная сторона").arg(form ? form->AsInteger() : 0);
}

TField *TfmDTSOutside::GetPrintTextField()
{
    // Null when there is no DTS record, so callers must check the result before using it.
    return DtsOutsideHasRecord() ? dm->dts->FindField(QStringLiteral("Outside")) : nullptr;
}

void TfmDTSOutside::PrintSupplement()
{
    DtsOutsideReportFailed(SupplementReportCalls().Print(GUIDFromString(DtsOutsideReport).value_or(GUID{}),
                                                         {QStringLiteral("ND")}, {DtsOutsideNd()}));
}

void TfmDTSOutside::ExportSupplement(const QString &fileName)
{
    DtsOutsideReportFailed(SupplementReportCalls().Export(GUIDFromString(DtsOutsideReport).value_or(GUID{}),
                                                          fileName, {QStringLiteral("ND")},
                                                          {DtsOutsideNd()}));
}

void TfmDTSOutside::ClearPrintText()
{
    CheckDTSEditable(1);
    TfmCLSOutside::ClearPrintText();
    // Posts only if the inherited clearing left the dataset in an edit state; with no record there
    // is no field and nothing to post.
    if (TField *field = GetPrintTextField(); field && IsEditState(field->DataSet()->State()))
        field->DataSet()->Post();
}

void TfmDTSOutside::GenerateSupplementText()
{
    CheckDTSEditable(1);
    // A missing record or a blocked declaration ends this quietly, before the text is built.
    if (!DtsOutsideHasRecord() || dm->IsDeclBlocked())
        return;
    const TField *form = dm->dts->FindField(QStringLiteral("Form"));
    const QString text = DtsOutsideText(DtsOutsideNd(), DtsPrintTextFlags, form ? form->AsInteger() : 0);
    // The generated text goes to the same Outside field that the memo shows. The post after it
    // also saves other edits pending in the DTS record.
    UpdateFieldString(GetPrintTextField(), text);
    if (IsEditState(dm->dts->State()))
        dm->dts->Post();
}

void TfmDTSOutside::closeEvent(QCloseEvent *event)
{
    TfmCLSOutside::closeEvent(event);
    // Text still being edited when the window closes is posted here, after the inherited handling.
    // The pointers are checked because the window can exist without a data module.
    if (dm && dm->dts && IsEditState(dm->dts->State()))
        dm->dts->Post();
}

ComPtr<IZRNWindow> CreateDtsOutsideWindow()
{
    // The local pointer holds the window until the returned interface pointer has been made from
    // it.
    ComPtr<TfmDTSOutside> window(new TfmDTSOutside(nullptr, nullptr));
    return ComPtr<IZRNWindow>(static_cast<IZRNWindow *>(window.get()));
}
