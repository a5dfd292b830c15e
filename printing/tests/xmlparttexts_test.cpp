// SPDX-License-Identifier: GPL-3.0-or-later
// The XML parts' print texts and the calls of the script package: what the
// scripts receive, what the host does with their answers, and the editor
// asked from the main window.
#include "printing/tests/boxtexts_fixture.h"

#include "declaration/pickers/gtdscripts.h"
#include "declaration/model/corrections.h"
#include "declaration/model/pendingservices.h"
#include "declaration/model/typeconditions.h"
#include "framework/core/windowhandles.h"
#include "framework/util/strutils.h"
#include "printing/texts/xmlparttexts.h"
#include "printing/tests/xmlscripts_fixture.h"
#include "tests/support/expectthrow.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QScopeGuard>
#include <QtWidgets/QWidget>

namespace {

// Rows stored under ND, arguments passed to the host functions and the expected call lists all
// take the number from here, so they speak of the same declaration.
QString XmlNd()
{
    return BoxTextsNd();
}

// --- the shipped defaults ----------------------------------------------------------------------

void XmlDefaultsScenario(TBoxTextsDb &)
{
    // No module is faked in this scenario, so the shipped package answers. The constructor drops
    // loaded gtd modules from sys.modules, which keeps a module faked by an earlier scenario from
    // answering here.
    TXmlScripts scripts;
    EXPECT_EQ(GetOutsideXmlPart(XmlNd(), 1, 1, 0), QString());
    EXPECT_EQ(GetXmlPartText(XmlNd(), 0, 2, 0), QString());
    EXPECT_FALSE(GenerateXmlText(XmlNd(), 0, 60, 0));
    EXPECT_FALSE(CheckEEC(XmlNd()));
    ConvertToEEC(XmlNd());
    EXPECT_FALSE(FillGoodsSTZ(XmlNd(), QStringLiteral("/tmp")));
    EXPECT_FALSE(AppendKdtXmlParts(XmlNd(), 1));
    EXPECT_FALSE(RestoreKdtXmlParts(XmlNd(), 1, 0));
    EXPECT_FALSE(KdtXmlPartsToDt(XmlNd(), 1));
    EXPECT_EQ(GetXmlMapVersion(), 523) << "the album the package writes, 5.23";
    EXPECT_FALSE(EditXmlPart(XmlNd(), 1, 1, true, 0, 0));
    EXPECT_EQ(TG48PrintText(XmlNd(), 0, 0).GetSupplementText(0), QString()) << "an empty text has no header";
}
BOX_TEXTS_TEST(XmlPartScripts, TheShippedPackageAnswersThePlainDefault, XmlDefaultsScenario)

// --- what the scripts receive --------------------------------------------------------------------

void XmlArgumentsScenario(TBoxTextsDb &db)
{
    TXmlScripts scripts;
    // The recorder has to be in place before the first XmlAnswer: fake() unloads the gtd modules,
    // and answers stored in an earlier copy of the module would go with it.
    scripts.fake(QStringLiteral("gtd.xmlmap.editgtd"), kXmlRecorder);
    db.declare(40);
    XmlAnswer("outside_xml_part", "lambda nd, g32, kind, npp: 'T%d' % kind");
    // The supplement's goods item arrives as g32 and the constructor's second number as npp; box
    // 48 asks for kind 16. The recorder calls the lambda with (nd, 3, 16, 2), which gives T16, and
    // the host puts the heading line before it.
    EXPECT_EQ(TG48PrintText(XmlNd(), 2, 0).GetSupplementText(3), QStringLiteral("Графа 48:\r\nT16"));
    EXPECT_EQ(TG52PrintTextBack(XmlNd(), 2, 0).GetSupplementText(0), QStringLiteral("Графа 52:\r\nT8"));
    EXPECT_EQ(TG31_12PrintText(XmlNd(), 0, ptfNoHeading).GetSupplementText(4), QStringLiteral("T9"));
    // The empty box text also comes without asking the script: the call list compared below has no
    // entry of kind 11.
    EXPECT_EQ(TG31_11PrintText(XmlNd(), 0, 0).GetBoxText(4), QString())
        << "XML parts print in the supplement only";
    // a text stored by hand under NGR 31 and TYP_NGR 6 wins over the script's
    db.row("OUTSIDE",
           {{QStringLiteral("ND"), XmlNd()},
            {QStringLiteral("NPP"), 0},
            {QStringLiteral("G32"), 5},
            {QStringLiteral("NGR"), 31},
            {QStringLiteral("TYP_NGR"), QStringLiteral("6")},
            {QStringLiteral("TEXT"), QStringLiteral("вручную")}},
           db.m.OUTSIDE);
    // Goods item 5 has the stored row, so the script is not asked for it. Item 6 has none and
    // falls through to the script, hence the single kind 1 call, with item 6, in the list below.
    EXPECT_EQ(TG31_06PrintText(XmlNd(), 0, ptfNoHeading).GetSupplementText(5), QStringLiteral("вручную"));
    EXPECT_EQ(TG31_06PrintText(XmlNd(), 0, ptfNoHeading).GetSupplementText(6), QStringLiteral("T1"));
    // The second argument is a Python expression, so a text needs its own quotes inside the C++
    // string. A value that is not callable is returned by the recorder as it stands, whatever the
    // arguments.
    XmlAnswer("text_xml_part", "'txt'");
    XmlAnswer("generate_xml_text", "True");
    XmlAnswer("fill_goods_stz", "True");
    XmlAnswer("check_eec", "True");
    EXPECT_EQ(GetXmlPartText(XmlNd(), 0, 3, 0), QStringLiteral("txt"));
    EXPECT_TRUE(GenerateXmlText(XmlNd(), 0, 60, 0));
    EXPECT_TRUE(FillGoodsSTZ(XmlNd(), QStringLiteral("/папка")));
    EXPECT_TRUE(CheckEEC(XmlNd()));
    // No answer is set for ESADout_CU2EEC, so the recorder returns None. The conversion has no
    // result to check, and only the recorded call shows that it ran.
    ConvertToEEC(XmlNd());
    // The recorder formats the argument tuple with %r, so the number appears in the list in
    // Python's single quotes.
    const QString nd = QStringLiteral("'") + XmlNd() + u'\'';
    // The whole list is compared, so the order of the calls counts and an extra call fails the
    // test. A call with one argument prints as a one-element tuple, which is where the comma
    // before the closing bracket comes from.
    EXPECT_EQ(TXmlScripts::calls(), (QStringList{QStringLiteral("outside_xml_part(%1, 3, 16, 2)").arg(nd),
                                                 QStringLiteral("outside_xml_part(%1, 0, 8, 2)").arg(nd),
                                                 QStringLiteral("outside_xml_part(%1, 4, 9, 0)").arg(nd),
                                                 QStringLiteral("outside_xml_part(%1, 6, 1, 0)").arg(nd),
                                                 QStringLiteral("text_xml_part(%1, 0, 3, 0)").arg(nd),
                                                 QStringLiteral("generate_xml_text(%1, 0, 60, 0)").arg(nd),
                                                 QStringLiteral("fill_goods_stz(%1, '/папка')").arg(nd),
                                                 QStringLiteral("check_eec(%1,)").arg(nd),
                                                 QStringLiteral("ESADout_CU2EEC(%1,)").arg(nd)}));

    // answers of the wrong type name the function
    XmlAnswer("generate_xml_text", "'yes'");
    // A non-empty text would count as true in Python, but the host wants a real bool here and
    // names the module, the function and both types in the error.
    EXPECT_THROW_TEXT(
        GenerateXmlText(XmlNd(), 0, 60, 0), EGtdAnswerError,
        QStringLiteral("gtd.xmlmap.editgtd.generate_xml_text: ответ вида str, ожидается bool."));
    XmlAnswer("outside_xml_part", "[1]");
    EXPECT_THROW(TG48PrintText(XmlNd(), 0, 0).GetSupplementText(0), EGtdAnswerError);
    // An exception inside the script is a different case from a wrong answer: the division by zero
    // reaches the caller as EPythonError, not EGtdAnswerError.
    XmlAnswer("text_xml_part", "lambda *a: 1 / 0");
    EXPECT_THROW(GetXmlPartText(XmlNd(), 0, 3, 0), EPythonError);

    // the adjustment copies: the object's method with its argument
    scripts.fake(QStringLiteral("gtd.docs.kdt.kdt_xml_parts"),
                 "CALLS = []\n"
                 "class P(object):\n"
                 "    def __init__(self, nd, npp): CALLS.append(('new', nd, npp))\n"
                 "    def append_kdt(self): CALLS.append(('append',)); return True\n"
                 "    def restore_kdt(self, a): CALLS.append(('restore', a)); return True\n"
                 "    def kdt2dt(self): CALLS.append(('kdt2dt',)); return 0\n"
                 "def kdt_xml_parts(nd, npp): return P(nd, npp)\n");
    EXPECT_TRUE(AppendKdtXmlParts(XmlNd(), 3));
    EXPECT_TRUE(RestoreKdtXmlParts(XmlNd(), 3, 7));
    // kdt2dt answers the integer 0, and the host takes it as false without raising an answer
    // error.
    EXPECT_FALSE(KdtXmlPartsToDt(XmlNd(), 3));
    // __import__ with a dotted name returns the top package gtd, so the path to the module is
    // spelled out again after the call. The three 'new' entries show that each host function
    // builds its own object before calling the method.
    EXPECT_EQ(
        EvalScriptTextOrThrow(
            QStringLiteral("str(__import__('gtd.docs.kdt.kdt_xml_parts').docs.kdt.kdt_xml_parts.CALLS)"))
            .toString(),
        QStringLiteral("[('new', '%1', 3), ('append',), ('new', '%1', 3), ('restore', 7), ('new', '%1', 3), "
                       "('kdt2dt',)]")
            .arg(XmlNd()));
    scripts.fake(QStringLiteral("gtd.xmlmap.vers"), "def getversion(): return '70'\n");
    // The version must come as a number; the text '70' is refused, not converted.
    EXPECT_THROW(GetXmlMapVersion(), EGtdAnswerError);
}
BOX_TEXTS_TEST(XmlPartScripts, TheScriptsReceiveThePartsArguments, XmlArgumentsScenario)

// The regeneration asks the scripts for the transit parts only: kind 60 for a
// declaration in the union's format from 1 April 2025, else 50, 51 and 59;
// then kind 8.
void XmlRegenerationScenario(TBoxTextsDb &db)
{
    TClientDataSet types;
    types.CreateField(ftInteger, QStringLiteral("TYPE"));
    types.CreateField(ftInteger, QStringLiteral("IDCOND"));
    types.CreateDataSet();
    types.Append();
    // The single row ties declaration type 40 to condition 7. The scenario starts with a
    // declaration of type 40 and ends with type 41, which has no row.
    types.FieldByName(QStringLiteral("TYPE"))->SetAsInteger(40);
    types.FieldByName(QStringLiteral("IDCOND"))->SetAsInteger(7);
    types.Post();
    LoadTypeConditions(&types);
    // The guard frees the loaded conditions even if the scenario is left by an exception, so the
    // next test does not start with them.
    const auto free = qScopeGuard([] { FreeTypeConditions(); });
    TXmlScripts scripts;
    scripts.fake(QStringLiteral("gtd.xmlmap.editgtd"), kXmlRecorder);
    XmlAnswer("generate_xml_text", "True");
    XmlAnswer("check_eec", "True");
    const QString nd = QStringLiteral("'") + XmlNd() + u'\'';
    // Builds the expected lines in the order the kinds are given: 50 becomes
    // generate_xml_text('<nd>', 0, 50, 0), with goods item and last argument 0.
    const auto generated = [&nd](std::initializer_list<int> kinds) {
        QStringList calls;
        for (int kind : kinds)
            calls << QStringLiteral("generate_xml_text(%1, 0, %2, 0)").arg(nd).arg(kind);
        return calls;
    };

    // The last day before the change of format. The date alone settles the case: check_eec is set
    // to answer True, yet the list shows it was not asked.
    db.declare(40, {{QStringLiteral("G542"), QDate(2025, 3, 31)}});
    RegenerateXmlPartTexts();
    EXPECT_EQ(TXmlScripts::calls(), generated({50, 51, 59, 8}));

    // Emptying the list in place keeps the loaded module and its ANSWERS, so the next comparison
    // sees only the new calls while the answers stay set.
    RunScriptTextOrThrow(QStringLiteral("import gtd.xmlmap.editgtd as e\ndel e.CALLS[:]\n"));
    db.m.PushChangeLock(true);
    db.m.Decl->Edit();
    db.m.Decl->FieldByName(QStringLiteral("G542"))->SetAsVariant(QDate(2025, 4, 1));
    db.m.Decl->Post();
    db.m.PopChangeLock();
    RegenerateXmlPartTexts();
    // From the first day of the new format check_eec is asked first. Its True replaces kinds 50,
    // 51 and 59 by the single kind 60, and kind 8 still follows.
    EXPECT_EQ(TXmlScripts::calls().join(u'\n').toStdString(),
              (QStringList{QStringLiteral("check_eec(%1,)").arg(nd)} + generated({60, 8}))
                  .join(u'\n')
                  .toStdString())
        << db.m.Decl->FieldByName(QStringLiteral("G542"))->AsString().toStdString();
    EXPECT_TRUE(db.m.LocateDecl(XmlNd())) << "the declaration stays current after the refresh";

    RunScriptTextOrThrow(QStringLiteral("import gtd.xmlmap.editgtd as e\ndel e.CALLS[:]\n"));
    db.m.PushChangeLock(true);
    db.m.Decl->Edit();
    db.m.Decl->FieldByName(QStringLiteral("TYP_DCL"))->SetAsInteger(41);
    db.m.Decl->Post();
    db.m.PopChangeLock();
    RegenerateXmlPartTexts();
    // The date is still 1 April 2025, but without a condition for type 41 the work stops before
    // check_eec is asked.
    EXPECT_EQ(TXmlScripts::calls(), QStringList()) << "no transit condition, no parts";
}
BOX_TEXTS_TEST(XmlPartScripts, TheRegenerationAsksForTheTransitParts, XmlRegenerationScenario)

// --- the editor ----------------------------------------------------------------------------------

// A window that counts the refresh requests posted to it.
class TXmlRefreshWindow : public QWidget
{
public:
    int requests = 0;

protected:
    // Counts on delivery, not on posting, so a test has to flush the posted events before it reads
    // requests. The event still goes on to QWidget.
    bool event(QEvent *e) override
    {
        if (e->type() == static_cast<QEvent::Type>(QEvent::User + XmlPartRefreshMessage))
            ++requests;
        return QWidget::event(e);
    }
};

// The function registered for the scripts captures nothing and finds the database through this
// pointer. It is set before a script can call store and reset at the end of the scenario, so store
// may be called only in between.
TBoxTextsDb *s_xmlDb = nullptr;

// An edit runs from EditXmlPart through the recorder to the answer lambda, which calls store to
// change the row as a real editor would. The host then compares the digests from before and after,
// sets or removes the correction mark and posts a refresh request to the current window.
void XmlEditScenario(TBoxTextsDb &db)
{
    TXmlScripts scripts;
    scripts.fake(QStringLiteral("gtd.xmlmap.editgtd"), kXmlRecorder);
    db.declare(40);
    db.adjust(2);
    TcdsTable *parts = dd->xml_parts;
    db.row("xml_parts",
           {{QStringLiteral("ND"), XmlNd()},
            {QStringLiteral("NPP"), 2},
            {QStringLiteral("G32"), 0},
            {QStringLiteral("XML"), QStringLiteral("<old/>")}},
           parts);
    s_xmlDb = &db;
    // the script's edit: the part's XML replaced
    AddModuleFunction(QStringLiteral("xmlparttest"), QStringLiteral("store"), QStringLiteral("siis"),
                      [](const TPyArgs &a) -> QVariant {
                          // The arguments come as nd, npp, g32 and the XML, matching the signature
                          // siis. This is an UPDATE only, so the row must exist before a script
                          // stores into it.
                          s_xmlDb->exec(
                              QStringLiteral("UPDATE \"xml_parts\" SET \"XML\" = :XML WHERE \"ND\" = :ND "
                                             "AND \"NPP\" = :NPP AND \"G32\" = :G32"),
                              {{QStringLiteral("XML"), a.text(3)},
                               {QStringLiteral("ND"), a.text(0)},
                               {QStringLiteral("NPP"), a.integer(1)},
                               {QStringLiteral("G32"), a.integer(2)}},
                              dd->xml_parts);
                          // The empty result is falsy in Python, so "store(...) or True" in the
                          // answers below gives the bool the host expects.
                          return {};
                      });
    TXmlRefreshWindow window;
    THostShortcuts shortcuts;
    shortcuts.currentWindowHandle = [&window](quintptr &handle) {
        handle = HandleOf(&window);
        return true;
    };
    const THostShortcuts before = SetHostShortcuts(shortcuts);
    // Declared after the window, so it runs before the window is destroyed; the shortcut holds a
    // reference to that window and must be gone by then.
    const auto restore = qScopeGuard([&] {
        SetHostShortcuts(before);
        s_xmlDb = nullptr;
    });
    QString oldDigest, newDigest;
    ComputeTextHash(QStringLiteral("<old/>"), oldDigest);
    ComputeTextHash(QStringLiteral("<new/>"), newDigest);
    EXPECT_EQ(GetXmlPartHash(XmlNd(), 2, 0), oldDigest);
    EXPECT_EQ(GetXmlPartHash(XmlNd(), 2, 9), QString()) << "no row, no digest";

    XmlAnswer("edit_xml_part", "False");
    EXPECT_FALSE(EditXmlPart(XmlNd(), 5, 7, true, 0, 0));
    // Kind 6 does not belong to a goods item, so the given 5 reaches the script as 0, while kind 7
    // above keeps it.
    EXPECT_FALSE(EditXmlPart(XmlNd(), 5, 6, true, 0, 0));
    const QString nd = QStringLiteral("'") + XmlNd() + u'\'';
    EXPECT_EQ(TXmlScripts::calls(),
              (QStringList{QStringLiteral("edit_xml_part(%1, 5, 7, True, 0, 0)").arg(nd),
                           QStringLiteral("edit_xml_part(%1, 0, 6, True, 0, 0)").arg(nd)}));

    // box 48 of the adjustment: edited, registered under "G48" with both digests, refresh asked
    XmlAnswer("edit_xml_part", "lambda nd, g32, kind, flag, a, npp: "
                               "__import__('xmlparttest').store(nd, npp, g32, '<new/>') or True");
    db.m.kdt->Edit();
    // Box 48 is kept for the whole declaration: item 4 becomes 0 before the script is called, so
    // store hits the row with G32 0 and NPP 2 added above.
    EXPECT_TRUE(EditXmlPart(XmlNd(), 4, 16, true, 0, 2));
    EXPECT_NE(db.m.kdt->State(), dsEdit) << "the pending edit is posted first";
    // The request is posted, not sent, and no event loop runs here; without this call the counter
    // would still be 0.
    QCoreApplication::sendPostedEvents(&window);
    EXPECT_EQ(window.requests, 1);
    QString first;
    EXPECT_TRUE(GetCorrectionFirstValue(XmlNd(), 2, 0, QStringLiteral("G48"), first));
    // The correction keeps the digest from before the edit, not the XML itself.
    EXPECT_EQ(first, oldDigest);
    // the edit undone: the mark goes
    XmlAnswer("edit_xml_part", "lambda nd, g32, kind, flag, a, npp: "
                               "__import__('xmlparttest').store(nd, npp, g32, '<old/>') or True");
    // The digest is back at the registered first value, so the mark is removed. The edit still
    // counts as done and asks for another refresh.
    EXPECT_TRUE(EditXmlPart(XmlNd(), 4, 16, true, 0, 2));
    EXPECT_FALSE(GetCorrectionFirstValue(XmlNd(), 2, 0, QStringLiteral("G48"), first));

    // box 31.6: the goods item passed by reference comes back beside the answer
    db.row("xml_parts",
           {{QStringLiteral("ND"), XmlNd()},
            {QStringLiteral("NPP"), 2},
            {QStringLiteral("G32"), 3},
            {QStringLiteral("XML"), QStringLiteral("<old/>")}},
           parts);
    XmlAnswer("edit_xml_part", "lambda nd, g32, kind, flag, a, npp: "
                               "(__import__('xmlparttest').store(nd, npp, 3, '<new/>') or True, 3)");
    // A pair is the second accepted form of the answer: the bool, then the goods item. Kind 11
    // keeps item 3, so the mark goes under item 3 and G31_6.
    EXPECT_TRUE(EditXmlPart(XmlNd(), 3, 11, true, 0, 2));
    EXPECT_TRUE(GetCorrectionFirstValue(XmlNd(), 2, 3, QStringLiteral("G31_6"), first));
    EXPECT_EQ(first, oldDigest);

    // a script error or a wrong answer passes on; the tables are posted all the same
    int refreshed = 0;
    db.m.Decl->AfterRefresh = [&](TDataSet *) { ++refreshed; };
    // The handler refers to the local counter, so it has to be cleared before the counter goes out
    // of scope.
    const auto quiet = qScopeGuard([&] { db.m.Decl->AfterRefresh = {}; });
    XmlAnswer("edit_xml_part", "lambda *a: [].pop()");
    db.m.kdt->Edit();
    EXPECT_THROW(EditXmlPart(XmlNd(), 1, 16, true, 0, 2), EPythonError);
    EXPECT_NE(db.m.kdt->State(), dsEdit);
    XmlAnswer("edit_xml_part", "'done'");
    EXPECT_THROW_TEXT(EditXmlPart(XmlNd(), 1, 16, true, 0, 2), EGtdAnswerError,
                      QStringLiteral("gtd.xmlmap.editgtd.edit_xml_part: ответ вида str, ожидается bool."));
    // Three members fit neither accepted form, a bare bool or a bool with the item.
    XmlAnswer("edit_xml_part", "lambda *a: (True, 1, 2)");
    EXPECT_THROW(EditXmlPart(XmlNd(), 1, 16, true, 0, 2), EGtdAnswerError);
    // This module replaces the recorder and has no ANSWERS, so XmlAnswer cannot be used after this
    // point.
    scripts.fake(QStringLiteral("gtd.xmlmap.editgtd"), "def other(): pass\n");
    EXPECT_THROW_TEXT(
        EditXmlPart(XmlNd(), 1, 16, true, 0, 2), EPythonError,
        QStringLiteral("AttributeError: module 'gtd.xmlmap.editgtd' has no attribute 'edit_xml_part'"));

    EXPECT_EQ(refreshed, 0) << "nothing is refreshed after a failed edit";
    QCoreApplication::sendPostedEvents(&window);
    // One request was counted above; the undone edit and the box 31.6 edit add two. The four
    // failed edits add none.
    EXPECT_EQ(window.requests, 3) << "two more edits were done above";
}
BOX_TEXTS_TEST(XmlPartEditor, EditingZeroesTheItemByKindAndRegistersTheAdjustmentsChange, XmlEditScenario)

TEST(XmlPartGoodsItem, PerGoodsItemKindsKeepTheItem)
{
    for (int kind : {1, 7, 9, 11, 17, 19})
        EXPECT_EQ(GetXmlPartGoodsItem(4, kind), 4) << kind;
    for (int kind : {6, 8, 16, 32, 50, 60})
        EXPECT_EQ(GetXmlPartGoodsItem(4, kind), 0) << kind;
    EXPECT_EQ(GetXmlPartFieldName(11), QStringLiteral("G31_6"));
    EXPECT_EQ(GetXmlPartFieldName(16), QStringLiteral("G48"));
    // A kind may keep its goods item and still have no field name, as 17 does; the answer is then
    // an empty string.
    EXPECT_EQ(GetXmlPartFieldName(17), QString());
}

} // namespace
