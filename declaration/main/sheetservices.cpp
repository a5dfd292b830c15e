// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/main/sheetservices.h"

#include "declaration/editors/fields.h"
#include "declaration/goods/shortgoods.h"
#include "declaration/main/mainservices.h"
#include "declaration/model/dm.h"
#include "declaration/windows/mdichild.h"
#include "declaration/windows/windowservices.h"
#include "framework/core/windowkind.h"
#include "platform/db/field.h"
#include "reference/nomenclature/tnvedchooser.h"

namespace {

// The field properties' dialog of the editors.
class TProgramWindowServices final : public TDeclWindowServices
{
public:
    // Connects the declaration windows to the dialogs and commands of the main program.
    // InstallSheetServices hands over the window services object, puts its own box panel routine
    // in front of the editors' one, and registers the sheets' menu commands and the scripts' goods
    // chooser. What it registers are mostly lambdas that run later, when the user or a script
    // asks, so they read the current declaration at that moment.
    void EditFieldSettings(int docType, const QString &key, const QString &fieldName,
                           bool printVariant) override
    {
        TfmFields::EditFieldSettings(docType, key, fieldName, QString(), printVariant);
    }
};

// Used for window titles. Without an open declaration table or an ND field it gives an empty text,
// and the title ends in "[]".
QString SheetServicesND()
{
    const TField *nd =
        dm && dm->Decl && dm->Decl->Active() ? dm->Decl->FindField(QStringLiteral("ND")) : nullptr;
    return nd ? nd->AsString() : QString();
}

} // namespace

void InstallSheetServices()
{
    SetDeclWindowServices(std::make_unique<TProgramWindowServices>());
    // the box panels of the supplement's points and of the XML parts, then the editors' own
    const TBoxEditorRoutine editors = SetBoxEditorRoutine({});
    // The routine set before was taken out above and is captured by value, so it lives as long as
    // this one. Tags 100 and 200 are answered here and never reach it.
    SetBoxEditorRoutine([editors](TMDIChildForm &window, int tag, int docId) {
        if (tag == 100) {
            MainServices().EditOutsidePoint(docId);
            return true;
        }
        if (tag == 200) {
            // docId is an offset into the range of XML part windows: docId 3 opens kind
            // wkXmlPartFirst + 3.
            TfrToolFrame::ShowWindowDeferred(&window, wkXmlPartFirst + docId);
            return true;
        }
        // An empty earlier routine gives false, meaning that nobody handled the tag; calling it
        // unchecked would throw.
        return editors && editors(window, tag, docId);
    });
    // the supplement commands of the sheets' "Дополнительные сведения"
    const auto description = [] {
        // The number is looked up when the command runs, not at installation, so the title follows
        // the declaration then current.
        MainServices().EditOutsideTable(56, QStringLiteral("DCLDINFO"), {QStringLiteral("TYP_NGR")},
                                        QStringLiteral("ДТ - доп. информация [%1]").arg(SheetServicesND()));
    };
    SetDeclSheetCommand(QStringLiteral("Дополнение - описание товара"), description);
    SetDeclSheetCommand(QStringLiteral("Оборотная сторона - описание товара"), description);
    SetDeclSheetCommand(QStringLiteral("Редактирование дополнения к ГТД"), description);
    SetDeclSheetCommand(QStringLiteral("Информация по автомобилям"),
                        [] { MainServices().EditOutsidePoint(44); });
    SetDeclSheetCommand(QString::fromUtf8(GtdDobContainersCommand), [] {
        MainServices().EditOutsideTable(
            -1, QStringLiteral("DECL_AVT"), {QStringLiteral("TYP_NGR")},
            QStringLiteral("ДТ - контейнеры (графа 31) [%1]").arg(SheetServicesND()));
    });
    // the scripts' "G33": the short goods reference, its chosen row
    ShortGoodsChooser() = [](IZRNStrings *record) {
        // When nothing is chosen the script's record keeps its values.
        if (!SelectShortGoods())
            return false;
        // Valid to read only after SelectShortGoods returned true, hence the order.
        const TShortGoodsChoice &chosen = ShortGoodsChoice();
        record->SetValue(QStringLiteral("G33"), chosen.Code);
        record->SetValue(QStringLiteral("G312"), chosen.Name);
        record->SetValue(QStringLiteral("TEXT"), chosen.Text);
        return true;
    };
}
