// SPDX-License-Identifier: GPL-3.0-or-later
// The declaration windows' print command: the report type by its identifier
// with the declaration's number, through the report manager.
#include "declaration/windows/windowservices.h"
#include "platform/error/zrnerror.h"
#include "report/tests/testreportmanager.h"
#include "report/manager/zrn_report.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/expectthrow.h"
#include "tests/support/hostservices.h"

#include <gtest/gtest.h>

namespace {

// The same identifier is passed as text to PrintReport below. The two have to agree, or the
// registered type would not be found.
constexpr GUID IID_TestSheetType = MakeGUID("{0B7E54C2-5D1A-4F67-9A3B-2C8D1E6F4A01}");

// A report type that keeps the number it was asked to print and has nothing to print.
class TNumberKeepingDocument : public TZRNDocument
{
public:
    TNumberKeepingDocument() : TZRNDocument(QStringLiteral("Лист")) {}
    int GetPageCount() override { return 0; }
    // Null arguments are accepted, and without an ND item the number kept so far stays as it is.
    HRESULT SetParams(IZRNArgs *args) override
    {
        if (const ComPtr<IZRNArg> arg = args ? args->FindItem(QStringLiteral("ND")) : nullptr)
            nd = arg->GetText();
        return S_OK;
    }
    // Zero makes PrintReport end with the error about missing data, so the test reaches the report
    // type without printing anything.
    int HasData() override { return 0; }
    QString nd;

protected:
    // Answers for the test's own identifier, which is how this report type can be told from
    // others. Every other identifier goes to the base class.
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override
    {
        if (iid == IID_TestSheetType) {
            *object = AsDocument();
            // The caller receives a counted reference, as COM requires of QueryInterface, and will
            // release it.
            AddRef();
            return S_OK;
        }
        return TZRNDocument::QueryInterfaceMore(iid, object);
    }
};

TEST(TDeclWindowServicesPrint, PrintsTheReportTypeWithTheDeclarationsNumber)
{
    TDialogAnswers dialogs;
    // Declared outside the inner block because it is used again after the host services, and the
    // report manager with them, are gone.
    TDeclWindowServices services;
    {
        THostServices host;
        const auto manager = MakeCom<TTestReportManager>();
        manager->Initialize();
        host.add(static_cast<IZRNReportManager *>(manager.get()));
        const auto document = MakeCom<TNumberKeepingDocument>();
        manager->RegisterReportType(document->AsDocument());
        EXPECT_THROW_TEXT(services.PrintReport(QStringLiteral("{0B7E54C2-5D1A-4F67-9A3B-2C8D1E6F4A01}"),
                                               QStringLiteral("10702020/100125/0000036")),
                          EZRNError, QStringLiteral("Документ \"Лист\" не содержит данных для печати."));
        // The number has arrived although printing failed, so the parameters are set before the
        // check for data.
        EXPECT_EQ(document->nd, QStringLiteral("10702020/100125/0000036"));
        // A text that is not an identifier is refused with an error of its own that quotes it.
        EXPECT_THROW_TEXT(services.PrintReport(QStringLiteral("ДТ"), QString()), EZRNError,
                          QStringLiteral("Неверный идентификатор типа отчета: ДТ"));
    }
    // Without a manager nothing is thrown: the message goes to a dialog, where `dialogs` collects
    // it.
    services.PrintReport(QStringLiteral("{0B7E54C2-5D1A-4F67-9A3B-2C8D1E6F4A01}"), QString());
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Интерфейс IZRNReportManager не поддерживается.")})
        << "without the report manager";
}

} // namespace
