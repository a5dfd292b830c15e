// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/nomenclature/tnvedchooser.h"

#include "data/client/cdsquery.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/field.h"
#include "reference/nomenclature/dm_tnved.h"
#include "reference/nomenclature/tnaddinf.h"
#include "reference/nomenclature/tnvedversions.h"

namespace {

// Each field goes in under its upper-case name. NULL fields are skipped, so whatever the record
// already held under that name stays.
void ChooserCopyRow(TDataSet *row, IZRNStrings *record)
{
    for (int i = 0; i < row->FieldCount(); ++i) {
        TField *f = row->Fields(i);
        if (!f->IsNull())
            record->SetValue(f->FieldName().toUpper(), f->AsString());
    }
}

} // namespace

// The returned reference is to the one shared slot: assigning to it installs the chooser. Until
// then the slot is empty, which Choose tests before calling it.
TShortGoodsChooser &ShortGoodsChooser()
{
    static TShortGoodsChooser chooser;
    return chooser;
}

HRESULT TTnvedReferenceChooser::Choose(const QString &code, const QString &, IZRNStrings *params,
                                       IZRNStrings *record)
{
    if (!params || !record)
        return E_POINTER;
    try {
        if (code == u"G33") {
            if (!ShortGoodsChooser()) {
                ShowErrorMsg(QStringLiteral("Краткий справочник товаров недоступен."));
                return S_FALSE;
            }
            return ShortGoodsChooser()(record) ? S_OK : S_FALSE;
        }
        // "G33" is answered above because it needs neither this data module nor a version; the
        // choices below need both.
        if (!dm_tnved)
            return S_FALSE;
        const int version = GetTnvedVersionForDate(true, NowDateTime());
        const QString tnved = params->GetValue(QStringLiteral("CODE")).trimmed();
        if (code == u"TNVED") {
            if (tnved.isEmpty())
                return S_FALSE;
            std::unique_ptr<TcdsQuery> goods = TcdsQuery::CreateFromTable(dm_tnved->Tnved4);
            goods->SetSQLText(
                QStringLiteral("SELECT * FROM TNVED4 WHERE VERSION = :VERSION AND CODE = :CODE"));
            goods->ParamByName(QStringLiteral("VERSION"))->SetAsInteger(version);
            goods->ParamByName(QStringLiteral("CODE"))->SetAsString(tnved);
            goods->Open();
            if (goods->IsEmpty())
                return S_FALSE;
            // The record is first written here, so a code missing from TNVED4 leaves it untouched.
            ChooserCopyRow(goods.get(), record);
            const std::unique_ptr<TcdsQuery> rates = dm_tnved->OpenTnvedRow(version, tnved);
            // EDI2 comes from a second query. With no row or no such field there, the record keeps
            // what the copy above gave it.
            if (TField *edi2 = rates->IsEmpty() ? nullptr : rates->FindField(QStringLiteral("EDI2")))
                record->SetValue(QStringLiteral("EDI2"), edi2->AsString());
            return S_OK;
        }
        if (code == u"TNADDINF") {
            const int result = SelectTnAddInf(version, tnved, params->GetValue(QStringLiteral("ADDCODE")));
            // Zero means the code has no entries and no window was shown, so it gets its own
            // answer. A cancelled window returns 2 and ends as S_FALSE below.
            if (result == 0)
                return ZRN_E_NOTINCLASSIFIER;
            if (result != TnAddInfChosen && result != TnAddInfChosenWithName)
                return S_FALSE;
            // The global holds this choice only after a positive answer (1 or 8), hence the checks
            // first.
            record->SetValue(QStringLiteral("ADDCODE"), AddInfSelSigns);
            return S_OK;
        }
    } catch (const EZRNError &e) {
        // Errors become a message and E_FAIL here, since callers expect an HRESULT.
        ShowErrorMsg(e.message());
        return E_FAIL;
    }
    return E_NOTIMPL;
}

HRESULT TTnvedReferenceChooser::AppendRecord(const QString &, IZRNStrings *)
{
    return E_NOTIMPL;
}
