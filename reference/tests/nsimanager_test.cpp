// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/client/cdstable.h"
#include "data/intf/zrn_record.h"
#include "framework/grids/zrn_grid.h"
#include "platform/db/field.h"
#include "platform/db/params.h"
#include "reference/classifiers/codename.h"
#include "reference/classifiers/nsimanager.h"
#include "reference/tests/nsi_fixture.h"
#include "services/python/pybridge.h"

#include <QtCore/QScopeGuard>

#include <gtest/gtest.h>

namespace {

// The selection service over the shipped reference database; every window
// it opens goes through `onWindow` instead of a modal loop.
class NsiSelector : public TNsiHost
{
protected:
    void SetUp() override
    {
        // The base setup goes first because it registers and opens the reference database that the
        // service and its windows read.
        TNsiHost::SetUp();
        manager->Initialize();
        ReferenceDialogRunner() = [this](QDialog *dialog) {
            auto *form = qobject_cast<TfmCodeName *>(dialog);
            // A window of another class adds an empty title, so the size of the list still counts
            // the openings.
            windows.append(form ? form->windowTitle() : QString());
            return onWindow ? onWindow(form) : QDialog::Rejected;
        };
    }
    void TearDown() override
    {
        ReferenceDialogRunner() = nullptr;
        // The pickers are process-wide and a test's lambdas may refer to its locals, so they must
        // not stay for the next test.
        NsiScriptPickers() = {};
        TNsiHost::TearDown();
    }
    // Presses OK without moving, so the chosen row is the one at which the window opened, normally
    // that of the start code.
    static int Choose(TfmCodeName *form)
    {
        form->tbiOKClick();
        return form->result();
    }

    // Hides the inherited `manager`, the database manager that TNsiHost::SetUp uses. In this class
    // and its tests the name means the selection service.
    ComPtr<TNSIManager> manager = MakeCom<TNSIManager>();
    std::function<int(TfmCodeName *)> onWindow;
    QStringList windows;
};

} // namespace

// Support is decided per operation: 2016 works with SelectRecord but not with CodeExists, and 2004
// works with Select but not with FindRecord. An unsupported kind must open no window and leave the
// preset outputs alone. Show answers E_INVALIDARG where the other operations answer E_NOTIMPL.
TEST_F(NsiSelector, KindsAnOperationDoesNotKnowShowNothing)
{
    QString code = QStringLiteral("c"), name = QStringLiteral("n");
    ComPtr<IUnknown> record;
    EXPECT_EQ(manager->Select(9999, {}, &code, &name, {}), E_NOTIMPL);
    EXPECT_EQ(manager->Select(5051, {}, &code, &name, {}), E_NOTIMPL) << "favourite codes only by type";
    EXPECT_EQ(manager->SelectRecord(2018, {}, record.put(), {}), E_NOTIMPL);
    EXPECT_EQ(manager->SelectPreference(5000, {}, {}, &code, &name, {}), E_NOTIMPL);
    EXPECT_EQ(manager->Show(2021, {}), E_INVALIDARG);
    EXPECT_EQ(manager->Show(9999, {}), E_INVALIDARG);
    EXPECT_EQ(manager->FindRecord(2004, {}, record.put()), E_NOTIMPL);
    EXPECT_EQ(manager->CodeExists(2016, {}), E_NOTIMPL);
    EXPECT_EQ(manager->Reserved(0, 0, {}, {}, nullptr, nullptr), E_NOTIMPL);
    EXPECT_TRUE(windows.isEmpty());
    EXPECT_EQ(code, QStringLiteral("c"));
    EXPECT_EQ(name, QStringLiteral("n"));
}

TEST_F(NsiSelector, SelectAnswersTheChosenRowOrSFalse)
{
    QString code = QStringLiteral("old"), name = QStringLiteral("old");
    // `onWindow` is still empty here, so the runner rejects the window, and the service reports
    // that as S_FALSE and not as an error.
    EXPECT_EQ(manager->Select(2004, QStringLiteral("30"), &code, &name, {}), S_FALSE);
    EXPECT_EQ(code, QStringLiteral("old")) << "a cancelled window leaves the outputs";
    onWindow = Choose;
    ASSERT_EQ(manager->Select(2004, QStringLiteral("30"), &code, &name, QStringLiteral("Транспорт")), S_OK);
    EXPECT_EQ(code, QStringLiteral("30"));
    EXPECT_FALSE(name.isEmpty());
    EXPECT_EQ(windows.last(), QStringLiteral("Транспорт"));

    ComPtr<IUnknown> record;
    ASSERT_EQ(manager->SelectRecord(2016, QStringLiteral("796"), record.put(), {}), S_OK);
    ComPtr<IZRNDataRecord3> fields;
    // The fields are read through this interface in the next line, so the test has to stop if the
    // record does not offer it.
    ASSERT_TRUE(Supports(record, fields));
    EXPECT_EQ(fields->GetFieldText(QStringLiteral("KOD"), {}), QStringLiteral("796"));

    // 5035 shows the table's title whatever caption is passed
    manager->Select(5035, {}, &code, &name, QStringLiteral("Не этот"));
    EXPECT_EQ(windows.last(), dm.Table(QStringLiteral("Sdelka"))->Fullname);
}

TEST_F(NsiSelector, TypedKindsShowTheRowsOfTheirType)
{
    QString typeParam = QStringLiteral("unset");
    onWindow = [&](TfmCodeName *form) {
        auto *subset = qobject_cast<TcdsTable *>(form->DataSet());
        // The window must work on a table object of its own. A TYPE parameter set on the shared
        // kl45akdt table would change the rows that its other users see.
        EXPECT_NE(subset, dm.Table(QStringLiteral("kl45akdt")));
        if (subset)
            typeParam = subset->Params().ParamByName(QStringLiteral("TYPE"))->AsString();
        return int(QDialog::Rejected);
    };
    QString code, name;
    // without ";" the whole value is the start code and the rows are those of an empty TYPE
    EXPECT_EQ(manager->Select(5000, QStringLiteral("01"), &code, &name, {}), S_FALSE);
    EXPECT_EQ(typeParam, QString());
    // The text before ";" is the type and the rest is the start code, so "07;01" shows the rows of
    // type 07.
    EXPECT_EQ(manager->Select(5050, QStringLiteral("07;01"), &code, &name, {}), S_FALSE);
    EXPECT_EQ(typeParam, QStringLiteral("07"));
    // No type is passed for this kind, yet its rows are those of type 2: the kind itself fixes the
    // type.
    EXPECT_EQ(manager->Select(5011, {}, &code, &name, {}), S_FALSE);
    EXPECT_EQ(typeParam, QStringLiteral("2"));
    EXPECT_EQ(windows.last(), QStringLiteral("Особенности сделки (договора)"));
}

TEST_F(NsiSelector, DeliveryTermsAreFoundByTheirAbbreviation)
{
    ComPtr<IUnknown> record;
    ASSERT_EQ(manager->FindRecord(5021, QStringLiteral("FCA"), record.put()), S_OK);
    ComPtr<IZRNDataRecord3> fields;
    ASSERT_TRUE(Supports(record, fields));
    EXPECT_EQ(fields->GetFieldText(QStringLiteral("KODZ"), {}), QStringLiteral("02"));
    EXPECT_EQ(manager->FindRecord(5021, QStringLiteral("02"), record.put()), S_FALSE) << "not by KODZ";
    // A miss empties the output that the earlier hit had filled, so the caller cannot read the old
    // row by mistake.
    EXPECT_FALSE(record);
    EXPECT_EQ(manager->CodeExists(5021, QStringLiteral("EXW")), S_OK);
    EXPECT_EQ(manager->CodeExists(5021, QStringLiteral("XYZ")), S_FALSE);
    QString material = QStringLiteral("x");
    // On a miss this method clears its output, unlike Select, which leaves the outputs of a
    // cancelled window as they were.
    EXPECT_EQ(manager->GetMaterialName(-1, &material), S_FALSE);
    EXPECT_TRUE(material.isEmpty());
}

TEST_F(NsiSelector, EveryReferenceMenuKindOpensOnTheShippedData)
{
    QStringList columns;
    onWindow = [&](TfmCodeName *form) {
        EXPECT_TRUE(form->IsViewMode());
        // Column names are collected for the Izgot table alone; kind 5019, opened last, supplies
        // the order compared at the end.
        if (form->DataSet() == dm.Table(QStringLiteral("Izgot")))
            for (int i = 0; i < form->ClassGrid->ColumnCount(); ++i)
                columns << form->ClassGrid->Column(i)->FieldName();
        return int(QDialog::Rejected);
    };
    const int kinds[] = {5039, 5003, 2007, 2004, 2013, 2016, 5017, 5002, 2025, 5025, 5038, 5001,
                         5020, 5012, 5011, 5018, 5005, 2002, 5037, 5016, 5021, 5010, 5035, 5015};
    // The runner rejects these windows and Show still answers S_OK, because a window opened for
    // viewing has no choice to report.
    for (int kind : kinds)
        EXPECT_EQ(manager->Show(kind, {}), S_OK) << kind << " " << answers.texts().join(' ').toStdString();
    // One window for each kind in the array; 5019 is opened after this check so that it does not
    // change the count.
    EXPECT_EQ(windows.size(), 24);
    EXPECT_EQ(answers.shown().size(), 0) << answers.texts().join(' ').toStdString();
    EXPECT_EQ(manager->Show(5019, {}), S_OK);
    EXPECT_EQ(columns, (QStringList{QStringLiteral("CODE"), QStringLiteral("NAME"), QStringLiteral("VIN"),
                                    QStringLiteral("COUNTRY")}));
}

TEST_F(NsiSelector, ScriptPickersAnswerThroughTheirHookOrSayTheyAreMissing)
{
    QString code = QStringLiteral("45G1"), name;
    // With no picker installed the service shows a message and answers S_FALSE, as it does for a
    // cancelled choice.
    EXPECT_EQ(manager->Select(5057, QStringLiteral("ignored"), &code, &name, {}), S_FALSE);
    EXPECT_EQ(answers.texts(),
              QStringList{QStringLiteral("Выбор контейнера недоступен: скрипты программы не запущены.")});
    QString started;
    NsiScriptPickers().Container = [&](const QDate &date, QString *chosen) {
        // `chosen` is both input and output, so the start value has to be saved before it is
        // overwritten.
        started = *chosen;
        EXPECT_EQ(date, QDate::currentDate());
        *chosen = QStringLiteral("22G1");
        return true;
    };
    EXPECT_EQ(manager->Select(5057, QStringLiteral("ignored"), &code, &name, {}), S_OK);
    EXPECT_EQ(started, QStringLiteral("45G1")) << "the start is the incoming code output";
    EXPECT_EQ(code, QStringLiteral("22G1"));
    EXPECT_TRUE(name.isEmpty()) << "only the code output is set";
}

// A pick asked before the scripts have started (a start leaves them until the
// list stands) starts them: their start installs the pickers.
TEST_F(NsiSelector, AScriptPickerAskedBeforeTheScriptsStartedStartsThem)
{
    const auto saved = NsiScriptPickers();
    // Runs even if an assertion leaves the test early. The start function refers to the local
    // counter and must not remain installed after this test.
    const auto restore = qScopeGuard([&saved] {
        NsiScriptPickers() = saved;
        SetPythonStartOnDemand({});
    });
    NsiScriptPickers() = {};
    int starts = 0;
    SetPythonStartOnDemand([&] {
        ++starts;
        NsiScriptPickers().DocumentKind = [](const QString &, const QString &, QString *code, QString *name) {
            *code = QStringLiteral("09023");
            *name = QStringLiteral("КОНТРАКТ");
            return true;
        };
    });
    QString code, name;
    EXPECT_EQ(manager->Select(2009, {}, &code, &name, {}), S_OK);
    // The service must look for the picker again after the start, and one start has to be enough.
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(code, QStringLiteral("09023"));
    EXPECT_EQ(name, QStringLiteral("КОНТРАКТ"));
    EXPECT_TRUE(answers.texts().isEmpty()) << answers.texts().join(u'|').toStdString();
}
