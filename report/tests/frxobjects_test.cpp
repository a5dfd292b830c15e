// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/error/zrnerror.h"
#include "report/engine/frxobjects.h"
#include "report/engine/frxtemplate.h"
#include "tests/support/testworkplace.h"
#include "tests/support/expectthrow.h"

#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>

namespace {

// Tests the report object tree, its XML template form and the merge of a program's template into a
// user's blank. The tests build trees by calling Add on a parent and keep the returned pointers to
// look at the same objects after a load or merge. ProgramTemplate supplies the report that is
// saved to a file in one test and merged into a blank in others, so its object names and values
// are repeated in their checks. Str turns Qt text into std::string, so that a failed comparison
// prints readable text.
std::string Str(const QString &s)
{
    return s.toStdString();
}

// The path hangs on the environment variable DECLDESK_SOURCE_DIR. When it is unset, qgetenv gives
// an empty array and the path begins at /resources, so the variable must be set before the tests
// that load this file are run.
QString AllObjectsTemplate()
{
    return QString::fromLocal8Bit(qgetenv("DECLDESK_SOURCE_DIR")) +
           QStringLiteral("/resources/reports/frx_all_objects.xml");
}

// A small program template: one page, a master band with a memo and a bar code.
std::unique_ptr<TfrxReport> ProgramTemplate()
{
    auto r = std::make_unique<TfrxReport>();
    r->SetDoublePass(true);
    // The procedure carries the same name that zrnG07 gets below as its OnBeforePrint handler. The
    // two are linked by text only, so a rename must change both.
    r->SetScriptText(QStringLiteral("procedure zrnG07OnBeforePrint(Sender: TfrxComponent);\nbegin\nend;"));
    auto *page = r->Add<TfrxReportPage>(QStringLiteral("Page1"));
    page->SetOnBeforePrint(QStringLiteral("PageStart"));
    auto *band = page->Add<TfrxMasterData>(QStringLiteral("zrnMaster"));
    band->SetDataSetName(QStringLiteral("Decl"));
    band->SetFilter(QStringLiteral("Decl.\"NPP\" = 0"));
    band->SetStretched(true);
    auto *memo = band->Add<TfrxMemoView>(QStringLiteral("zrnG07"));
    memo->SetBounds(5, 1, 60, 5);
    memo->SetText(QStringLiteral("[Decl.\"G07\"]"));
    memo->SetOnBeforePrint(QStringLiteral("zrnG07OnBeforePrint"));
    // The blank in the merge test has no object of this name, so zrnNew is the one the merge has
    // to create. Its left edge of 70 and its centring are checked there.
    auto *added = band->Add<TfrxMemoView>(QStringLiteral("zrnNew"));
    added->SetBounds(70, 1, 20, 5);
    added->SetText(QStringLiteral("[GET_TITLE]"));
    added->SetHAlign(haCenter);
    band->Add<TfrxBarcode2DView>(QStringLiteral("zrnQR"))->SetExpression(QStringLiteral("Decl.\"G07\""));
    return r;
}

TEST(TfrxComponent, FindObjectIgnoresCaseAndWalksTheWholeTree)
{
    TfrxReport r;
    auto *page = r.Add<TfrxReportPage>(QStringLiteral("Page1"));
    auto *band = page->Add<TfrxMasterData>(QStringLiteral("MasterData1"));
    auto *memo = band->Add<TfrxMemoView>(QStringLiteral("zrnGrafa5"));
    memo->SetText(QStringLiteral("[GET_TITLE]"));
    // The search ignores case: the object was added as zrnGrafa5 and is found two levels down,
    // from the report as well as from the page.
    EXPECT_EQ(r.FindObject(QStringLiteral("ZRNGRAFA5")), memo);
    EXPECT_EQ(page->FindObject(QStringLiteral("zrngrafa5")), memo);
    EXPECT_EQ(memo->FindObject(QStringLiteral("zrnGrafa5")), nullptr); // only objects below
    EXPECT_EQ(r.FindObject(QStringLiteral("none")), nullptr);
    EXPECT_EQ(memo->Parent(), band);
    EXPECT_EQ(memo->Report(), &r);
    EXPECT_EQ(Str(memo->ClassName()), "TfrxMemoView");
    EXPECT_EQ(Str(band->ClassName()), "TfrxMasterData");
    // A parent comes before its children in the list, and the report itself is not in it.
    EXPECT_EQ(r.AllObjects(), (QList<TfrxComponent *>{page, band, memo}));
    // The band has one child, at index 0, so 1 is the first index out of range. It throws and does
    // not give null.
    EXPECT_THROW(band->Child(1), EZRNError);
}

TEST(TfrxTemplate, RoundTripsEveryObjectKindUnchanged)
{
    TfrxReport r;
    // The last argument becomes the report's name, as the next check shows.
    LoadReportFromFile(r, AllObjectsTemplate(), QStringLiteral("Опись"));
    EXPECT_EQ(Str(r.Name()), "Опись");
    EXPECT_TRUE(r.DoublePass());
    // The variable's value keeps its own single quotes. They are part of the stored text.
    EXPECT_EQ(Str(r.Variables().value(QStringLiteral("Title"))), "'Отчет о товарах'");
    EXPECT_TRUE(r.ScriptText().contains(QStringLiteral("WarnOnBeforePrint")));

    QStringList classes;
    // Gathers each class name once, so the loop below can ask for a kind no matter how many
    // objects of it the template holds.
    for (TfrxComponent *c : r.AllObjects())
        if (!classes.contains(c->ClassName()))
            classes << c->ClassName();
    for (const char *cls : {"TfrxReportPage", "TfrxReportTitle", "TfrxPageHeader", "TfrxPageFooter",
                            "TfrxMasterData", "TfrxDetailData", "TfrxGroupHeader", "TfrxGroupFooter",
                            "TfrxReportSummary", "TfrxMemoView", "TfrxSysMemoView", "TfrxBarcode2DView",
                            "TfrxRichView", "TfrxLineView", "TfrxShapeView", "TfrxPictureView"})
        EXPECT_TRUE(classes.contains(QString::fromLatin1(cls))) << cls;

    // The cast gives null both for a missing object and for one of another class. The ASSERT ends
    // the test before the pointer is used.
    auto *qty = dynamic_cast<TfrxMemoView *>(r.FindObject(QStringLiteral("qty")));
    ASSERT_NE(qty, nullptr);
    EXPECT_EQ(qty->HAlign(), haRight);
    EXPECT_EQ(qty->DisplayFormat().kind, fkNumeric);
    // The frame lines are bit flags joined by OR. Comparing for equality also fails if a flag
    // beyond the four sides is set.
    EXPECT_EQ(qty->Frame().lines, ftLeft | ftRight | ftTop | ftBottom);
    auto *goods = dynamic_cast<TfrxDataBand *>(r.FindObject(QStringLiteral("GoodsData")));
    ASSERT_NE(goods, nullptr);
    EXPECT_EQ(Str(goods->Filter()), "Goods.\"ND\" = Decl.\"ND\"");
    EXPECT_FALSE(dynamic_cast<TfrxPictureView *>(r.FindObject(QStringLiteral("Logo")))->Picture().isEmpty());

    // The saved form is loaded into a fresh report and saved again, and the two byte arrays must
    // match. The checks above cover what the first load read, and this one covers that loading and
    // writing agree with each other.
    const QByteArray saved = SaveReportToXml(r);
    EXPECT_TRUE(IsXmlTemplate(saved));
    TfrxReport again;
    LoadReportFromXml(again, saved, QStringLiteral("saved"));
    EXPECT_EQ(SaveReportToXml(again), saved);
}

TEST(TfrxTemplate, RecognisesTheXmlDeclarationOnlyInLowerCase)
{
    const QByteArray decl = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><decldesk-report/>");
    EXPECT_TRUE(IsXmlTemplate(decl));
    // A UTF-8 byte order mark in front of the declaration is accepted.
    EXPECT_TRUE(IsXmlTemplate(QByteArrayLiteral("\xEF\xBB\xBF") + decl));
    EXPECT_FALSE(IsXmlTemplate(QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")));
    EXPECT_FALSE(IsXmlTemplate(QByteArray(64, ' ') + decl)); // beyond the first 64 bytes
    QByteArray bytes = decl;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // Byte 10 lies inside the word "version", so reading on from there would not see the
    // declaration. The check must look from the start of the device and then put the position back
    // to 10.
    buffer.seek(10);
    EXPECT_TRUE(IsXmlTemplate(&buffer));
    EXPECT_EQ(buffer.pos(), 10);
}

struct TBadTemplate
{
    const char *body; // what follows the declaration
    // The line as the message words it. It is compared as part of the message's beginning.
    const char *place;
    // Text to be found anywhere in the message.
    const char *reason;
};

class TfrxTemplateErrors : public ::testing::TestWithParam<TBadTemplate>
{
};

TEST_P(TfrxTemplateErrors, NameTheFileAndThePlace)
{
    const QByteArray xml =
        QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n") + GetParam().body;
    TfrxReport r;
    // Put in before the load, so that the last check can tell whether a failed load has touched
    // the report.
    r.Add<TfrxReportPage>(QStringLiteral("Kept"));
    try {
        LoadReportFromXml(r, xml, QStringLiteral("/blanks/bad.xml"));
        // Reached only if the load did not throw. FAIL also leaves the test at once.
        FAIL() << "loaded";
    } catch (const EZRNError &e) {
        // The prefix stops just before the number of the position, so the cases fix the line but
        // leave the column open.
        const QString prefix = QStringLiteral("Ошибка в шаблоне отчета /blanks/bad.xml (%1, позиция ")
                                   .arg(QString::fromUtf8(GetParam().place));
        EXPECT_TRUE(e.message().startsWith(prefix)) << Str(e.message());
        EXPECT_TRUE(e.message().contains(QString::fromUtf8(GetParam().reason))) << Str(e.message());
    }
    EXPECT_NE(r.FindObject(QStringLiteral("Kept")), nullptr); // a failed load changes nothing
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TfrxTemplateErrors,
    ::testing::Values(
        TBadTemplate{
            "<decldesk-report version=\"1\">\n<TfrxReport>\n<TfrxReportPage Name=\"P\">\n</TfrxReport>",
            "строка 5", ""},
        TBadTemplate{"<decldesk-report version=\"1\">\n<TfrxReport>\n  <TfrxMemo Name=\"M\"/>", "строка 4",
                     "неизвестный элемент TfrxMemo"},
        TBadTemplate{"<decldesk-report version=\"1\"><TfrxReport><TfrxReportPage Colour=\"red\"/>",
                     "строка 2", "неизвестное свойство Colour объекта TfrxReportPage"},
        TBadTemplate{"<decldesk-report version=\"1\"><TfrxReport><TfrxReportPage PaperWidth=\"wide\"/>",
                     "строка 2", "Неверное значение свойства PaperWidth: \"wide\""},
        TBadTemplate{"<decldesk-report version=\"2\"><TfrxReport/></decldesk-report>", "строка 2",
                     "неподдерживаемая версия шаблона \"2\""},
        TBadTemplate{"<report/>", "строка 2", "ожидается элемент decldesk-report"}));

TEST(TfrxTemplate, NamesAMissingOrUnnamedFile)
{
    TTestWorkplace workplace;
    TfrxReport r;
    // With no file name the message can only name the document. For a missing file, below, it
    // names the path.
    EXPECT_THROW_TEXT(LoadReportFromFile(r, QString(), QStringLiteral("Курсы валют")), EZRNError,
                      QString::fromUtf8("Не удалось загрузить отчет \"Курсы валют\". Не задано имя файла."));
    const QString missing = QDir::tempPath() + QStringLiteral("/none.xml");
    EXPECT_THROW_TEXT(LoadReportFromFile(r, missing, QStringLiteral("Курсы валют")), EZRNError,
                      QStringLiteral("Файл %1 не найден.").arg(missing));
    // A saved report loads back under the document's name.
    const QString file = QDir::tempPath() + QStringLiteral("/program.xml");
    // The temporary report lives until the end of this statement, which is long enough for the
    // save.
    SaveReportToFile(*ProgramTemplate(), file);
    LoadReportFromFile(r, file, QStringLiteral("Курсы валют"));
    EXPECT_EQ(Str(r.Name()), "Курсы валют");
    EXPECT_NE(r.FindObject(QStringLiteral("zrnQR")), nullptr);
}

TEST(TfrxMergeProgramTemplate, GivesTheProgramsLogicToTheUserBlank)
{
    // The user's blank: moved objects, an old program band, a band of the user's own.
    TfrxReport blank;
    auto *page = blank.Add<TfrxReportPage>(QStringLiteral("Page1"));
    // This band and the memo and bar code below it carry names from ProgramTemplate, by which the
    // merge pairs them.
    auto *band = page->Add<TfrxMasterData>(QStringLiteral("zrnMaster"));
    auto *memo = band->Add<TfrxMemoView>(QStringLiteral("zrnG07"));
    memo->SetBounds(40, 3, 50, 6); // the user's position stays
    memo->SetText(QStringLiteral("old text"));
    band->Add<TfrxBarcode2DView>(QStringLiteral("zrnQR"));
    page->Add<TfrxPageHeader>(QStringLiteral("zrnOldBand"));
    page->Add<TfrxPageFooter>(QStringLiteral("UserFooter"));

    auto program = ProgramTemplate();
    ASSERT_TRUE(MergeProgramTemplate(blank, program.get()));

    // Neither band has a partner in the program's template. The one with a zrn name is removed,
    // while UserFooter stays.
    EXPECT_EQ(blank.FindObject(QStringLiteral("zrnOldBand")), nullptr);
    EXPECT_NE(blank.FindObject(QStringLiteral("UserFooter")), nullptr);
    // The pointer was taken before the merge, so this also shows that the existing memo is changed
    // in place and not replaced.
    EXPECT_EQ(Str(memo->Text()), "[Decl.\"G07\"]");
    EXPECT_EQ(Str(memo->OnBeforePrint()), "zrnG07OnBeforePrint");
    EXPECT_EQ(memo->Left(), 40);
    EXPECT_EQ(memo->Restrictions(), 24);
    EXPECT_EQ(Str(band->Filter()), "Decl.\"NPP\" = 0");
    EXPECT_EQ(Str(band->DataSetName()), "Decl");
    EXPECT_TRUE(band->Stretched());
    EXPECT_EQ(band->Restrictions(), 12);
    EXPECT_EQ(Str(page->OnBeforePrint()), "PageStart");
    EXPECT_EQ(Str(static_cast<TfrxBarcode2DView *>(blank.FindObject(QStringLiteral("zrnQR")))->Expression()),
              "Decl.\"G07\"");
    auto *added = dynamic_cast<TfrxMemoView *>(blank.FindObject(QStringLiteral("zrnNew")));
    ASSERT_NE(added, nullptr);
    // The new memo lands in the blank's own zrnMaster, the namesake of its parent in the program's
    // template.
    EXPECT_EQ(added->Parent(), band);
    EXPECT_EQ(added->Left(), 70);
    EXPECT_EQ(added->HAlign(), haCenter);
    EXPECT_TRUE(blank.DoublePass());
    EXPECT_EQ(blank.ScriptText(), program->ScriptText());
    // Without a program template there is nothing to merge, and the answer is false, not an
    // exception.
    EXPECT_FALSE(MergeProgramTemplate(blank, nullptr));
}

TEST(TfrxMergeProgramTemplate, RefusesObjectsOfAnotherKind)
{
    struct TCase
    {
        // Fills the page of a fresh blank with one object whose class clashes with its namesake in
        // ProgramTemplate.
        std::function<void(TfrxReportPage *)> build;
        const char *message;
    };
    // The three wordings differ. A memo in place of the band gives the plural with the name, a
    // band of another class gives the singular with the name, and a clash inside a matching band
    // gives no name.
    const QList<TCase> cases{
        {[](TfrxReportPage *p) { p->Add<TfrxMemoView>(QStringLiteral("zrnMaster")); },
         "Ошибка при загрузке отчета (Объекты zrnMaster - несовпадение типов)."},
        {[](TfrxReportPage *p) { p->Add<TfrxPageHeader>(QStringLiteral("zrnMaster")); },
         "Ошибка при загрузке отчета (Объект zrnMaster - несовпадение типов)."},
        {[](TfrxReportPage *p) {
             p->Add<TfrxMasterData>(QStringLiteral("zrnMaster"))->Add<TfrxRichView>(QStringLiteral("zrnG07"));
         },
         "Ошибка при загрузке отчета (несовпадение типов)."},
    };
    for (const TCase &c : cases) {
        TfrxReport blank;
        c.build(blank.Add<TfrxReportPage>(QStringLiteral("Page1")));
        try {
            MergeProgramTemplate(blank, ProgramTemplate().get());
            // Unlike FAIL, this records the failure and goes on, so the remaining cases still run.
            ADD_FAILURE() << "merged: " << c.message;
        } catch (const EZRNError &e) {
            EXPECT_EQ(Str(e.message()), c.message);
        }
    }
}

} // namespace
