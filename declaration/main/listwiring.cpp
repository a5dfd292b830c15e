// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/goods/g312services.h"
#include "declaration/main/sheetpickers.h"
#include "declaration/main/sheetservices.h"
#include "declaration/editors/entityeditor.h"
#include "declaration/editors/frase.h"
#include "declaration/pickers/pickerservices.h"
#include "declaration/main/listwiring.h"

#include "declaration/model/listdata.h"
#include "declaration/model/listservices.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "services/config/zrn_configintf.h"
#include "declaration/main/lstgtd.h"
#include "declaration/main/mainservices.h"
#include "declaration/main/newdecl.h"
#include "declaration/main/windowclasses.h"
#include "declaration/model/dm.h"
#include "declaration/windows/ek92.h"
#include "declaration/windows/gtddob.h"
#include "declaration/windows/gtdwindow.h"
#include "declaration/windows/lstgoods.h"

namespace {

// The main window's list services over the list's data module (made on first
// use by GetListData; the queries do not make it).
class TListMainServices : public TMainServices
{
public:
    bool ListExists() override { return ExistingListData() != nullptr; }
    bool ListIsEmpty() override { return IsListMissingOrEmpty(); }
    QString ListCurrentND() override
    {
        TdmList *list = ExistingListData();
        return list ? list->CurrentND() : QString();
    }
    int ListCurrentDeclType() override
    {
        TdmList *list = ExistingListData();
        return list ? list->CurrentDeclType() : 0;
    }
    bool ListLocateDecl(TDataSet *dataset) override
    {
        // Unlike the queries around it this goes through GetListData, so the call makes the data
        // module when there is none yet. A null dataset stands for dm->Decl.
        return GetListData()->LocateDecl(dataset ? dataset : dm->Decl);
    }
    bool ListFindDeclType(const QString &nd, int *declType) override
    {
        TdmList *list = ExistingListData();
        // The answer is false both when there is no module and when the module does not find the
        // number. Without a module declType keeps the value the caller gave it.
        return list && list->FindDeclType(nd, declType);
    }
    bool ListLocateND(const QString &nd) override
    {
        TdmList *list = ExistingListData();
        return list && list->LocateND(nd);
    }
    void ListDeleteCurrentRow() override
    {
        if (TdmList *list = ExistingListData())
            list->DeleteCurrentRow();
    }
    void ListSwitchFilterOff() override
    {
        // Without a module there is no filter to lift, and a later module must not be made just
        // for this.
        if (TdmList *list = ExistingListData())
            list->SetShowAll(true);
    }
    void ListReload() override
    {
        if (TdmList *list = ExistingListData())
            list->ReloadList();
    }
    // The leading :: picks the free function; without it the method would call itself without end.
    void EnsureListOnCurrentDecl() override { ::EnsureListOnCurrentDecl(); }
    bool NewDeclaration(bool clientOptional, int declType, bool fillFromClient) override
    {
        // Qualified for the same reason: the free function shares the method's name.
        return ::NewDeclaration(clientOptional, declType, fillFromClient);
    }
};

} // namespace

void InstallDeclarationList()
{
    // The factories take an int that they do not use and make a new window at each call.
    RegisterWindowClass(QStringLiteral("TfmListGtd"), [](int) { return CreateListGtdWindow(); });
    AddListGtdTextsToMeasureAhead();
    RegisterWindowClass(QStringLiteral("TfmGTD"), [](int) { return CreateGtdWindow(); });
    RegisterWindowClass(QStringLiteral("TfmEk92"), [](int) { return CreateEk92Window(); });
    RegisterWindowClass(QStringLiteral("TfmGtd_Dob"), [](int) { return CreateGtdDobWindow(); });
    RegisterWindowClass(QStringLiteral("TfmListGoods"), [](int) { return CreateListGoodsWindow(); });
    // Ownership of the services object moves to the callee with the unique_ptr.
    SetMainServices(std::make_unique<TListMainServices>());
    InstallDeclarationPickers();
    InstallSheetPickers();
    InstallBoxEditors();
    InstallSheetServices();
    InstallPhraseDictionary();
    InstallGoodsDescriptionEditor();
    // MainServices() is asked at the moment of the call, not here, so the hook follows whatever
    // services are set by then.
    G312Services().EditOutsidePoint = [](int point) { MainServices().EditOutsidePoint(point); };
    // The settings dialog is looked up at each call for the same reason: a host that offers none
    // yields a null pointer, and the user then gets a warning instead of a window.
    DeclListServices().OpenProgramSettings = [] {
        const ComPtr<IZRNSettingsDialog> dialog = HostService<IZRNSettingsDialog>();
        if (dialog)
            dialog->ShowSettings(QString(), 0);
        else
            ShowWarningMsg(
                QStringLiteral("Окно \"Настройки программы\" недоступно: нет настроек программы."));
    };
}
