// SPDX-License-Identifier: GPL-3.0-or-later
// The creation of the secondary documents and the deletion of the customs
// value declaration on a declaration stored in the workplace's databases:
// SQLite, and the PostgreSQL server of the test run.
#include "declaration/main/doccreation.h"
#include "declaration/model/declhelpers.h"
#include "declaration/model/dtssheethelpers.h"
#include "declaration/tests/dm_fixture.h"
#include "declaration/tests/refdata_fixture.h"

#include "framework/dialogs/zrn_dialogs.h"
#include "platform/error/zrnerror.h"
#include "services/dialogs/scriptdialogs.h"
#include "services/python/pybridge.h"
#include "services/python/pyevents.h"
#include "tests/support/expectthrow.h"
#include "tests/support/pgserver.h"

namespace {

// The scenario's rows are stored under this ND, and rows() and values() read them back by it. It
// also appears letter for letter in the recorded script calls that the tests compare.
const QString s_nd = QStringLiteral("10702020/100125/0000077");

// The scripts the creation calls: the DTS dialog answering what the test put
// into gtd.fake.dts, the events recorded, the adjustment's XML parts recorded.
const char s_fakeDialog[] = R"(
import gtd.fake
def select(text, flag1, flag2, flag3):
    gtd.fake.calls.append(('dts_params', text))
    return gtd.fake.dts
)";
// The event's name is recorded and its value dropped, so a test can count how often an event fired
// but not check what came with it.
const char s_fakeEvents[] = R"(
import gtd.fake
def fire_event(name, value=None):
    gtd.fake.events.append(name)
    return True
)";
// The object keeps the ND and adjustment number it was built with and records them when append_kdt
// runs, so adjustment 1 leaves the tuple ('append_kdt', ND, 1) in gtd.fake.calls.
const char s_fakeXmlParts[] = R"(
import gtd.fake
class kdt_xml_parts(object):
    def __init__(self, nd, npp):
        self.key = (nd, npp)
    def append_kdt(self):
        gtd.fake.calls.append(('append_kdt',) + self.key)
        return 0
)";

// A declaration of three goods items in the workplace, the scripts above in
// its program folder and the data server's events routed to them.
class TCreationScenario
{
public:
    // The order matters: the engine starts on the program folder, the scripts are written, the
    // module cache is emptied, and the events are routed last, when gtd.events can already be
    // imported. The engine start is an EXPECT, so a failure is reported with its text and the
    // constructor still goes on.
    explicit TCreationScenario(TDmWorkplace &w) : m_w(w), m(*w.dm)
    {
        const QString prog = w.wp.path(QStringLiteral("prog"));
        EXPECT_TRUE(StartPythonEngine(prog)) << PythonStartError().toStdString();
        w.wp.writeFile(QStringLiteral("prog/plib/gtd/__init__.py"), "");
        // The state the fake scripts share. dts starts as None, which counts as a cancelled
        // dialog, so a test that wants a DTS through the dialog has to call dialogAnswers() first.
        w.wp.writeFile(QStringLiteral("prog/plib/gtd/fake.py"), "calls = []\nevents = []\ndts = None\n");
        w.wp.writeFile(QStringLiteral("prog/plib/gtd/events.py"), s_fakeEvents);
        w.wp.writeFile(QStringLiteral("prog/plib/gtd/dialogs/__init__.py"), "");
        w.wp.writeFile(QStringLiteral("prog/plib/gtd/dialogs/dts_params.py"), s_fakeDialog);
        w.wp.writeFile(QStringLiteral("prog/plib/gtd/docs/__init__.py"), "");
        w.wp.writeFile(QStringLiteral("prog/plib/gtd/docs/kdt/__init__.py"), "");
        w.wp.writeFile(QStringLiteral("prog/plib/gtd/docs/kdt/kdt_xml_parts.py"), s_fakeXmlParts);
        // Python keeps imported modules in sys.modules while the interpreter lives. Dropping gtd
        // and what lies below it, such as gtd.docs.kdt, makes the next import read this
        // workplace's files and start with empty lists; otherwise a later scenario in the same
        // process would see the calls of an earlier one. The names are collected in a list first,
        // because a dict must not shrink while it is iterated.
        RunScriptTextOrThrow(
            QStringLiteral("import sys\nsys.path.insert(0, '%1')\nfor k in [k for k in sys.modules "
                           "if k.split('.')[0] == 'gtd']:\n    del sys.modules[k]\n")
                .arg(w.wp.path(QStringLiteral("prog/plib"))));
        StartScriptEventRouting(static_cast<IZRNServer *>(w.server.get()));
    }
    // The copy services outlive the scenario, so they are emptied here. A CopyDeclToKdt left over
    // from one test would break the test that expects it to be absent.
    ~TCreationScenario() { KdtCopyServices() = {}; }

    // Stores the declaration, its register row and the goods items, then makes the declaration
    // current. A failed ASSERT in here leaves this method and not the calling test, which goes on
    // regardless.
    void fill(const QString &block = QString(), int goodsCount = 3)
    {
        m.Decl->Open();
        for (TcdsTable *t : {m.dts, m.dts_dob, m.DtsDInfo, m.kdt, m.kdt_dob, m.kdt_reg})
            if (!t->Active())
                t->Open();
        // Under the change lock the rows are stored as given, without the model's rules changing
        // them. Each push needs its pop, or the rules would still be off during the creation under
        // test.
        m.PushChangeLock(true);
        TDmWorkplace::append(m.Decl, {{QStringLiteral("ND"), s_nd},
                                      {QStringLiteral("G05"), goodsCount},
                                      {QStringLiteral("G221"), QStringLiteral("RUB")},
                                      {QStringLiteral("G542"), QDate(2025, 1, 10)}});
        TDmWorkplace::append(m.decl_reg, {{QStringLiteral("ND"), s_nd}});
        // The values differ by goods item: item 2 gets G42 "20" and G35 "2", so a value taken from
        // the wrong row shows up in a comparison.
        for (int g32 = 1; g32 <= goodsCount; ++g32)
            TDmWorkplace::append(m.Doblist, {{QStringLiteral("ND"), s_nd},
                                             {QStringLiteral("G32"), g32},
                                             {QStringLiteral("G42"), QString::number(10 * g32)},
                                             {QStringLiteral("G35"), QString::number(g32)},
                                             {QStringLiteral("G38"), QStringLiteral("4")}});
        m.PopChangeLock();
        ASSERT_TRUE(m.LocateDecl(s_nd));
        if (!block.isEmpty()) { // another workplace holds the declaration
            m.PushChangeLock(true);
            // The block is written last, when the goods items are already stored. The refusal
            // tests pass "07".
            m.Decl->Edit();
            m.Decl->FieldByName(QStringLiteral("BLOCK"))->SetAsString(block);
            m.Decl->Post();
            m.PopChangeLock();
        }
    }
    // The script's answer to the DTS dialog (a Python expression).
    static void dialogAnswers(const QString &expression)
    {
        // The expression is pasted in as Python source, so "{'form': 1, 'method': 1}" becomes a
        // dict and "None" the None object; a text answer would have to bring its own quotes.
        RunScriptTextOrThrow(QStringLiteral("import gtd.fake\ngtd.fake.dts = ") + expression);
    }
    static QString fake(const char *list)
    {
        // __import__('gtd.fake') returns the top package gtd, hence the further .fake. repr turns
        // the list into text, so an empty list reads "[]".
        return EvalScriptTextOrThrow(
                   QStringLiteral("repr(__import__('gtd.fake').fake.%1)").arg(QLatin1String(list)))
            .toString();
    }
    // Joins one column of the declaration's stored rows with commas, in the given order. Three
    // blank values give ",,", but a single blank value and no row at all both give an empty text;
    // rows() tells those two apart. The default order needs a G32 column, so other tables pass
    // their own.
    QString values(TcdsTable *t, const char *field, const char *order = "G32") const
    {
        // A query of its own leaves the current row of t where it was, so a check between two
        // steps does not disturb the next one.
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(t);
        // The column and table names are double-quoted identifiers, so quote conversion is
        // switched off before the text is set.
        q->ConvertQuotes = false;
        q->SetSQLText(QStringLiteral("SELECT \"%1\" FROM \"%2\" WHERE \"ND\" = :ND ORDER BY \"%3\"")
                          .arg(QLatin1String(field), t->TableName, QLatin1String(order)));
        q->ParamByName(QStringLiteral("ND"))->SetValue(s_nd);
        q->Open();
        QStringList list;
        for (q->First(); !q->Eof(); q->Next())
            list << q->Fields(0)->AsString();
        return list.join(u',');
    }
    int rows(TcdsTable *t) const { return m_w.count(t, s_nd); }
    // A DTS of the form and method flags, made without the dialog.
    static TDTSParams dts(int form, int method, const QList<int> &goods = {})
    {
        // Method is a bit and not the method's number: 1 is method 1, 32 is method 6, and 64 is
        // the bit of the methods written with an asterisk.
        TDTSParams params;
        params.Form = form;
        params.Method = method;
        params.Goods = goods;
        return params;
    }
    // The goods items marked IsDts, read again from the database.
    int marked() const
    {
        // Reload first, so that the marks counted are the stored ones. The loop leaves Doblist at
        // its end, so a test that edits a goods item afterwards has to Locate it again.
        m.Doblist->Reload();
        int n = 0;
        for (m.Doblist->First(); !m.Doblist->Eof(); m.Doblist->Next())
            n += m.Doblist->FieldByName(QStringLiteral("IsDts"))->AsBoolean() ? 1 : 0;
        return n;
    }

    // Held by reference: the tests declare the workplace before the scenario, so it is destroyed
    // after it.
    TDmWorkplace &m_w;
    Tdm &m;
    // As a member it exists before the constructor's body runs. answer() sets the reply to a
    // coming question, and texts() lists the messages shown, in order.
    TDialogAnswers answers;
    TTestRefData ref;
};

// ---- the customs value declaration ----

struct TDtsCase
{
    // Becomes the last part of the test's name, so it has to be unique in the suite and made of
    // letters, digits and underscores.
    const char *name;
    const char *params; // the dialog's answer
    const char *g451;   // the goods items' G451 afterwards
    const char *g452;
};

class CreateDtsDb : public ::testing::TestWithParam<TDtsCase>
{
};

// Takes the dialog's way: CreateDTS() without parameters calls the fake script, which answers with
// the case's dict. The sheets, marks and boxes are then read back from the database.
TEST_P(CreateDtsDb, MakesTheSheetsMarksAndOneEvent)
{
    TDmWorkplace w;
    TCreationScenario s(w);
    s.fill();
    TCreationScenario::dialogAnswers(QString::fromUtf8(GetParam().params));
    ASSERT_TRUE(CreateDTS());
    EXPECT_EQ(s.rows(s.m.dts), 1);
    EXPECT_EQ(s.values(s.m.dts_dob, "D32", "D32"), u"1,2,3") << "one goods sheet per goods item";
    EXPECT_EQ(s.marked(), 3) << "every goods item is in the DTS";
    EXPECT_EQ(s.values(s.m.Doblist, "G451"), QString::fromUtf8(GetParam().g451));
    EXPECT_EQ(s.values(s.m.Doblist, "G452"), QString::fromUtf8(GetParam().g452));
    // The name is counted in the list's text, so one occurrence means that the event fired once
    // for the whole DTS and not once per goods item.
    EXPECT_EQ(TCreationScenario::fake("events").count(QStringLiteral("DTSCREATED")), 1);
    EXPECT_EQ(TCreationScenario::fake("calls"), QStringLiteral("[('dts_params', '%1')]").arg(s_nd));
}

// In "form4method6" the bit 32 is method 6, so each goods item gets G451 "6" and G452 "2". In
// "mixed" the list names goods item 2, which gets G452 "1" while items 1 and 3 get "3". Form 1
// with method 1 leaves G452 blank.
INSTANTIATE_TEST_SUITE_P(
    FormsAndMethods, CreateDtsDb,
    ::testing::Values(TDtsCase{"form1", "{'form': 1, 'method': 1}", "1,1,1", ",,"},
                      TDtsCase{"form4method6", "{'form': 4, 'method': 32}", "6,6,6", "2,2,2"},
                      TDtsCase{"mixed", "{'form': 2, 'method': 64, 'goods': [2]}", "6,6,6", "3,1,3"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CreateDtsDbCases, ACancelledDialogWritesAndFiresNothing)
{
    TDmWorkplace w;
    TCreationScenario s(w);
    s.fill();
    TCreationScenario::dialogAnswers(QStringLiteral("None"));
    EXPECT_FALSE(CreateDTS());
    // Neither count can be negative, so a sum of 0 means that both tables are empty.
    EXPECT_EQ(s.rows(s.m.dts) + s.rows(s.m.dts_dob), 0);
    EXPECT_EQ(s.marked(), 0);
    EXPECT_EQ(TCreationScenario::fake("events"), u"[]");
}

// The first call passes its parameters and so skips the dialog. The second passes none, finds the
// DTS already there and returns true without adding a row, yet it fires the event again, which
// makes two in all.
TEST(CreateDtsDbCases, AnExistingDtsAsksNothingAndStillFires)
{
    TDmWorkplace w;
    TCreationScenario s(w);
    s.fill();
    TDTSParams params = TCreationScenario::dts(1, 1);
    ASSERT_TRUE(CreateDTS(&params));
    EXPECT_TRUE(CreateDTS());
    EXPECT_EQ(s.rows(s.m.dts), 1);
    EXPECT_EQ(TCreationScenario::fake("calls"), u"[]") << "the dialog never ran";
    EXPECT_EQ(TCreationScenario::fake("events").count(QStringLiteral("DTSCREATED")), 2);
}

TEST(CreateDtsDbCases, ALockedDeclarationIsRefusedBeforeTheDialog)
{
    TDmWorkplace w;
    TCreationScenario s(w);
    s.fill(QStringLiteral("07"));
    // A valid answer is ready, so the empty call list below shows that the lock stopped the
    // creation before the script was reached, not that the dialog was cancelled.
    TCreationScenario::dialogAnswers(QStringLiteral("{'form': 1, 'method': 1}"));
    EXPECT_THROW_TEXT(CreateDTS(), EZRNError,
                      QStringLiteral("Невозможно создать ДТС: декларация заблокирована."));
    EXPECT_EQ(s.rows(s.m.dts), 0);
    EXPECT_EQ(TCreationScenario::fake("calls"), u"[]");
}

TEST(CreateDtsDbCases, ATypedMethodStaysAndASimplifiedDtsLeavesTheBoxes)
{
    TDmWorkplace w;
    TCreationScenario s(w);
    s.fill();
    // "73" is stored under the change lock, as if it had been there before the DTS. The creation
    // fills in blank G451 boxes with "1" and leaves this one, hence "1,73,1".
    s.m.PushChangeLock(true);
    s.m.Doblist->Locate(QStringLiteral("G32"), 2);
    s.m.Doblist->Edit();
    s.m.Doblist->FieldByName(QStringLiteral("G451"))->SetAsString(QStringLiteral("73"));
    s.m.Doblist->Post();
    s.m.PopChangeLock();
    TDTSParams params = TCreationScenario::dts(1, 1);
    ASSERT_TRUE(CreateDTS(&params));
    EXPECT_EQ(s.values(s.m.Doblist, "G451"), u"1,73,1");
    // Deleting the DTS clears G451 on the goods items, the typed "73" included, so the second
    // creation starts from blank boxes.
    s.m.dts->Delete();

    s.m.PushChangeLock(true);
    s.m.decl_reg->Edit();
    s.m.decl_reg->FieldByName(QStringLiteral("aggr"))->SetAsBoolean(true);
    s.m.decl_reg->Post();
    s.m.PopChangeLock();
    // The simplified form is set both in the declaration's register row and in the parameters, so
    // that the two agree.
    params.Aggr = true;
    ASSERT_TRUE(CreateDTS(&params));
    EXPECT_EQ(s.marked(), 1) << "only the first goods item is in a simplified DTS";
    EXPECT_EQ(s.values(s.m.Doblist, "G451"), u",,") << "the typed method went with the old DTS";
}

TEST(CreateDtsDbCases, TheKeptCostsOfMethodOneComeBack)
{
    TDmWorkplace w;
    TCreationScenario s(w);
    s.fill();
    TDTSParams params = TCreationScenario::dts(1, 1);
    ASSERT_TRUE(CreateDTS(&params));
    // goods item 2 has two cost detail rows and goods item 3 one
    s.m.DTSGDets->Open();
    // The first element spells out std::pair, which fixes the type for the bare braces after it.
    // The rows are two for goods item 2 and one for item 3, so a lost or doubled row changes the
    // list checked at the end.
    for (const auto &[g32, npoz] : {std::pair{2, "1"}, {2, "2"}, {3, "1"}})
        TDmWorkplace::append(s.m.DTSGDets, {{QStringLiteral("ND"), s_nd},
                                            {QStringLiteral("G32"), g32},
                                            {QStringLiteral("NPOZ"), QLatin1String(npoz)},
                                            {QStringLiteral("VALKOD"), QStringLiteral("USD")}});
    // dts_dob is edited at the sheet of the current goods item, so item 2 has to be located before
    // the costs are written.
    s.m.Doblist->Locate(QStringLiteral("G32"), 2);
    s.m.PushChangeLock(true);
    s.m.dts_dob->Edit();
    s.m.dts_dob->FieldByName(QStringLiteral("D113KV"))->SetAsString(QStringLiteral("USD"));
    s.m.dts_dob->FieldByName(QStringLiteral("D113K"))->SetAsString(QStringLiteral("95.5"));
    s.m.dts_dob->Post();
    s.m.PopChangeLock();
    // the re-creation keeps the costs while the old DTS exists, then it goes
    LoadDtsDetailTables();
    // The rows are removed by plain SQL, so the model's own deletion of a DTS does not run. The
    // open tables know nothing of that, hence the Reload after each one. The statement has no
    // WHERE, as the workplace holds one declaration.
    for (TcdsTable *t : {s.m.DTSGDets, s.m.dts_dob, s.m.dts}) {
        w.exec(t, QStringLiteral("DELETE FROM \"%1\"").arg(t->TableName));
        t->Reload();
    }
    // With SaveCosts the new DTS takes its costs from the copies loaded above, since the tables
    // themselves are now empty.
    params.SaveCosts = true;
    ASSERT_TRUE(CreateDTS(&params));
    EXPECT_EQ(s.values(s.m.DTSGDets, "G32"), u"2,2,3") << "exactly the kept rows come back";
    EXPECT_EQ(s.values(s.m.dts_dob, "D113K", "D32"), u",95.5,");
    EXPECT_FALSE(HasDtsCostCopies()) << "the copies are freed at the end";
}

// ---- deleting the DTS ----

void DtsDeleteClearsTheGoodsMarks(TDmWorkplace &w)
{
    // The shared body of the SQLite and the PostgreSQL test; the workplace passed in decides which
    // database is used.
    TCreationScenario s(w);
    s.fill();
    // Form 2 with bit 64 fills both G451 and G452, so there is something to clear in each box.
    // Under form 1 with method 1, G452 would be blank from the start.
    const TDTSParams params = TCreationScenario::dts(2, 64, {1});
    ASSERT_TRUE(CreateDTS(&params));
    ASSERT_EQ(s.values(s.m.Decl, "TYP_DTC", "ND"), u"2");
    s.m.dts->Delete();
    EXPECT_EQ(s.rows(s.m.dts) + s.rows(s.m.dts_dob) + s.rows(s.m.DtsDInfo), 0);
    EXPECT_EQ(s.marked(), 0);
    EXPECT_EQ(s.values(s.m.Doblist, "G451"), u",,");
    EXPECT_EQ(s.values(s.m.Doblist, "G452"), u",,");
    // An empty QString equals a null one, so this holds for a blank TYP_DTC. The check before the
    // deletion showed the form "2" there.
    EXPECT_EQ(s.values(s.m.Decl, "TYP_DTC", "ND"), QString());
    EXPECT_TRUE(s.answers.texts().isEmpty()) << s.answers.texts().join(u'\n').toStdString();
}

// The goods sheets go to the database together: a failure on the second goods
// item leaves no DTS and no sheet, and the sheets posted later are written again.
TEST(CreateDtsDbCases, AFailureOnAGoodsItemWritesNoSheet)
{
    TDmWorkplace w;
    TCreationScenario s(w);
    s.fill();
    const std::function<void()> previous = DeclCalcServices().RecalcItemDTS;
    // The service outlives the test, so the guard puts the old function back even when an
    // assertion or an exception ends the test early.
    const auto restore = qScopeGuard([previous] { DeclCalcServices().RecalcItemDTS = previous; });
    int calls = 0;
    // Calls 1 and 2 belong to goods item 1 and pass, and call 3 is the first one for item 2. The
    // failure thus comes when one sheet is already made, which is the case where a partial DTS
    // could remain.
    DeclCalcServices().RecalcItemDTS = [&calls] {
        if (++calls == 3) // the first item is figured twice
            throw EZRNError(QStringLiteral("расчёт не удался"));
    };
    TDTSParams params = TCreationScenario::dts(1, 1);
    EXPECT_ANY_THROW(CreateDTS(&params));
    // Batch mode has to end on the failing path too, or the sheets of the next creation would be
    // held back instead of written.
    EXPECT_FALSE(s.m.dts_dob->BatchMode());
    EXPECT_EQ(s.rows(s.m.dts), 0);
    EXPECT_EQ(s.rows(s.m.dts_dob), 0);
    EXPECT_EQ(s.marked(), 0);
    // The real calculation returns before the second creation. The guard sets the same function
    // once more at the end, which changes nothing.
    DeclCalcServices().RecalcItemDTS = previous;
    ASSERT_TRUE(CreateDTS(&params));
    EXPECT_EQ(s.values(s.m.dts_dob, "D32", "D32"), u"1,2,3");
}

TEST(DtsDeleteDb, ClearsIsDtsG451G452AndTheForm)
{
    TDmWorkplace w;
    DtsDeleteClearsTheGoodsMarks(w);
}

TEST(DtsDeleteDbPg, ClearsIsDtsG451G452AndTheForm)
{
    DECLDESK_REQUIRE_PG();
    // Declared before the workplace, so the database is destroyed after the workplace that was
    // configured to use it.
    TPgDataDatabase database("dts_delete_");
    TDmWorkplace w(database.Configure());
    DtsDeleteClearsTheGoodsMarks(w);
}

// The deletion has to be all or nothing. With the last table gone it fails after the earlier steps
// have run, so the counts below hold only if those steps are undone.
TEST(DtsDeleteDb, AFailureHalfWayKeepsEverything)
{
    TDmWorkplace w;
    TCreationScenario s(w);
    s.fill();
    TDTSParams params = TCreationScenario::dts(1, 1);
    ASSERT_TRUE(CreateDTS(&params));
    TcdsTable *late = s.m.DtsAddr; // the last table of the deletion
    // Closed first, so that the open table does not hold on to what is about to be dropped.
    if (late->Active())
        late->Close();
    w.exec(late, QStringLiteral("DROP TABLE \"%1\"").arg(late->TableName));
    EXPECT_THROW(s.m.dts->Delete(), EAbort);
    // An ASSERT, because first() on an empty list in the next check would be invalid.
    ASSERT_EQ(s.answers.texts().size(), 1);
    EXPECT_TRUE(s.answers.texts().first().startsWith(QStringLiteral("Ошибка при удалении товаров по ДТС")));
    EXPECT_EQ(s.rows(s.m.dts), 1);
    EXPECT_EQ(s.rows(s.m.dts_dob), 3);
    EXPECT_EQ(s.marked(), 3);
    EXPECT_EQ(s.values(s.m.Decl, "TYP_DTC", "ND"), u"1");
}

// ---- the adjustment declaration ----

void MakeAdjustments(TCreationScenario &s, int count)
{
    // Writes bare headers numbered from 1, without going through CreateKDT, so no question is
    // asked and no goods rows are made.
    for (int npp = 1; npp <= count; ++npp)
        TDmWorkplace::append(s.m.kdt, {{QStringLiteral("ND"), s_nd}, {QStringLiteral("NPP"), npp}});
    s.m.kdt->Reload();
}

TEST(AskKdtDb, ChoosesBetweenAnExistingAndANewAdjustment)
{
    TDmWorkplace w;
    TCreationScenario s(w);
    s.fill();
    MakeAdjustments(s, 3);
    int number = 2;
    bool moveCosts = false, afterRelease = false;
    // Adjustment 2 exists, so AskKDT moves kdt to it and sets number to -1, meaning that no new
    // one is to be made.
    EXPECT_TRUE(AskKDT(number, moveCosts, afterRelease, true));
    EXPECT_EQ(number, -1);
    EXPECT_EQ(s.m.kdt->FieldByName(QStringLiteral("NPP"))->AsInteger(), 2);
    EXPECT_TRUE(s.answers.texts().isEmpty());

    // Number 5 does not exist, so the user is asked and the 5 is kept. With -1 the next free
    // number is proposed: the highest is 3, which gives 4, as the agreed 5 was not stored.
    number = 5;
    s.answers.answer(idYes);
    EXPECT_TRUE(AskKDT(number, moveCosts, afterRelease, true));
    EXPECT_EQ(number, 5);
    number = -1;
    s.answers.answer(idYes, false, 2); // after release
    EXPECT_TRUE(AskKDT(number, moveCosts, afterRelease, true));
    EXPECT_EQ(number, 4);
    EXPECT_TRUE(afterRelease);
    number = -1;
    s.answers.answer(idNo);
    EXPECT_FALSE(AskKDT(number, moveCosts, afterRelease, true));
    // Three questions: one for number 5 and one for each of the two calls with -1. The call that
    // found adjustment 2 asked none.
    EXPECT_EQ(s.answers.texts().count(QStringLiteral("Вы уверены, что хотите добавить новую КДТ")), 3);
    EXPECT_EQ(s.rows(s.m.kdt), 3) << "asking creates nothing";
}

// Relies on CopyDeclToKdt being unset, which the scenario's destructor sees to after each test
// that sets it.
TEST(CreateKdtDb, WithoutTheAdjustmentCopySaysSoAndCreatesNothing)
{
    TDmWorkplace w;
    TCreationScenario s(w);
    s.fill();
    EXPECT_FALSE(CreateKDT(0, false, false));
    EXPECT_EQ(s.answers.texts(),
              QStringList{QStringLiteral("Перенос сведений декларации в КДТ пока не входит в программу.")});
    EXPECT_EQ(s.rows(s.m.kdt) + s.rows(s.m.kdt_dob), 0);
}

TEST(CreateKdtDb, CreatesNumberOneWithoutAQuestionAndCallsTheXmlParts)
{
    TDmWorkplace w;
    TCreationScenario s(w);
    s.fill();
    QStringList copied;
    // Stands in for the copying: it notes which tables were handed over and reports success, so
    // the rows checked below come from CreateKDT itself.
    KdtCopyServices().CopyDeclToKdt = [&copied](const QList<TcdsTable *> &tables) {
        for (TcdsTable *t : tables)
            copied << t->objectName();
        return true;
    };
    // With the last argument false, a missing adjustment is created without asking; the test after
    // this one passes true and gets the question.
    EXPECT_TRUE(CreateKDT(0, false, false));
    EXPECT_TRUE(s.answers.texts().isEmpty()) << s.answers.texts().join(u'\n').toStdString();
    EXPECT_EQ(s.values(s.m.kdt, "NPP", "NPP"), u"1");
    EXPECT_EQ(s.values(s.m.kdt_dob, "G32"), u"1,2,3");
    EXPECT_EQ(copied.count(QStringLiteral("kdt_dob")), 3) << "one goods row copied per goods item";
    EXPECT_EQ(TCreationScenario::fake("calls"), QStringLiteral("[('append_kdt', '%1', 1)]").arg(s_nd));
    EXPECT_FALSE(KdtCreating());
}

TEST(CreateKdtDb, NoToTheQuestionCreatesNothing)
{
    TDmWorkplace w;
    TCreationScenario s(w);
    s.fill();
    // The copy service is set here so that the refusal comes from the answer No and not from the
    // missing service.
    KdtCopyServices().CopyDeclToKdt = [](const QList<TcdsTable *> &) { return true; };
    s.answers.answer(idNo);
    EXPECT_FALSE(CreateKDT(0, false, true));
    EXPECT_EQ(s.answers.texts(), QStringList{QStringLiteral("КДТ не найдена! Сделать новую?")});
    EXPECT_EQ(s.rows(s.m.kdt), 0);
}

// ---- documents created when missing ----

TEST(PackingApplicationDb, YesWritesTheHeaderAndOneLinePerGoodsItem)
{
    TDmWorkplace w;
    TCreationScenario s(w);
    s.fill();
    const QString question = QStringLiteral("Заявление на упаковку по данной ДТ не найдено. Сделать новое?");
    // The three calls go through No, Yes and an application that already exists. The first two ask
    // the same question, and the third returns true without one, so the count of texts stays at 2.
    s.answers.answer(idNo);
    EXPECT_FALSE(CreatePackingApplication());
    EXPECT_EQ(s.rows(dd->UpMain), 0);
    s.answers.answer(idYes);
    EXPECT_TRUE(CreatePackingApplication());
    EXPECT_EQ(s.answers.texts(), (QStringList{question, question}));
    EXPECT_EQ(s.rows(dd->UpMain), 1);
    EXPECT_EQ(s.values(dd->UpDobl, "Kol"), u"1,2,3") << "the lines take the goods quantities";
    EXPECT_TRUE(CreatePackingApplication()) << "an existing application asks nothing";
    EXPECT_EQ(s.answers.texts().size(), 2);
}

TEST(PackingApplicationDb, ALockedDeclarationIsRefusedAndNothingWritten)
{
    TDmWorkplace w;
    TCreationScenario s(w);
    s.fill(QStringLiteral("07"));
    EXPECT_THROW_TEXT(CreatePackingApplication(), EZRNError,
                      QStringLiteral("Невозможно создать Заявление на упаковку: декларация заблокирована."));
    EXPECT_TRUE(s.answers.texts().isEmpty()) << "refused before the question";
    EXPECT_EQ(s.rows(dd->UpMain) + s.rows(dd->UpDobl), 0);
}

struct TDocumentCase
{
    const char *name;
    // A creator takes no arguments and returns true when the document exists afterwards, whether
    // it was just made or was there before.
    bool (*create)();
    const char *lock;
    const char *question;
};

class CreateDocumentDb : public ::testing::TestWithParam<TDocumentCase>
{
};

// Three calls and two questions: No returns false, Yes creates the document, and the third call
// finds it and asks nothing.
TEST_P(CreateDocumentDb, AsksThenCreatesOnce)
{
    TDmWorkplace w;
    TCreationScenario s(w);
    s.fill();
    s.answers.answer(idNo);
    EXPECT_FALSE(GetParam().create());
    s.answers.answer(idYes);
    EXPECT_TRUE(GetParam().create());
    EXPECT_TRUE(GetParam().create());
    EXPECT_EQ(s.answers.texts().size(), 2);
    EXPECT_EQ(s.answers.texts().first(), QString::fromUtf8(GetParam().question));
}

// No answer is prepared, because the exception has to come before any question.
TEST_P(CreateDocumentDb, RefusesALockedDeclarationBeforeTheQuestion)
{
    TDmWorkplace w;
    TCreationScenario s(w);
    s.fill(QStringLiteral("07"));
    EXPECT_THROW_TEXT(GetParam().create(), EZRNError, QString::fromUtf8(GetParam().lock));
    EXPECT_TRUE(s.answers.texts().isEmpty());
}

// Each row is run through both tests above, so a new document needs one row with its creator, its
// refusal text and its question, all matching to the letter.
INSTANTIATE_TEST_SUITE_P(
    Documents, CreateDocumentDb,
    ::testing::Values(TDocumentCase{"passport", &CreateDealPassport,
                                    "Невозможно создать Паспорт сделки: декларация заблокирована.",
                                    "Паспорт сделки по данной ДТ не найден. Сделать новый?"},
                      TDocumentCase{"specification", &CreateSpecification,
                                    "Невозможно создать Спецификацию: декларация заблокирована.",
                                    "Спецификация не найдена! Сделать новую?"},
                      TDocumentCase{"release", &CreateConditionalReleaseApplication,
                                    "Невозможно создать Заявление: декларация заблокирована.",
                                    "Заявление не найдено! Сделать новое?"},
                      TDocumentCase{"loading", &CreateLoadingAct,
                                    "Невозможно создать Акт загрузки: декларация заблокирована.",
                                    "Акт загрузки не найден! Сделать новый?"},
                      TDocumentCase{
                          "closing", &CreateClosingApplication,
                          "Невозможно создать Заявление на закрытие неполной ДТ: декларация заблокирована.",
                          "Заявление на закрытие неполной ДТ не найдено! Сделать новое?"},
                      TDocumentCase{"inspection", &CreateInspectionAct,
                                    "Невозможно создать Акт таможенного досмотра: декларация заблокирована.",
                                    "Акт таможенного досмотра не найден! Сделать новый?"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
