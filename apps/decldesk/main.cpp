// SPDX-License-Identifier: GPL-3.0-or-later
// The program: the start-up steps in their fixed order, from the first
// instruction to the message loop and back out.
#include "browser/browserlibrary.h"
#include "calc/contracts/contractcalc.h"
#include "calc/decl/declcalc.h"
#include "declaration/main/listwiring.h"
#include "declaration/main/mainform.h"
#include "declaration/model/dm_startup.h"
#include "documents/documentsinstall.h"
#include "exchange/excel/contractexcelhooks.h"
#include "exchange/excel/paymentsexport.h"
#include "exchange/excel/g312exchange.h"
#include "exchange/excel/goodsexcelhooks.h"
#include "exchange/goods/goodsinstall.h"
#include "exchange/unload/unloadlayouts.h"
#include "exchange/xmlload/xmlload.h"
#include "exchange/scripts/scripthost.h"
#include "printing/texts/printsinstall.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/clock/localzone.h"
#include "platform/error/zrnerror.h"
#include "platform/memory/startheap.h"
#include "services/app/application.h"
#include "services/startup/startup.h"

#include <QtWidgets/QApplication>

#include <cstdio>

// A module file hands the host the address of its document procedure; the
// host keeps it and calls nothing through it.
extern "C" Q_DECL_EXPORT void *Register_showdocproc(void *procedure)
{
    static void *s_procedure = nullptr;
    s_procedure = procedure;
    return s_procedure;
}

int main(int argc, char **argv)
{
    PrepareStartHeap(); // before the first allocation of the start
    PrepareLocalTimeZone();
    InstallProgramMessageHandler();
    TStartupContext context;
    context.argc = &argc;
    context.argv = argv;
    context.createMainWindow = [] { return CreateAppWindow<TfmMain>(); };
    context.leaveAfterEnd = true;
    InstallDeclarationStartup(context);
    InstallDeclarationList();
    InstallDeclarationCalc();
    InstallDeclarationPrints();
    InstallUnloadExport();
    InstallContractCalculation();
    InstallContractExcel();
    InstallGoodsExcel();
    InstallGoodsMaintenance();
    InstallXmlLoad();
    RegisterScriptHostFunctions();
    InstallPaymentsExcelExport();
    InstallGoodsDescriptionExchange();
    InstallDocuments();
    // loaded at its first need: Qt WebEngine is no part of a start that shows no page
    InstallDeferredBrowser(DeferredBrowserLibrary());
    try {
        context.exitCode = RunStartupSteps(context);
        EndProcessAfterSteps(context); // returns when the usual end must run
        return context.exitCode;
    } catch (const EZRNError &e) {
        // an error before the message loop ends the program, as the system's
        // library would; on a platform without a screen nobody could answer
        // the message box
        const QString platform = QGuiApplication::platformName();
        if (QApplication::instance() && platform != QLatin1String("offscreen") &&
            platform != QLatin1String("minimal"))
            ShowErrorMsg(e.message());
        std::fprintf(stderr, "decldesk: %s\n", e.what());
        return 1;
    }
}
