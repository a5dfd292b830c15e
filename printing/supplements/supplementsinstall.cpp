// SPDX-License-Identifier: GPL-3.0-or-later
#include "printing/supplements/supplementsinstall.h"

#include "calc/payorders/fmpp_edit.h"
#include "declaration/editors/fields.h"
#include "declaration/goods/lbseditor.h"
#include "declaration/goods/serials.h"
#include "declaration/goods/woodinfo.h"
#include "declaration/main/mainservices.h"
#include "declaration/model/dm.h"
#include "declaration/model/listservices.h"
#include "declaration/model/outtypes.h"
#include "framework/grids/dbgrid.h"
#include "declaration/model/printwriters.h"
#include "declaration/model/transportrules.h"
#include "printing/supplements/cmr.h"
#include "printing/supplements/itemprops.h"
#include "printing/supplements/outsideedit.h"
#include "printing/supplements/outsidetexts.h"
#include "printing/supplements/outsidewindow.h"
#include "printing/supplements/partytexts.h"
#include "printing/supplements/transportnumbers.h"
#include "platform/db/field.h"

void InstallSupplements()
{
    DeclListServices().UpdatePartyPrintTexts = [](int code, bool force) {
        UpdatePartyPrintTexts(code, force);
    };
    DeclListServices().UpdateAddressTexts = [](int code) { UpdateAddressTexts(code); };
    TransportRuleServices().UpdateTransportKindCode = [](TDataSet *dataSet) {
        UpdateTransportKindCode(dataSet);
    };
    // before a transport row of boxes 18 and 21 is posted; the row posts whatever the answer
    TransportRuleServices().CheckDuplicateTransportNumbers = [] {
        if (dm && dm->Decl && dm->Decl->Active() && !dm->Decl->IsEmpty())
            WarnDuplicateTransportNumbers(dm->Decl->FieldByName(QStringLiteral("ND"))->AsString(),
                                          QStringLiteral("Обнаружены повторяющиеся номера транспортных "
                                                         "средств в %s \r\nПродолжить редактирование?"));
    };
    OutsideWindowOpener() = [](bool adjustment) {
        ComPtr<IZRNWindow> window;
        OpenOutsideWindow(adjustment, window);
        return window;
    };
    G44MaskBookOpener() = [] { EditG44NumberMask(QString(), false); };
    InstallOutsideEdit();
    InstallOutsideTexts();
    // the value choice, the phrase lists and the field-properties dialog of the output types
    TOutsideEditServices &editor = OutsideEditServices();
    editor.ChooseCode = [](TDBGridEh *grid, TcdsTable *table, const TNodeData *point) {
        if (!dm_out)
            return false;
        dm_out->ChooseCode(grid, table, point);
        return true;
    };
    editor.ChooseFromPhrases = [](TDBGridEh *grid, TcdsTable *table, const TNodeData *point) {
        return dm_out && dm_out->FillFromPhrases(grid, table, point);
    };
    editor.AddChosenRecords = [](TDBGridEh *grid, TcdsTable *table, const TNodeData *point) {
        if (!dm_out)
            return false;
        dm_out->AddToPhrases(grid, table, point);
        return true;
    };
    // the serial numbers, wood and label windows of the goods items
    editor.EditSerialNumbers = [](QWidget *grid, const QString &nd, int npp, int uniq, int g32g, int g32) {
        EditSerialNumbers(grid, nd, npp, g32, g32g, uniq);
    };
    editor.EditWoodInfo = [](QWidget *owner, TcdsTable *table) { EditWoodInfo(owner, table); };
    editor.EditLabelRanges = [](const QString &nd, const QString &guid, int npp, int g32) {
        return EditLabelRanges(nd, guid, npp, g32);
    };
    editor.GetLabelsAmount = [](const QString &guid, int npp) { return GetLabelsAmount(guid, npp); };
    editor.EditFieldSettings = [](int settingsType, const QString &fieldKey, const QString &fieldName,
                                  const QString &title) {
        return TfmFields::EditFieldSettings(settingsType, fieldKey, fieldName, title) == 1;
    };
    // "Свойства пункта" of the payment orders window: point 47
    PaymentOrderHooks().EditPointPrintProps = [](int documentType, int point, int mode) {
        EditPointPrintProps(documentType, point, mode);
    };
    // the goods characteristics the editor and the goods copy write: the
    // goods descriptions made again from them (the regeneration of all texts
    // names no writer for them)
    RegisterSupplementWriter(QStringLiteral("TOVG"), [](bool onlyCurrent, TPrintTextPool &) {
        RebuildGoodsDescriptions(onlyCurrent, false);
    });
    InstallCmr();
}
