// SPDX-License-Identifier: GPL-3.0-or-later
// The value choice of supplement fields: what each key offers (the selection
// services and pickers are recording fakes), what it writes back, and the
// additions to the phrase dictionary.
#include "declaration/editors/valuechoice.h"
#include "declaration/model/dd.h"
#include "declaration/model/phrases.h"
#include "declaration/tests/dm_fixture.h"
#include "declaration/tests/modelfixture.h"

#include "data/client/cdstable.h"
#include "data/intf/zrn_record.h"
#include "framework/grids/dbcontrols.h"
#include "framework/grids/dbgrid.h"
#include "platform/db/datasource.h"
#include "reference/classifiers/nsiintf.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/hostservices.h"

#include <QtCore/QScopeGuard>
#include <QtWidgets/QDialog>

namespace {

// Both selection services: every call is recorded as "kind|start|title"
// (lists as "list NAME|start|title"); each answers `code` and `name`.
class TFakeSelection : public TInterfacedObject<IZRNNSISelector, IZRNNGRSelector>
{
public:
    // The key tests cut an entry at its first bar, so a classifier call yields its number, "5054",
    // and a list call yields "list G313". Other tests compare the whole entry, start value and
    // title included.
    QStringList calls;
    QString code = QStringLiteral("X1");
    QString name = QStringLiteral("Имя X1");
    // Its keys serve twice in SelectRecord, first as the field names of the answered row and then
    // with their values as its contents.
    QVariantMap record; // what SelectRecord answers

    // The start code and the caption are only recorded. The answer is whatever `code` and `name`
    // hold at that moment, so a test has to set them before it calls choose().
    HRESULT Select(int kind, const QString &startCode, QString *c, QString *n,
                   const QString &caption) override
    {
        calls.append(QStringLiteral("%1|%2|%3").arg(kind).arg(startCode, caption));
        *c = code;
        *n = name;
        return S_OK;
    }
    // Answers with a data record instead of a code and name pair, built as an in-memory table with
    // one row. The title is not recorded, so these entries have two parts, as in "record 2013|BX".
    HRESULT SelectRecord(int kind, const QString &startCode, IUnknown **out, const QString &) override
    {
        calls.append(QStringLiteral("record %1|%2").arg(kind).arg(startCode));
        auto table = std::make_unique<TDataSet>();
        // The fields have to be defined before CreateDataSet builds the table. The second loop
        // over the same map can then find each field by its key.
        for (auto it = record.begin(); it != record.end(); ++it)
            table->FieldDefs().Add(it.key(), ftString, 20);
        table->CreateDataSet();
        table->Append();
        for (auto it = record.begin(); it != record.end(); ++it)
            table->FieldByName(it.key())->SetAsString(it.value().toString());
        table->Post();
        // release() ends the unique_ptr's hold on the table, so from here on the wrapper is what
        // refers to it.
        auto *wrapped = new TZRNDataRecord(table.release(), true);
        return wrapped->QueryInterface(IIDOf<IUnknown>, reinterpret_cast<void **>(out));
    }
    HRESULT SelectPreference(int, const QString &, const QString &, QString *, QString *,
                             const QString &) override
    {
        return E_NOTIMPL;
    }
    HRESULT Show(int, const QString &) override { return E_NOTIMPL; }
    HRESULT FindRecord(int, const QString &, IUnknown **) override { return E_NOTIMPL; }
    HRESULT CodeExists(int, const QString &) override { return E_NOTIMPL; }
    // The "list " prefix keeps these calls apart from those of Select, which begin with a bare
    // number. Both kinds go into the one `calls` list, so their relative order is kept.
    HRESULT SelectNGRCode(const QString &ngr, const QString &startCode, QString *c, QString *n,
                          const QString &caption) override
    {
        calls.append(QStringLiteral("list %1|%2|%3").arg(ngr, startCode, caption));
        *c = code;
        *n = name;
        return S_OK;
    }
};

// Each test runs one choice through choose(), then reads what was offered from `selection->calls`
// or `pickers` and what was written back from the record through text(). The two logs are
// separate: the selection services write to the first, the replaced picker functions to the
// second.
class ValueChoice : public TDeclModelTest
{
protected:
    void SetUp() override
    {
        TDeclModelTest::SetUp();
        // The plain pointer is kept beside the registration so that tests can change the answers
        // and read the calls of the very object the code under test reaches.
        selection = new TFakeSelection;
        // The fake has two interface bases, and the cast names the one it is handed over by. List
        // calls made through the other interface are recorded by this same object.
        host.add(static_cast<IZRNNSISelector *>(selection));
        // This is a reference to the shared set of pickers, not a copy, so the functions assigned
        // below stay in force until TearDown resets them.
        TValueChoicePickers &p = ValueChoicePickers();
        p.SelectCountry = [this](const QString &, const QString &title, const QDate &, QString &code,
                                 QString &name) {
            pickers.append(QStringLiteral("country|") + title);
            code = QStringLiteral("276");
            name = QStringLiteral("ГЕРМАНИЯ");
            return true;
        };
        p.SelectKtam = [this](const QString &title, const QString &, const QDate &, QString &code,
                              QString &name) {
            pickers.append(QStringLiteral("ktam|") + title);
            code = QStringLiteral("10216100");
            name = QStringLiteral("Балтийская таможня");
            return true;
        };
        p.PickG44DocCode = [this](const QString &title, const QString &, const QString &group,
                                  QString &code) {
            pickers.append(QStringLiteral("pick|%1|%2").arg(title, group));
            code = QStringLiteral("03011");
            return true;
        };
        p.SelectG44DocCode = [this](const QString &title, const QString &, QString &code) {
            pickers.append(QStringLiteral("select|") + title);
            code = QStringLiteral("09013");
            return true;
        };
        // Writes no name and only notes the field it was called for. A test can thus see that the
        // lookup followed the choice of a code, as "name|G441" after "pick|...".
        p.FillG44DocName = [this](TField *f) { pickers.append(QStringLiteral("name|") + f->FieldName()); };
        p.SelectDate = [this](TDateTime, TDateTime &chosen) {
            pickers.append(QStringLiteral("date"));
            chosen = QDateToDateTime(QDate(2026, 3, 4));
            return true;
        };
        // The chosen phrase does not travel through the arguments: it is left in
        // LastChosenPhrase(), and the return value only says that the dialog was accepted. The two
        // texts stand for the columns F1 and F2 in that order.
        p.ShowPhrases = [this](const QString &caption, const QString &group, const QStringList &columns,
                               const QStringList &) {
            pickers.append(QStringLiteral("phrases|%1|%2|%3").arg(caption, group, columns.join(u',')));
            LastChosenPhrase().texts = {QStringLiteral("ФРАЗА"), QStringLiteral("ТЕКСТ")};
            return int(QDialog::Accepted);
        };
        // Records the call and returns 0 without touching the list of rows, so nothing is chosen
        // through this picker.
        p.ChoosePhrases = [this](const QString &caption, const QString &group, const QStringList &columns,
                                 bool, QList<QStringList> &, const QStringList &) {
            pickers.append(QStringLiteral("choose|%1|%2|%3").arg(caption, group, columns.join(u',')));
            return 0;
        };
        // The date is the last day before 1 October 2026, the day from which kind 53 of IND_TEXT
        // changes its classifier. Moving it a day forward would alter what that test sees first.
        declare(1, {{QStringLiteral("G542"), QDate(2026, 9, 30)}});
    }
    void TearDown() override
    {
        // The picker functions capture this fixture. They are reset here because they would
        // otherwise outlive it and write into a destroyed `pickers` list.
        ResetValueChoicePickers();
        TDeclModelTest::TearDown();
    }

    // A row in the table and a data-aware edit on its field.
    TDBEdit *editOn(TcdsTable *table, const QString &field, const QVariantMap &values = {})
    {
        // Works on a copy because ND is added to every row. An ND given by the caller is replaced,
        // since inserting into the map overwrites an equal key.
        QVariantMap row = values;
        row.insert(QStringLiteral("ND"), QStringLiteral("10702020/100125/0000001"));
        append(table, row);
        source.SetDataSet(table);
        // Assigning a new edit destroys the previous one, so a pointer returned earlier is valid
        // only until the next call. Tests that choose twice on the same row use `m_edit` directly
        // instead of calling choose() again.
        m_edit = std::make_unique<TDBEdit>();
        m_edit->SetDataSource(&source);
        m_edit->SetDataField(field);
        return m_edit.get();
    }
    // Each call appends a fresh row, and the code under test then works on that row. A second
    // choose() on the same table therefore never continues from the first one's record.
    void choose(TcdsTable *table, const QString &field, int kind, const QVariantMap &values = {})
    {
        // The table name is put in upper case because it becomes part of the phrase key: the
        // component Decl_dkd shows up as "DECL_DKD(/):NAMETRANS".
        TNodeData node(kind, 0, QString(), QString(), table->TableName.toUpper());
        // The title comes back as the caption of the phrase picker when a field has no caption of
        // its own, as in "phrases|Пункт|...".
        node.Title = QStringLiteral("Пункт");
        // editOn() is evaluated as an argument, so the row and the bound edit already exist when
        // ChooseCode starts.
        module.OutputTypes()->ChooseCode(editOn(table, field, values), table, &node);
    }
    // Reads the current record, which after choose() is the row that call appended.
    QString text(TcdsTable *table, const char *field)
    {
        return table->FieldByName(QLatin1String(field))->AsString();
    }

    THostServices host;
    TFakeSelection *selection = nullptr;
    QStringList pickers;
    TDataSource source;
    std::unique_ptr<TDBEdit> m_edit;
};

// --- the key table: which classifier or list a field offers -----------------------------------

struct TChoiceCase
{
    const char *table; // component name in the module
    const char *field;
    int kind;
    // Either a classifier number such as "5054" or a list name with its prefix such as "list
    // G313". It is compared for equality with the part of the call before the first bar.
    const char *offered; // the first recorded call, up to its start value
    // False where the chosen code does not end up in the edited field; then only the offer is
    // checked.
    bool setsCode;
};

class ValueChoiceKeys : public ValueChoice, public ::testing::WithParamInterface<TChoiceCase>
{
};

// One body serves all the keys: look the table up by component name, choose on the field, compare
// the first call, then check that the answered code was written.
TEST_P(ValueChoiceKeys, OffersTheNamedClassifierAndWritesTheCode)
{
    const TChoiceCase &c = GetParam();
    TcdsTable *table = module.FindTable(QLatin1String(c.table));
    ASSERT_NE(table, nullptr) << c.table;
    selection->code = QStringLiteral("7"); // fits every code field, numeric ones too
    QVariantMap values;
    const bool car = table == module.Decl_avt;
    if (car) {
        goods({}); // a car belongs to a goods item; its own rules stay out
        values.insert(QStringLiteral("G32"), 1);
        // Held while the row is appended and the choice is made, so that the change rules of the
        // car table do not interfere with the values checked here.
        module.PushChangeLock(true);
    }
    // A failed ASSERT returns from the test body at once. The guard pops the lock on that path
    // too, and only when it was pushed, so pushes and pops stay paired.
    const auto unlock = qScopeGuard([&] {
        if (car)
            module.PopChangeLock();
    });
    choose(table, QLatin1String(c.field), c.kind, values);
    // This has to stop the test rather than just report, because first() on the next line needs a
    // non-empty list.
    ASSERT_FALSE(selection->calls.isEmpty()) << c.field;
    EXPECT_EQ(selection->calls.first().section(u'|', 0, 0), QString::fromUtf8(c.offered)) << c.field;
    if (c.setsCode) {
        EXPECT_EQ(text(table, c.field), u"7") << c.field;
    }
}

// A field alone does not decide the offer: CODE_EDI of DCLDINFO gives 5055 under kind 53 but 2016
// under kind 60, and TYP_IZM changes from a list to a classifier in the same way. MODEL is the one
// row whose code is not expected in the field.
INSTANTIATE_TEST_SUITE_P(Keys, ValueChoiceKeys,
                         ::testing::Values(TChoiceCase{"DCLDINFO", "CODE_EDI2", 53, "5054", true},
                                           TChoiceCase{"DCLDINFO", "CODE_EDI", 53, "5055", true},
                                           TChoiceCase{"DCLDINFO", "CODE_EDI", 60, "2016", true},
                                           TChoiceCase{"DCLDINFO", "TYP_IZM", 53, "list G313", true},
                                           TChoiceCase{"DCLDINFO", "TYP_IZM", 60, "5046", true},
                                           TChoiceCase{"DCLDINFO", "IND_TEXT", 52, "list G318", true},
                                           TChoiceCase{"DCLDINFO", "IND_TEXT", 57, "5021", true},
                                           TChoiceCase{"DCLDINFO", "TEXT2", 53, "5057", true},
                                           TChoiceCase{"Decl_G44", "G44INDMARK", 131, "5044", true},
                                           TChoiceCase{"DECL_G52", "METHODCODE", 0, "2018", true},
                                           TChoiceCase{"DCLMarks", "LEVEL", 0, "5041", true},
                                           TChoiceCase{"PK", "PKSIGN", 0, "5040", true},
                                           TChoiceCase{"Decl_dkd", "VIDTRANS", 33, "2004", true},
                                           TChoiceCase{"Decl_dkd", "MTHTRANS", 33, "5042", true},
                                           TChoiceCase{"Decl_avt", "OBEMC", 0, "2016", true},
                                           TChoiceCase{"Decl_avt", "MODEL", 0, "2025", false},
                                           TChoiceCase{"DtsDInfo", "TERMS", 0, "5021", true},
                                           TChoiceCase{"Decl_G44", "G440", 131, "5016", true}));

TEST_F(ValueChoice, TextOneOfKind123StartsAtItsDefaultCode)
{
    choose(module.DCLDINFO, QStringLiteral("TEXT1"), 123);
    // Read as classifier 5038, start code 02.2 and an empty title. The field was empty, so the
    // start value comes from the code under test and not from the record.
    EXPECT_EQ(selection->calls, QStringList{QStringLiteral("5038|02.2|")});
    // The count stays at 1 because the calls of the first choice are still in the list and the
    // second adds none.
    choose(module.DCLDINFO, QStringLiteral("TEXT1"), 60); // other kinds: nothing offered
    EXPECT_EQ(selection->calls.size(), 1);
}

// The declaration's own date G542 decides. SetUp gives it 30 September 2026, which leads to 2013,
// and the edit to 1 October leads to 5056.
TEST_F(ValueChoice, IndTextOfKind53TakesTheNewClassifierFromOctober2026)
{
    choose(module.DCLDINFO, QStringLiteral("IND_TEXT"), 53);
    edit(module.Decl, {{QStringLiteral("G542"), QDate(2026, 10, 1)}});
    TNodeData node(53, 0, QString(), QString(), QStringLiteral("DCLDINFO"));
    // Chooses again through the edit and row of the first call, so only the date differs between
    // the two. Just the classifier prefix is compared, which leaves the start code of the second
    // call open.
    module.OutputTypes()->ChooseCode(m_edit.get(), module.DCLDINFO, &node);
    ASSERT_GE(selection->calls.size(), 2);
    EXPECT_TRUE(selection->calls.first().startsWith(u"2013|"));
    EXPECT_TRUE(selection->calls.last().startsWith(u"5056|"));
}

// The group is the plain name IND_TEXT here, not a key made from table and field. The two columns
// go to two fields: F1 into the edited IND_TEXT and F2 into TEXT2 beside it.
TEST_F(ValueChoice, IndTextOfOtherKindsComesFromItsPhraseGroup)
{
    choose(module.DCLDINFO, QStringLiteral("IND_TEXT"), 60);
    EXPECT_EQ(pickers, QStringList{QStringLiteral("phrases|Идентификатор текста|IND_TEXT|F1,F2")});
    EXPECT_EQ(text(module.DCLDINFO, "IND_TEXT"), u"ФРАЗА");
    EXPECT_EQ(text(module.DCLDINFO, "TEXT2"), u"ТЕКСТ");
}

TEST_F(ValueChoice, DtsGraphNumberOfTheWholeDeclarationClearsTheGoodsNumber)
{
    // the list writes the graph 7C with a Cyrillic С: it must count as 7C
    for (const QString &code : {QStringLiteral("8B"), QStringLiteral("7\u0421"), QStringLiteral("7A")}) {
        // Empties the table so that each code is tried on a single new row and nothing remains
        // from the previous pass.
        module.DtsGInfo->EmptyDataSet();
        selection->code = code;
        choose(module.DtsGInfo, QStringLiteral("NPOZ"), 280, {{QStringLiteral("G32"), 5}});
        EXPECT_EQ(selection->calls.last().section(u'|', 0, 0), u"list DTSN");
        EXPECT_EQ(text(module.DtsGInfo, "NPOZ"), code);
        // The row starts with G32 = 5. Choosing 7A leaves the 5, while 8B and the 7 with the
        // Cyrillic letter turn it into 0. The code itself is stored as the list gave it, Cyrillic
        // letter included.
        EXPECT_EQ(text(module.DtsGInfo, "G32"), code == u"7A" ? u"5" : u"0") << code.toStdString();
    }
}

// The edited field receives the name, not the code: 10216100 goes to G29 and the office's name to
// NAMETRANS. A change that always writes the code into the edited field would break this pair.
TEST_F(ValueChoice, TransportPointPicksCustomsOfficeIntoG29AndName)
{
    choose(module.Decl_dkd, QStringLiteral("NAMETRANS"), 174);
    EXPECT_EQ(pickers, QStringList{QStringLiteral("ktam|Выбор таможни на границе")});
    EXPECT_EQ(text(module.Decl_dkd, "G29"), u"10216100");
    EXPECT_EQ(text(module.Decl_dkd, "NAMETRANS"), u"Балтийская таможня");
}

// The same field as in the test above, but kind 31 in place of 174 opens no customs picker. The
// phrase key is built from the table and field names, and only the beginning of the column list is
// fixed.
TEST_F(ValueChoice, NameOfTransportOfOtherKindsFallsThroughToPhrases)
{
    choose(module.Decl_dkd, QStringLiteral("NAMETRANS"), 31);
    ASSERT_EQ(pickers.size(), 1);
    EXPECT_TRUE(pickers.first().startsWith(u"phrases|Пункт|DECL_DKD(/):NAMETRANS|F1"))
        << pickers.first().toStdString();
    EXPECT_EQ(text(module.Decl_dkd, "NAMETRANS"), u"ФРАЗА");
}

// Both fields use the same country picker with different titles. For CODE_EDI this holds under
// kind 121, while kinds 53 and 60 in the key table lead to classifiers, and there the name is also
// written, into NAME_EDI.
TEST_F(ValueChoice, CountriesAndUnitsOfDestinationWriteCodeAndName)
{
    choose(module.Decl_dkd, QStringLiteral("G212"), 33);
    choose(module.DCLDINFO, QStringLiteral("CODE_EDI"), 121);
    EXPECT_EQ(pickers, (QStringList{QStringLiteral("country|Выбор страны транспортного средства"),
                                    QStringLiteral("country|Выбор страны назначения")}));
    EXPECT_EQ(text(module.Decl_dkd, "G212"), u"276");
    EXPECT_EQ(text(module.DCLDINFO, "CODE_EDI"), u"276");
    EXPECT_EQ(text(module.DCLDINFO, "NAME_EDI"), u"ГЕРМАНИЯ");
}

// The old code BX is passed as the start value. Of the answered record, CODE goes to PKVID,
// CODE_769 to PKCODE and GROUP_ECO to PKGROUP, so one choice fills three fields.
TEST_F(ValueChoice, PackageKindTakesItsCodesFromTheChosenRecord)
{
    selection->record = {{QStringLiteral("CODE"), QStringLiteral("PX")},
                         {QStringLiteral("CODE_769"), QStringLiteral("12")},
                         {QStringLiteral("GROUP_ECO"), QStringLiteral("3")}};
    goods({});
    choose(module.PK, QStringLiteral("PKVID"), 0,
           {{QStringLiteral("G32"), 1}, {QStringLiteral("PKVID"), QStringLiteral("BX")}});
    EXPECT_EQ(selection->calls, QStringList{QStringLiteral("record 2013|BX")});
    EXPECT_EQ(text(module.PK, "PKVID"), u"PX");
    EXPECT_EQ(text(module.PK, "PKCODE"), u"12");
    EXPECT_EQ(text(module.PK, "PKGROUP"), u"3");
    EXPECT_FALSE(module.ChangeLock()); // the lock held for the write is let go
}

// Without the condition, the document group 03 is passed to the picker, and the name lookup
// follows once the code is chosen.
TEST_F(ValueChoice, Box44KindPicksWithinTheGroupUnlessCondition41)
{
    choose(module.Decl_G44, QStringLiteral("G441"), 131, {{QStringLiteral("GR_DOC"), QStringLiteral("03")}});
    EXPECT_EQ(pickers,
              (QStringList{QStringLiteral("pick|Вид документа гр. 44|03"), QStringLiteral("name|G441")}));
    EXPECT_EQ(text(module.Decl_G44, "G441"), u"03011");
    // ChooseCode leaves the table of the last choice in ChoiceDataSet, and it is still set after
    // the call returns.
    EXPECT_EQ(module.OutputTypes()->ChoiceDataSet, module.Decl_G44);

    pickers.clear();
    // Condition 41 on the declaration switches from the picker limited to a group to the general
    // one. The row still has GR_DOC 03, so the changed picker comes from the condition alone.
    loadConditions({{1, 41}});
    // A null node is accepted for this field. The exact comparison below also shows that no name
    // lookup is recorded on this path.
    module.OutputTypes()->ChooseCode(m_edit.get(), module.Decl_G44, nullptr);
    EXPECT_EQ(pickers, QStringList{QStringLiteral("select|Вид документа гр. 44")});
    EXPECT_EQ(text(module.Decl_G44, "G441"), u"09013");
}

// The picker hands over a TDateTime, so the field is compared as a date value and not as text,
// whose form could depend on the format.
TEST_F(ValueChoice, DateFieldsTakeTheCalendarsDate)
{
    choose(module.Decl_G44, QStringLiteral("G443"), 131);
    EXPECT_EQ(pickers, QStringList{QStringLiteral("date")});
    EXPECT_EQ(module.Decl_G44->FieldByName(QStringLiteral("G443"))->AsVariant().toDate(), QDate(2026, 3, 4));
}

TEST_F(ValueChoice, CancelledOrMissingServiceLeavesTheRecord)
{
    // While this object is in scope, it takes the place of the fixture's services, so the
    // registered fake is not found. The field and kind are the ones that offer 5044 in the key
    // table, hence the empty call list is due to the absent service.
    THostServices none; // no selection service at all
    choose(module.Decl_G44, QStringLiteral("G44INDMARK"), 131,
           {{QStringLiteral("G44INDMARK"), QStringLiteral("A")}});
    EXPECT_EQ(text(module.Decl_G44, "G44INDMARK"), u"A");
    EXPECT_TRUE(selection->calls.isEmpty());
}

// Three of the goods description keys are mapped to groups with other names. G31_15 shows the
// fallback: a key without a mapping is its own group.
TEST(PhraseGroupForKey, GoodsDescriptionsHaveGroupsOfTheirOwn)
{
    EXPECT_EQ(GetPhraseGroupForKey(QStringLiteral("TOVG(/):G31_11")), u"CTG317IZG");
    EXPECT_EQ(GetPhraseGroupForKey(QStringLiteral("TOVG(/):G31_12")), u"CTG317TVZ");
    EXPECT_EQ(GetPhraseGroupForKey(QStringLiteral("TOVG(/):G31_14")), u"CTG31_14");
    EXPECT_EQ(GetPhraseGroupForKey(QStringLiteral("TOVG(/):G31_15")), u"TOVG(/):G31_15");
}

// --- adding to the phrase dictionary (on the workplace's database) -----------------------------

class ValueChoicePhrasesDb : public ::testing::Test
{
protected:
    // The workplace is created first, and the phrase table is opened only after it exists.
    void SetUp() override
    {
        w = std::make_unique<TDmWorkplace>();
        dd->Frase->Open();
    }

    TDmSettings settings;
    std::unique_ptr<TDmWorkplace> w;
    TDialogAnswers answers;
};

TEST_F(ValueChoicePhrasesDb, SelectedGridRowsAreAddedWithTheirCount)
{
    // a car table of its own: the phrase list is the table's, the phrases the workplace's
    TcdsTable cars;
    cars.TableName = QStringLiteral("DECL_AVT");
    cars.FieldDefs().Add(QStringLiteral("MODEL"), ftString, 20);
    cars.FieldDefs().Add(QStringLiteral("KODMRK"), ftString, 3);
    cars.SetCachedUpdates(true);
    cars.CreateDataSet();
    // Each entry maps a field to a phrase column. A row is therefore added as the pair of MODEL in
    // F1 and KODMRK in F2, although the grid shows only MODEL.
    cars.FraseList = {QStringLiteral("MODEL=F1"), QStringLiteral("KODMRK=F2")};
    TcdsTable *t = &cars;
    for (int i = 1; i <= 3; ++i)
        w->append(t, {{QStringLiteral("MODEL"), QStringLiteral("M%1").arg(i)},
                      {QStringLiteral("KODMRK"), QStringLiteral("K%1").arg(i)}});
    TNodeData node(0, 0, QString(), QString(), QStringLiteral("DECL_AVT"));
    const QString group = MakeNodeTableKey(&node);
    // Puts the second row's phrase, M2 with K2, into the dictionary beforehand. Of the three
    // selected rows only M1 and M3 are then new, which gives the count of 2 in the message.
    ASSERT_EQ(AddPhraseValues(group, {QStringLiteral("M2"), QStringLiteral("K2")}, 1), 1);

    TDataSource source;
    source.SetDataSet(t);
    TDBGridEh grid;
    grid.SetDataSource(&source);
    grid.AddColumn(QStringLiteral("MODEL"));
    grid.SetMultiSelect(true);
    grid.SelectRecNos({1, 2, 3});
    // Adding has to visit all the selected rows, so the position is set beforehand and checked
    // afterwards: the user's current row must not move.
    t->SetRecNo(3);
    dm->OutputTypes()->AddToPhrases(&grid, t, &node);
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("2 записи добавлено в список")});
    EXPECT_EQ(t->RecNo(), 3);

    // The same selection again: all three phrases are now present, so no count is shown but a
    // message of its own.
    dm->OutputTypes()->AddToPhrases(&grid, t, &node);
    EXPECT_EQ(answers.texts().last(), u"Все записи уже находятся в списке фраз");
}

} // namespace
