// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program started on a new workplace ("-exec --nocef") with the
// customs value declaration's windows installed, for the tests that open them
// the way a broker does.
#include "calc/decl/declcalc.h"
#include "declaration/main/doccreation.h"
#include "declaration/main/listwiring.h"
#include "declaration/tests/program_fixture.h"
#include "declaration/main/mainform.h"
#include "declaration/main/mainservices.h"
#include "declaration/main/windowclasses.h"
#include "declaration/model/dm.h"
#include "declaration/model/dm_startup.h"
#include "framework/core/windowkind.h"
#include "framework/menus/tbitem.h"
#include "documents/customs_value/customsvalueinstall.h"
#include "documents/documentsinstall.h"
#include "printing/texts/printsinstall.h"
#include "services/app/cmdline.h"
#include "services/dialogs/scriptdialogs.h"
#include "services/modules/programfolder.h"
#include "services/startup/startup.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/programargs.h"
#include "tests/support/qtapp.h"
#include "tests/support/testworkplace.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QScopeGuard>
#include <QtTest/QTest>
#include <QtWidgets/QDialog>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

class DtsProgramFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetModuleProgramFolder(qEnvironmentVariable("DECLDESK_BIN_DIR") + u'/');
        m_services = SetMainServices(std::make_unique<TMainServices>());
        InstallCustomsValueDocuments(); // the window classes another test may have taken away
    }
    void TearDown() override
    {
        UnregisterWindowClass(QStringLiteral("TfmListGtd"));
        SetMainServices(std::move(m_services));
        SetProgramParams({});
        SetModuleProgramFolder(QString());
    }

    // Runs the program ("-exec --nocef") with what the main sheets need
    // installed; `running` gets the main window once the first list is shown.
    void run(const std::function<void(TfmMain *)> &running)
    {
        RunDeclarationProgram(
            m_dialogs,
            [] {
                InstallDeclarationCalc();
                InstallDeclarationPrints();
                InstallDocuments();
            },
            running);
    }

    // A new import declaration of two goods items, both in a DTS of the form and
    // method whose goods sheets carry the amounts `sheets` (field -> the two values).
    bool newDeclarationWithDts(TfmMain *main, int form, int method,
                               const QList<std::pair<const char *, QList<double>>> &sheets)
    {
        if (!newDeclaration(main))
            return false;
        m_nd = dm->Decl->FieldByName(QStringLiteral("ND"))->AsString();
        if (dm->Doblist->RecordCount() < 2) {
            dm->PushChangeLock(true);
            const auto unlock = qScopeGuard([] { dm->PopChangeLock(); });
            dm->Doblist->Append();
            dm->Doblist->FieldByName(QStringLiteral("ND"))->SetAsString(m_nd);
            dm->Doblist->FieldByName(QStringLiteral("G32"))->SetAsInteger(2);
            dm->Doblist->Post();
        }
        TDTSParams params;
        params.Form = form;
        params.Method = method;
        params.Goods = {1, 2};
        if (!CreateDTS(&params))
            return false;
        dm->PushGoodsPosition();
        for (int g = 1; g <= 2; ++g) {
            dm->Doblist->Locate(QStringLiteral("G32"), g);
            dm->dts_dob->Edit();
            for (const auto &[field, values] : sheets)
                dm->dts_dob->FieldByName(QLatin1String(field))
                    ->SetAsString(QString::number(values.at(g - 1)));
            dm->dts_dob->Post();
        }
        dm->PopGoodsPosition();
        return true;
    }
    QStringList notBuilt() const
    {
        return m_dialogs.texts().filter(QStringLiteral("пока не входит в программу"));
    }
    static QObject *current(TfmMain *main)
    {
        return main->CurrentWindow() ? dynamic_cast<QObject *>(main->CurrentWindow()) : nullptr;
    }
    static void click(TfmMain *main, const char *item)
    {
        TTBCustomItem *entry = main->Item(QLatin1String(item));
        ASSERT_NE(entry, nullptr) << item;
        entry->Click();
        ProcessPendingEvents();
    }
    // Waits for the window a command opens after the current event.
    template <typename T> static T *deferred(TfmMain *main)
    {
        QElapsedTimer clock;
        clock.start();
        while (!dynamic_cast<T *>(current(main)) && clock.elapsed() < 5000)
            QTest::qWait(20);
        return dynamic_cast<T *>(current(main));
    }

    QString m_nd;
    TTestWorkplace m_wp;
    TDialogAnswers m_dialogs;
    std::unique_ptr<TMainServices> m_services;

    // A new import declaration made through the main window; false when none was made.
    static bool newDeclaration(TfmMain *main)
    {
        main->resize(1500, 950);
        WhenModal([](QWidget *w) {
            if (auto *dialog = qobject_cast<QDialog *>(w))
                dialog->reject(); // the client is optional
        });
        main->OpenDocumentWindow(wkNewDeclImport);
        ProcessPendingEvents();
        if (!dm || !dm->Decl->Active() || dm->Decl->IsEmpty())
            return false;
        return true;
    }
};
