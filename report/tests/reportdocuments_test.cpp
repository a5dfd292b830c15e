// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "report/tests/testreportmanager.h"
#include "report/manager/zrn_report.h"
#include "report/engine/frxobjects.h"
#include "tests/support/expectthrow.h"
#include "tests/support/hostservices.h"

#include <gtest/gtest.h>

namespace {

// A document whose page count and data are set by the test.
class TFixedDocument : public TZRNDocument
{
public:
    // SetParams succeeds unless a test passes another result, such as E_FAIL for a member that
    // must fail.
    TFixedDocument(const QString &name, int pages, int hasData, HRESULT params = S_OK)
        : TZRNDocument(name), m_pages(pages), m_hasData(hasData), m_params(params)
    {}
    int GetPageCount() override { return m_pages; }
    int HasData() override { return m_hasData; }
    // Counts the call, notes the arguments and gives back the result chosen in the constructor, so
    // a test can see whether a package reached this member.
    HRESULT SetParams(IZRNArgs *args) override
    {
        ++paramsCalls;
        lastArgs = args;
        return m_params;
    }
    int paramsCalls = 0;
    // A plain pointer that takes no reference, good for comparing only.
    IZRNArgs *lastArgs = nullptr;

private:
    int m_pages, m_hasData;
    HRESULT m_params;
};

class ReportDocuments : public ::testing::Test
{
protected:
    // The manager must be registered before a test makes a document, because documents ask it for
    // their numbers when they are made. The cast picks the interface under which it is registered.
    void SetUp() override
    {
        m_manager = MakeCom<TTestReportManager>();
        m_manager->Initialize();
        m_host.add(static_cast<IZRNReportManager *>(m_manager.get()));
    }
    ComPtr<TTestReportManager> m_manager;
    // Declared after m_manager, so the services go first and the manager is still held while they
    // are taken down.
    THostServices m_host;
};

TEST_F(ReportDocuments, TakeTheirNumbersFromTheManager)
{
    const auto first = MakeCom<TZRNReport>(QStringLiteral("Курсы валют"), QStringLiteral("ПРОЧ_КУРСЫ_ВАЛЮТ"),
                                           QStringLiteral("FileName2"));
    const auto second = MakeCom<TZRNPackage>(QStringLiteral("Пакет"));
    // Each test has a new manager, so the numbers start at 1. Reports and packages draw on the
    // same sequence.
    EXPECT_EQ(first->GetID(), 1);
    EXPECT_EQ(second->GetID(), 2);
    EXPECT_EQ(first->GetName(), QStringLiteral("Курсы валют"));
    EXPECT_EQ(first->GetCaption(), QStringLiteral("Курсы валют"));
    EXPECT_EQ(first->GetBlankType(), QStringLiteral("ПРОЧ_КУРСЫ_ВАЛЮТ"));
    EXPECT_EQ(first->GetBlankField(), QStringLiteral("FileName2"));
    EXPECT_EQ(first->GetTemplateFile(), QString());
    // A plain report does not take parameters itself and says so with E_NOTIMPL.
    EXPECT_EQ(first->SetParams(nullptr), E_NOTIMPL);
    // The report claims to have data although no data set was added to it.
    EXPECT_EQ(first->HasData(), 1);
}

// Uses TEST and not the fixture, so that no manager is registered when the report is made.
TEST(ReportDocumentsWithoutManager, CannotBeMade)
{
    THostServices noManager;
    EXPECT_THROW_TEXT(MakeCom<TZRNReport>(QStringLiteral("x"), QString(), QString()), EZRNError,
                      QStringLiteral("Интерфейс IZRNReportManager не поддерживается."));
}

TEST_F(ReportDocuments, NewReportHasOnePageNoMarkAndItsTemplateOnlyWhenGiven)
{
    const auto bare = MakeCom<TZRNReport>(QStringLiteral("a"), QString(), QString());
    EXPECT_EQ(bare->GetPageCount(), 1);
    EXPECT_EQ(bare->IsMarked(), 0);
    bare->Mark();
    EXPECT_EQ(bare->IsMarked(), 1);
    ComPtr<IFRXReport> view;
    // Made without a template, the report refuses the interface outright and does not hand out an
    // empty view.
    EXPECT_EQ(bare->QueryInterface(IID_IFRXReport, view.putVoid()), E_NOINTERFACE);
    EXPECT_EQ(bare->SetPageCount(4), S_OK);
    EXPECT_EQ(bare->GetPageCount(), 4);

    // Declared before the report that gets its address, so it outlives that report.
    TfrxReport design;
    design.SetName(QStringLiteral("frxRates"));
    const auto withTemplate = MakeCom<TZRNReport>(QStringLiteral("b"), QString(), QString(), &design);
    ASSERT_EQ(withTemplate->QueryInterface(IID_IFRXReport, view.putVoid()), S_OK);
    EXPECT_EQ(view->GetName(), QStringLiteral("frxRates"));
    // the report answers its own data-set list and its documents' interfaces
    EXPECT_TRUE(withTemplate.As<IZRNDataSetList>());
    EXPECT_TRUE(withTemplate.As<IZRNDocument>());
    EXPECT_TRUE(withTemplate.As<IZRNDocumentPrepare>());
    EXPECT_TRUE(withTemplate.As<IZRNReportFunctions>());
    EXPECT_FALSE(withTemplate.As<IZRNPagedDocument>());
}

TEST_F(ReportDocuments, DataSetsOfOneNameKeepOneEntryTheLaterTableAtTheEarlierIndex)
{
    TDataSet a, b, c;
    const auto report = MakeCom<TZRNReport>(QStringLiteral("r"), QString(), QString());
    report->AddDataSet(&a, QStringLiteral("Decl"));
    report->AddDataSet(&b, QStringLiteral("Goods"));
    // The call gives back the table it was passed, even when the name is already in the list.
    EXPECT_EQ(report->AddDataSet(&c, QStringLiteral("Decl")), &c);
    const ComPtr<IZRNDataSetList> list = report.As<IZRNDataSetList>();
    ASSERT_EQ(list->GetCount(), 2);
    // After Decl, Goods and Decl again the list has two entries, and index 0 now stands for the
    // third table. The cast reaches Table, and relies on the entries being TZRNDataSet objects.
    EXPECT_EQ(static_cast<TZRNDataSet *>(list->GetItem(0).get())->Table(), &c);
    EXPECT_EQ(list->GetItem(1)->GetName(), QStringLiteral("Goods"));
    // names are compared exactly
    report->AddDataSet(&a, QStringLiteral("DECL"));
    EXPECT_EQ(list->GetCount(), 3);
    EXPECT_THROW_TEXT(list->GetItem(3), EZRNError, QStringLiteral("List index out of bounds (3)"));
}

TEST_F(ReportDocuments, FunctionsAreAViewOfTheReportsList)
{
    const auto report = MakeCom<TZRNReport>(QStringLiteral("r"), QString(), QString());
    // Taken before the function is added. The count of 1 below shows that the view reads the
    // report's list as it stands and holds no copy.
    const ComPtr<IZRNStrings> functions = report->GetFunctions();
    report->Functions << QStringLiteral("function GET_TITLE: String");
    ASSERT_EQ(functions->GetCount(), 1);
    EXPECT_EQ(functions->GetString(0), QStringLiteral("function GET_TITLE: String"));
    // Listing a declaration does not make it callable here: the result is an invalid value, not an
    // error.
    EXPECT_FALSE(report->CallFunction(QStringLiteral("GET_TITLE"), QVariantList()).isValid());
}

TEST_F(ReportDocuments, PackagesSumPagesAskEveryMemberAndAnswerDataOfAny)
{
    const auto empty = MakeCom<TZRNPackage>(QStringLiteral("empty"));
    EXPECT_EQ(empty->GetPageCount(), 0);
    EXPECT_EQ(empty->HasData(), 0);

    const auto package = MakeCom<TZRNPackage>(QStringLiteral("p"));
    const auto first = MakeCom<TFixedDocument>(QStringLiteral("1"), 2, 0);
    // With 2 pages in the first member and 3 in this one, the package must report 5. Its failing
    // SetParams is there for the check further down.
    const auto second = MakeCom<TFixedDocument>(QStringLiteral("2"), 3, 0, E_FAIL);
    package->Add(first->AsDocument());
    package->Add(second->AsDocument());
    EXPECT_EQ(package->GetPageCount(), 5);
    EXPECT_EQ(package->HasData(), 0) << "no member has data";

    // The package answers 1, not the E_FAIL that the member returned, so a caller can't learn the
    // member's own code from it.
    EXPECT_EQ(package->SetParams(nullptr), 1) << "the second member failed";
    EXPECT_EQ(first->paramsCalls, 1);
    EXPECT_EQ(second->paramsCalls, 1);

    package->Add(MakeCom<TFixedDocument>(QStringLiteral("3"), 1, 1)->AsDocument());
    // One member with data is enough, although the two before it have none.
    EXPECT_EQ(package->HasData(), 1);
    EXPECT_EQ(package->GetCount(), 3);
    EXPECT_EQ(package->Clear(), S_OK);
    EXPECT_EQ(package->GetCount(), 0);
    // With no members left there is nothing that could fail, so the answer is 0.
    EXPECT_EQ(package->SetParams(nullptr), 0);
}

TEST_F(ReportDocuments, FindDocumentSearchesTheTreeAndSkipsMembersOfOtherKinds)
{
    const auto outer = MakeCom<TZRNPackage>(QStringLiteral("outer"));
    const auto middle = MakeCom<TZRNPackage>(QStringLiteral("middle"));
    const auto inner = MakeCom<TZRNPackage>(QStringLiteral("inner"));
    const auto report = MakeCom<TZRNReport>(QStringLiteral("deep"), QString(), QString());
    // Placed first in outer, so the search has to step over it to reach middle.
    const auto other = MakeCom<TZRNDataSetList>(); // neither document nor package
    outer->Add(other.get());
    outer->Add(middle->AsDocument());
    middle->Add(inner->AsDocument());
    // Adds from the report's side. The result is a chain in which outer holds middle, middle holds
    // inner and inner holds the report.
    report->AddToPackage(inner.get());

    // The report sits three levels down. The check compares interface pointers, so the search must
    // give back the very same object.
    EXPECT_EQ(outer->FindDocument(report->GetID()).get(), report->AsDocument());
    // Packages can be found by their own number too, not only the reports inside them.
    EXPECT_EQ(outer->FindDocument(inner->GetID()).get(), inner->AsDocument());
    EXPECT_FALSE(outer->FindDocument(999));
    EXPECT_FALSE(outer->GetDocument(0)) << "a member of another kind is no document";
    EXPECT_THROW_TEXT(outer->GetDocument(2), EZRNError, QStringLiteral("List index out of bounds (2)"));
}

class ReportDataSet : public ReportDocuments
{
protected:
    void SetUp() override
    {
        // The base fixture comes first, so the manager is in place before the table is filled.
        ReportDocuments::SetUp();
        // This name is what the wrapper answers when it is made with an empty name.
        m_table.setObjectName(QStringLiteral("tblRates"));
        m_table.FieldDefs().Add(QStringLiteral("CODE"), ftString, 3);
        m_table.FieldDefs().Add(QStringLiteral("RATE"), ftFloat);
        // Creates the table from the field definitions, so both must be added before this call.
        m_table.CreateDataSet();
        // Two records: code 840 with rate 92.5, and code 978 with an invalid QVariant, which
        // leaves its rate null.
        for (auto [code, rate] : {std::pair{"840", QVariant(92.5)}, {"978", QVariant()}}) {
            m_table.Append();
            m_table.FieldByName(QStringLiteral("CODE"))->SetAsString(QString::fromLatin1(code));
            m_table.FieldByName(QStringLiteral("RATE"))->SetAsVariant(rate);
            m_table.Post();
        }
        // Appending leaves the table on the last record. The tests expect to begin at 840.
        m_table.First();
    }
    TDataSet m_table;
};

TEST_F(ReportDataSet, ReadsValuesByIndexAndNameWithNullsAndUnknownsEmpty)
{
    const auto ds = MakeCom<TZRNDataSet>(&m_table, QString());
    EXPECT_EQ(ds->GetName(), QStringLiteral("tblRates")) << "an empty name takes the table's";
    EXPECT_EQ(ds->GetRecordCount(), 2);
    EXPECT_EQ(ds->GetFieldCount(), 2);
    EXPECT_EQ(ds->GetValue(1).toDouble(), 92.5);
    // The field was defined as CODE, so the lookup by name ignores case.
    EXPECT_EQ(ds->GetValueByName(QStringLiteral("code")).toString(), QStringLiteral("840"));
    // The fields have indexes 0 and 1. An index past either end gives an invalid value, where the
    // document and data set lists throw.
    EXPECT_FALSE(ds->GetValue(2).isValid());
    EXPECT_FALSE(ds->GetValue(-1).isValid());
    EXPECT_FALSE(ds->GetValueByName(QStringLiteral("NOSUCH")).isValid());
    // Moves to record 978, whose rate is null. The display text checked below comes from this
    // record too.
    ds->Next();
    EXPECT_FALSE(ds->GetValueByName(QStringLiteral("RATE")).isValid()) << "null is empty, not an empty text";

    // a field with a display-text handler gives its text
    m_table.FieldByName(QStringLiteral("CODE"))->OnGetText = [](TField *f, QString &text, bool) {
        text = QStringLiteral("код ") + f->AsString();
    };
    // The handler puts its prefix before the stored 978. The value read is thus the display text,
    // not the raw field.
    EXPECT_EQ(ds->GetValue(0), QVariant(QStringLiteral("код 978")));

    const ComPtr<IZRNReportField> field = ds->GetField(1);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->GetName(), QStringLiteral("RATE"));
    EXPECT_EQ(field->GetDataType(), int(ftFloat));
    // A field index past the end gives an empty pointer.
    EXPECT_FALSE(ds->GetField(2));
    // A wrapper around no field still answers, with a blank name and zeros.
    const auto none = MakeCom<zrnreport::TZRNField>(nullptr);
    EXPECT_EQ(none->GetName(), QString());
    EXPECT_EQ(none->GetDataType(), 0);
    EXPECT_EQ(none->GetSize(), 0);
}

TEST_F(ReportDataSet, NavigatesOnlyWhenOpenAndKeepsTheTableOpen)
{
    const auto ds = MakeCom<TZRNDataSet>(&m_table, QStringLiteral("Rates"));
    ds->Last();
    // Last goes to the second record, 978, and Prior goes back to 840.
    EXPECT_EQ(ds->GetValue(0).toString(), QStringLiteral("978"));
    ds->Prior();
    EXPECT_EQ(ds->GetValue(0).toString(), QStringLiteral("840"));
    ds->Close(); // the program's tables stay open
    ds->Open();  // and an open one is left as it is
    EXPECT_TRUE(ds->GetActive());
    EXPECT_EQ(ds->GetValue(0).toString(), QStringLiteral("840"));
    // Closes the table itself and not the wrapper, whose own Close left it open above.
    m_table.Close();
    for (auto step : {&IZRNDataSet::First, &IZRNDataSet::Next, &IZRNDataSet::Last, &IZRNDataSet::Prior})
        (ds.get()->*step)(); // nothing happens on a closed table
    // The wrapper reports the table's state, and none of the four moves has opened it again.
    EXPECT_FALSE(ds->GetActive());
}

TEST_F(ReportDataSet, TableWithoutFieldsHasNoFieldAndNoValue)
{
    // It has no field definitions and is not opened, so even index 0 is out of range. Both calls
    // must answer empty.
    TDataSet empty;
    const auto ds = MakeCom<TZRNDataSet>(&empty, QStringLiteral("Empty"));
    EXPECT_FALSE(ds->GetField(0));
    EXPECT_FALSE(ds->GetValue(0).isValid());
}

} // namespace
