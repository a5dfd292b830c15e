// SPDX-License-Identifier: GPL-3.0-or-later
// The editors of box 30 (goods location, the KL30 directory) and box 50
// (carriers) on a declaration stored in the workplace's SQLite database.
#include "declaration/editors/editorservices.h"
#include "declaration/editors/g30edit.h"
#include "declaration/editors/g50edit.h"
#include "declaration/pickers/codenamwindow.h"
#include "declaration/tests/dm_fixture.h"
#include "declaration/windows/gtdwindow.h"
#include "declaration/windows/windowservices.h"
#include "framework/controls/gpanel.h"
#include "framework/grids/dbcontrols.h"
#include "framework/util/strutils.h"

#include <QtCore/QScopeGuard>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTabBar>
#include <QtTest/QTest>

namespace {

// Checks the editors of boxes 30 and 50, and the box-54 panels of the main window, on a stored
// declaration. The fixture replaces the editors' services, the table of location kinds and the
// print hook before a test and undoes this afterwards. A test writes fields through setReg,
// carrier and address, drives an editor by its methods or by keys, then reads the register, the
// data sets or the stored rows. Part of the box-50 work happens when the editor is destroyed, so
// several tests close it in an inner block.
const QString s_boxNd = QStringLiteral("10702020/100125/0000030");

// The register and the pickers as a test wants them.
class TBoxFakeServices : public TBoxEditorServices
{
public:
    // What the next choice from the register gives; left without values it stands for a cancelled
    // choice.
    TRegisterRecord participant;
    QList<TRegisterRecord> extra;
    QStringList sent;
    // -1 until AppendParticipant is called, so that no call differs from a call without rows.
    int sentRows = -1;
    QStringList printCodes;
    bool RegisterAvailable() override { return true; }
    bool SelectParticipant(const QString &, const QString &, int, const QString &,
                           TRegisterRecord &record) override
    {
        record = participant;
        return !participant.Values.isEmpty();
    }
    QList<TRegisterRecord> RegisterAddresses(const QString &) override { return extra; }
    bool AppendParticipant(const QStringList &values, int, const QList<TRegisterRecord> &rows) override
    {
        sent = values;
        sentRows = int(rows.size());
        return true;
    }
    void UpdateAddressTexts(int code) override { printCodes << QStringLiteral("address %1").arg(code); }
    void UpdatePartyPrintTexts(int code, bool) override
    {
        printCodes << QStringLiteral("print %1").arg(code);
    }
};

// Sets up one declaration, its register row and six location kinds, with short helpers that write
// to them. The helpers work on current records, so the order of their calls matters.
class BoxEditorsDb : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_saved = SetBoxEditorServices(std::make_unique<TBoxFakeServices>());
        // The service holder owns the fake; this plain pointer lets tests fill and inspect it, and
        // holds until TearDown puts the former services back. The cast relies on the line above.
        services = static_cast<TBoxFakeServices *>(&BoxEditorServices());
        kinds = std::make_unique<TcdsTable>();
        for (const char *name : {"TYPE", "CODE", "NAME", "KRNAME"})
            kinds->AddField<TStringField>(QLatin1String(name), 40);
        kinds->AddField<TIntegerField>(QStringLiteral("SIGN"));
        kinds->CreateDataSet();
        // Kinds 10, 20, 30 and 50 share the bit 0x0001 and differ in the next byte, while 40 and
        // 60 have other bits, so a test can tell which bit causes a behaviour. There is no kind
        // 99: the tests use it as the unknown one.
        for (auto [code, sign] : {std::pair{"10", 0x0101},
                                  {"20", 0x0201},
                                  {"30", 0x0801},
                                  {"40", 0x1002},
                                  {"50", 0x0401},
                                  {"60", 0x0004}}) {
            kinds->Append();
            kinds->FieldByName(QStringLiteral("TYPE"))->SetAsString(QStringLiteral("30"));
            kinds->FieldByName(QStringLiteral("CODE"))->SetAsString(QLatin1String(code));
            kinds->FieldByName(QStringLiteral("NAME"))
                ->SetAsString(QStringLiteral("Вид %1").arg(QLatin1String(code)));
            kinds->FieldByName(QStringLiteral("KRNAME"))
                ->SetAsString(QStringLiteral("Кр %1").arg(QLatin1String(code)));
            kinds->FieldByName(QStringLiteral("SIGN"))->SetAsInteger(sign);
            kinds->Post();
        }
        SetG30KindsTable(kinds.get());
        Tdm &m = *w.dm;
        m.Decl->Open();
        m.PushChangeLock(true);
        TDmWorkplace::append(m.Decl, {{QStringLiteral("ND"), s_boxNd}, {QStringLiteral("TYP_DCL"), 10}});
        TDmWorkplace::append(m.decl_reg, {{QStringLiteral("ND"), s_boxNd}});
        m.PopChangeLock();
        ASSERT_TRUE(m.LocateDecl(s_boxNd));
        // Without a hook the text of G502 is composed from the carriers themselves, which the
        // box-50 tests compare.
        m_savedPrint = SetG50PrintTextHook({});
    }
    void TearDown() override
    {
        // The table is withdrawn while it still exists: kinds is a member of the fixture and goes
        // after TearDown.
        SetG30KindsTable(nullptr);
        CodenamRunner() = m_savedRunner;
        SetG50PrintTextHook(std::move(m_savedPrint));
        SetBoxEditorServices(std::move(m_saved));
    }
    void setReg(const char *name, const QVariant &value)
    {
        TDataSet *reg = w.dm->decl_reg;
        reg->Edit();
        reg->FieldByName(QLatin1String(name))->SetAsVariant(value);
        reg->Post();
    }
    QString reg(const char *name) { return w.dm->decl_reg->FieldByName(QLatin1String(name))->AsString(); }
    // Adds a carrier with the declaration number and a new guid, then the given values. The new
    // row stays current, which carrierGuid relies on; carrier({}) makes the empty carrier that
    // closing the editor removes.
    void carrier(const QVariantMap &values)
    {
        TcdsTable *c = w.dm->DECL_G50;
        c->Append();
        c->FieldByName(QStringLiteral("ND"))->SetAsString(s_boxNd);
        c->FieldByName(QStringLiteral("GUID"))->SetAsString(NewGUIDString());
        for (auto it = values.begin(); it != values.end(); ++it)
            c->FieldByName(it.key())->SetAsVariant(it.value());
        c->Post();
    }
    QString carrierGuid() { return w.dm->DECL_G50->FieldByName(QStringLiteral("GUID"))->AsString(); }
    void address(const QString &guid, const QString &city)
    {
        TcdsTable *a = w.dm->DeclAddr;
        if (!a->Active())
            a->Open();
        a->Append();
        a->FieldByName(QStringLiteral("ND"))->SetAsString(s_boxNd);
        a->FieldByName(QStringLiteral("NGR"))->SetAsString(QStringLiteral("G50"));
        a->FieldByName(QStringLiteral("GUID"))->SetAsString(guid);
        a->FieldByName(QStringLiteral("CITY"))->SetAsString(city);
        a->Post();
    }
    int addresses(const QString &guid)
    {
        // The update writes NGR back to itself, so the data stays the same and the number of
        // affected rows serves as the count of stored addresses.
        return w.exec(w.dm->DeclAddr,
                      QStringLiteral("UPDATE \"DECLADDR\" SET \"NGR\" = \"NGR\" WHERE \"GUID\" = '%1'")
                          .arg(guid)); // the guid is the test's own
    }

    TDmSettings settings;
    TDmWorkplace w;
    TDialogAnswers answers;
    TBoxFakeServices *services = nullptr;
    std::unique_ptr<TcdsTable> kinds;

private:
    std::unique_ptr<TBoxEditorServices> m_saved;
    // Copied when the fixture is constructed, before a test body can replace the runner.
    TCodenamRunner m_savedRunner = CodenamRunner();
    TG50PrintTextHook m_savedPrint;
};

} // namespace

// --- box 30 ---------------------------------------------------------------------------------

TEST_F(BoxEditorsDb, TheSignOfTheKindDecidesTheDocumentType)
{
    EXPECT_EQ(GetG30LocationSign(QStringLiteral("10")), 0x0101);
    EXPECT_EQ(GetG30LocationSign(QStringLiteral("99")), 0) << "an unknown kind restricts nothing";
    EXPECT_EQ(GetG30LocationSign(QString()), 0);
    EXPECT_TRUE(IsG30LicenceKind(QStringLiteral("10")));
    EXPECT_FALSE(IsG30CertificateKind(QStringLiteral("10")));
    EXPECT_TRUE(IsG30CertificateKind(QStringLiteral("20")));
    EXPECT_FALSE(IsG30LicenceKind(QStringLiteral("30"))) << "0x0001 alone is no licence";
    EXPECT_TRUE(G30NumberNotFromRegister(QStringLiteral("40")));
    // One field answers differently by the kind in G300: while that is empty, G301 counts as a
    // warehouse number; with kind 40 it belongs to the directory.
    TField *number = w.dm->decl_reg->FieldByName(QStringLiteral("G301"));
    EXPECT_TRUE(IsG30WarehouseNumberField(number));
    setReg("G300", QStringLiteral("40"));
    EXPECT_FALSE(IsG30WarehouseNumberField(number)) << "0x1000: the number is the directory's";
    EXPECT_TRUE(IsG30Field(number)) << "so the KL30 directory answers it";
    EXPECT_FALSE(IsG30Field(w.dm->decl_reg->FieldByName(QStringLiteral("G300"))));
}

TEST_F(BoxEditorsDb, TypingTheKindAppliesItsDefaults)
{
    TfmG30Edit editor(nullptr, nullptr);
    editor.show();
    auto *kind = qobject_cast<QLineEdit *>(editor.Control(QStringLiteral("ctG300")));
    ASSERT_NE(kind, nullptr);
    // The typed kind and the type before it are the input, name and type the expected result. Kind
    // 10 turns an empty type into 1 but keeps a 2 that is already there, while kind 50 clears a 2.
    const struct
    {
        const char *code, *typeBefore, *name, *type;
    } cases[] = {
        {"10", "", "Кр 10", "1"}, {"20", "", "Кр 20", "2"}, {"10", "2", "Кр 10", "2"}, // a filled type stays
        {"30", "1", "", "1"},     {"50", "2", "Кр 50", ""}, {"", "1", "", ""},
        {"99", "", "", ""}, // sign 0: only the short name, which is empty
    };
    // Neighbouring cases differ in the code, so a case is a true change of the kind and not a
    // repeat of what the field holds.
    for (const auto &c : cases) {
        setReg("G3010", QString::fromLatin1(c.typeBefore));
        // An old name is put in first so that clearing it shows, as for kind 30 and for the
        // emptied kind.
        setReg("G30DOCNAME", QStringLiteral("старое"));
        kind->setFocus();
        kind->selectAll();
        // Typing an empty string would send no key, so the empty kind is made by deleting the
        // selected text.
        if (*c.code)
            QTest::keyClicks(kind, QString::fromLatin1(c.code));
        else
            QTest::keyClick(kind, Qt::Key_Delete);
        // Read without leaving the field or closing the editor: the defaults have to be applied
        // while typing.
        EXPECT_EQ(reg("G30DOCNAME"), QString::fromUtf8(c.name)) << c.code;
        EXPECT_EQ(reg("G3010"), QString::fromLatin1(c.type)) << c.code << " " << c.typeBefore;
        // The label shows the kind's full name. It is empty for the empty kind and for 99, the one
        // code here that begins with 9.
        EXPECT_EQ(editor.lbKindName->text(),
                  *c.code && c.code[0] != '9' ? QStringLiteral("Вид ") + c.code : QString());
    }
    editor.hide();
}

TEST_F(BoxEditorsDb, TheKindDecidesWhichControlsTheUserFills)
{
    setReg("G300", QStringLiteral("60")); // the place's name only
    auto window = std::make_unique<TfmGTD>(nullptr, nullptr);
    TfmG30Edit editor(window.get(), window.get());
    editor.PrepareEdit(false);
    // True for a line edit that accepts input; a control that is missing or of another class
    // answers false, like a read-only one.
    const auto open = [&](const char *name) {
        auto *edit = qobject_cast<QLineEdit *>(editor.Control(QLatin1String(name)));
        return edit && !edit->isReadOnly();
    };
    EXPECT_TRUE(open("ctG30"));
    EXPECT_FALSE(open("ctG301"));
    EXPECT_FALSE(open("ctG30DOCNAME"));
    EXPECT_FALSE(open("ctG30ZONE"));
    setReg("G300", QStringLiteral("40")); // the rules follow the change at once
    EXPECT_TRUE(open("ctG301"));
    EXPECT_FALSE(open("ctG30"));
    setReg("G300", QString());
    EXPECT_TRUE(open("ctG30ZONE")) << "sign 0: everything may be filled";
}

TEST_F(BoxEditorsDb, TheDirectoryFillsTheBoxAndTakesNewPlacesOnce)
{
    setReg("G300", QStringLiteral("10"));
    setReg("G301", QStringLiteral("10702/1"));
    // an empty date of the key would be stored as the day of posting
    setReg("G301D", QDate(2024, 3, 1));
    setReg("G30CITY", QStringLiteral("Москва"));
    setReg("G30HOUSE", QStringLiteral("1"));
    setReg("G30AEODOCKINDCODE", QStringLiteral("09034"));
    AddG30ToKL30(0);
    TcdsTable *kl = dd->KL30;
    ASSERT_EQ(kl->RecordCount(), 1);
    EXPECT_EQ(kl->FieldByName(QStringLiteral("CODE"))->AsString(), QStringLiteral("10"));
    EXPECT_TRUE(kl->FieldByName(QStringLiteral("G30AEODOCKINDCODE"))->AsString().isEmpty()) << "not stored";
    // Nothing has changed since the first call, so this one must find the duplicate, say so once
    // and add no row.
    AddG30ToKL30(0);
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("Уже в списке")});
    EXPECT_EQ(kl->RecordCount(), 1);
    setReg("G30HOUSE", QStringLiteral("2"));
    AddG30ToKL30(0);
    EXPECT_EQ(kl->RecordCount(), 1) << "the house is no part of the duplicate key";
    setReg("G30STREET", QStringLiteral("Тверская"));
    AddG30ToKL30(0);
    EXPECT_EQ(kl->RecordCount(), 2) << "the street is";

    // another place is chosen: box 30 takes it, the certificate's kind code stays
    kl->Last();
    // The row gets two marks: a zone by which the picker's replacement finds it, and a kind code
    // unlike the box's 09034, so that copying the code would show.
    kl->Edit();
    kl->FieldByName(QStringLiteral("G30ZONE"))->SetAsString(QStringLiteral("Z-7"));
    kl->FieldByName(QStringLiteral("G30AEODOCKINDCODE"))->SetAsString(QStringLiteral("11111"));
    kl->Post();
    // Emptied in the box, so the house "2" expected below can come from the directory row alone.
    setReg("G30HOUSE", QString());
    // Takes the place of the picker's window: moves the table to the wanted row and answers 1, a
    // choice made.
    CodenamRunner() = [](const TCodenamRequest &request) {
        request.Table->Locate(QStringLiteral("G30ZONE"), QStringLiteral("Z-7"));
        return 1;
    };
    ASSERT_TRUE(FillG30FromKL30(0));
    EXPECT_EQ(reg("G30ZONE"), QStringLiteral("Z-7"));
    EXPECT_EQ(reg("G30HOUSE"), QStringLiteral("2"));
    EXPECT_EQ(reg("G30STREET"), QStringLiteral("Тверская"));
    EXPECT_EQ(reg("G30AEODOCKINDCODE"), QStringLiteral("09034"));
    EXPECT_EQ(w.dm->decl_reg->State(), dsBrowse) << "posted";

    // Here 2 plays the cancelled window. The zone is then set to a value the directory does not
    // have, so a copy would be noticed.
    CodenamRunner() = [](const TCodenamRequest &) { return 2; };
    setReg("G30ZONE", QStringLiteral("мой"));
    EXPECT_FALSE(FillG30FromKL30(0));
    EXPECT_EQ(reg("G30ZONE"), QStringLiteral("мой")) << "a cancelled pick changes nothing";
}

// --- box 50 ---------------------------------------------------------------------------------

TEST_F(BoxEditorsDb, WithoutCarriersOneEmptyIsMadeAndGoesAgainOnClosing)
{
    {
        // The inner block ends the editor's life before the checks that follow, since its
        // destruction removes the empty carrier made on opening.
        TfmG50Edit editor;
        EXPECT_EQ(editor.windowTitle(), QStringLiteral("Сведения о перевозчике товаров"));
        ASSERT_EQ(editor.Tabs->count(), 1);
        EXPECT_EQ(editor.Tabs->tabText(0), QStringLiteral("Перевозчик 1"));
        EXPECT_EQ(w.dm->DECL_G50->RecordCount(), 1);
    }
    EXPECT_EQ(w.dm->DECL_G50->RecordCount(), 0);
    EXPECT_EQ(w.count(w.dm->DECL_G50, s_boxNd), 0);
    EXPECT_TRUE(reg("G502").isEmpty());
}

TEST_F(BoxEditorsDb, TheFirstCarrierComposesItsAddressAndDeletingRenumbers)
{
    carrier({{QStringLiteral("NAME"), QStringLiteral("Первый")}});
    // Read at once, while the carrier just added is current; its address is tied to it by this
    // guid.
    const QString first = carrierGuid();
    address(first, QStringLiteral("Тверь"));
    carrier({{QStringLiteral("NAME"), QStringLiteral("Второй")}});
    const QString second = carrierGuid();
    address(second, QStringLiteral("Псков"));
    carrier({{QStringLiteral("NAME"), QStringLiteral("Третий")}});
    {
        TfmG50Edit editor;
        ASSERT_EQ(editor.Tabs->count(), 3);
        w.dm->DECL_G50->First();
        EXPECT_EQ(w.dm->DECL_G50->FieldByName(QStringLiteral("ADDR"))->AsString(), QStringLiteral("Тверь"));
        w.dm->DECL_G50->Next();
        EXPECT_TRUE(w.dm->DECL_G50->FieldByName(QStringLiteral("ADDR"))->AsString().isEmpty())
            << "only the first";
        // The answer is given before the call, because CloseTab asks its question while it runs.
        answers.answer(idYes);
        editor.CloseTab(1);
        ASSERT_EQ(editor.Tabs->count(), 2);
        EXPECT_EQ(editor.Tabs->tabText(1), QStringLiteral("Перевозчик 2"));
        EXPECT_EQ(w.count(w.dm->DECL_G50, s_boxNd), 2);
        EXPECT_EQ(addresses(second), 0) << "the carrier's addresses went with it";
        EXPECT_EQ(addresses(first), 1);
        answers.answer(idNo);
        editor.CloseTab(0);
        EXPECT_EQ(editor.Tabs->count(), 2) << "No keeps it";
    }
    // Written by the time the editor is gone: one line per carrier, joined by CRLF. The first has
    // its composed address after the name; the former third has no address and shows its name
    // alone.
    EXPECT_EQ(reg("G502"), QStringLiteral("Первый, Тверь\r\nТретий"));
}

TEST_F(BoxEditorsDb, ACarrierIsAPersonByItsDocumentAndTheRegisterFillsIt)
{
    // The document number is the one value given, and it is enough to make the carrier a person.
    carrier({{QStringLiteral("DOCNUM"), QStringLiteral("123456")}});
    TfmG50Edit editor;
    EXPECT_TRUE(editor.FLBox->isChecked());
    // The new carrier has no document, so the check box goes off. It is also the current one, and
    // the register's data below goes into it and not into the first.
    editor.AddCarrier();
    EXPECT_EQ(editor.Tabs->tabText(1), QStringLiteral("Перевозчик 2"));
    EXPECT_FALSE(editor.FLBox->isChecked());
    // The register's names differ from the carrier's: ZAYV becomes NAME, PASSPD becomes DOCDATE,
    // and POST with CITY makes up ADDR.
    TRegisterRecord record;
    record.Values = {{QStringLiteral("GUID"), QStringLiteral("{REG}")},
                     {QStringLiteral("ZAYV"), QStringLiteral("ООО Вектор")},
                     {QStringLiteral("INN"), QStringLiteral("7701000001")},
                     {QStringLiteral("PASSPD"), QDate(2024, 2, 1)},
                     {QStringLiteral("POST"), QStringLiteral("101000")},
                     {QStringLiteral("CITY"), QStringLiteral("Москва")},
                     {QStringLiteral("DRIVER"), QStringLiteral("Петров")}};
    services->participant = record;
    TRegisterRecord extra;
    extra.Values = {{QStringLiteral("CITY"), QStringLiteral("Тула")}};
    services->extra = {extra};
    editor.SelectFromRegister();
    TcdsTable *c = w.dm->DECL_G50;
    EXPECT_EQ(c->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("ООО Вектор"));
    EXPECT_EQ(DateTimeToQDate(c->FieldByName(QStringLiteral("DOCDATE"))->AsDateTime()), QDate(2024, 2, 1));
    EXPECT_EQ(c->FieldByName(QStringLiteral("ADDR"))->AsString(), QStringLiteral("101000, Москва"));
    const QString guid = carrierGuid();
    EXPECT_EQ(addresses(guid), 2) << "the participant's address and its additional one";

    // The way back: the carrier's fields are sent under the register's names, as NAME=value
    // strings.
    editor.AppendToDict(nullptr, nullptr);
    EXPECT_TRUE(services->sent.contains(QStringLiteral("ZAYV=ООО Вектор")));
    // Days are counted from 1899-12-30: 2024-01-01 is 45292, and 31 more give 45323 for
    // 2024-02-01.
    EXPECT_TRUE(services->sent.contains(QStringLiteral("PASSPD=45323"))) << "dates as day numbers";
    EXPECT_FALSE(services->sent.contains(QStringLiteral("KPP="))) << "only filled fields";
    EXPECT_TRUE(services->sent.contains(QStringLiteral("POST=101000")));
    EXPECT_TRUE(services->sent.contains(QStringLiteral("ADRESS=101000, Москва")));
    // Of the two addresses the main one travels inside the values as POST and ADRESS, which leaves
    // one row, the one with Тула.
    EXPECT_EQ(services->sentRows, 1) << "the carrier's other address only";
}

TEST_F(BoxEditorsDb, EmptyCarriersGoAndThePrintTextComesThroughTheHook)
{
    carrier({{QStringLiteral("NAME"), QStringLiteral("Оставить")}});
    // The two empty carriers do have ND and GUID, so these fields do not count as content.
    carrier({});
    carrier({});
    QString asked;
    // The hook replaces the composed text: it gets the declaration's number, and its answer goes
    // into G502 unchanged.
    SetG50PrintTextHook([&asked](const QString &nd) {
        asked = nd;
        return QStringLiteral("текст графы 50");
    });
    {
        // Opened and closed at once: by the end of this block the empty carriers are dropped and
        // the hook has been asked.
        TfmG50Edit editor;
    }
    EXPECT_EQ(w.count(w.dm->DECL_G50, s_boxNd), 1);
    EXPECT_EQ(asked, s_boxNd);
    EXPECT_EQ(reg("G502"), QStringLiteral("текст графы 50"));
}

// Regression: the carriers could be changed on a locked declaration.
TEST_F(BoxEditorsDb, ALockedDeclarationsCarriersAreReadOnly)
{
    carrier({});
    // Written before the lock; closing the editor must not replace it.
    setReg("G502", QStringLiteral("прежний"));
    ASSERT_TRUE(w.dm->LockDecl(QString()));
    ASSERT_TRUE(w.dm->IsDeclBlocked());
    {
        TfmG50Edit editor;
        EXPECT_TRUE(editor.IsReadOnly());
        EXPECT_FALSE(editor.miAddCarrier->isEnabled());
        auto *name = qobject_cast<QPlainTextEdit *>(editor.Control(QStringLiteral("ctName")));
        ASSERT_NE(name, nullptr);
        EXPECT_TRUE(name->isReadOnly());
        // Called directly, since a disabled menu item does not show that the methods themselves
        // refuse.
        editor.AddCarrier();
        editor.CloseTab(0);
        EXPECT_EQ(editor.Tabs->count(), 1);
    }
    EXPECT_EQ(w.count(w.dm->DECL_G50, s_boxNd), 1) << "the empty carrier stays on a locked declaration";
    EXPECT_EQ(reg("G502"), QStringLiteral("прежний"));
}

TEST(G50Maps, CarrierAddressAndDriver)
{
    EXPECT_EQ(G50CarrierMap().size(), 27);
    EXPECT_EQ(G50AddressMap().size(), 16);
    EXPECT_EQ(G50DriverParts(QStringLiteral("Петров")), (QStringList{"Петров", "", ""}));
    // Leading and double spaces vanish. The first two words fill the first two parts, and the rest
    // stays together in the third.
    EXPECT_EQ(G50DriverParts(QStringLiteral(" Петров  Пётр Иванович оглы")),
              (QStringList{"Петров", "Пётр", "Иванович оглы"}));
    // Three parts come back even for an empty text, so they can be taken by index.
    EXPECT_EQ(G50DriverParts(QString()), (QStringList{"", "", ""}));
}

// --- box 54 of the main sheet ------------------------------------------------------------------

TEST_F(BoxEditorsDb, TheBox54PanelsShowTheirLinksOpenTheDirectoryAndUnlink)
{
    // The identity document has an id and the type "X", which the caption shows as loaded. The
    // contract's link stays empty and reads as not linked.
    setReg("G54DOCID_P", QStringLiteral("7f3a"));
    setReg("G54DOCIDTYPE_P", QStringLiteral("X"));
    setReg("G54INDMARK_P", QStringLiteral("0"));
    QStringList asked;
    TBoxDirectories fake;
    fake.IsDeclarantField = [](const QString &name) { return name == u"G541FIO" || name == u"G5411"; };
    // Notes the surname it was asked for and answers false, as when nobody is chosen.
    fake.SelectDeclarant = [&asked](int, const QString &surname) {
        asked << surname;
        return false;
    };
    TBoxDirectories saved = SetBoxDirectories(fake);
    // The fixture's TearDown does not restore the directories. The guard does, also when an ASSERT
    // leaves the test early, and before the list "asked", which the fake refers to, is destroyed.
    const auto restore = qScopeGuard([&saved] { SetBoxDirectories(std::move(saved)); });
    w.dm->Decl->Edit();
    w.dm->Decl->FieldByName(QStringLiteral("G541FIO"))->SetAsString(QStringLiteral("Иванов"));
    w.dm->Decl->Post();

    TfmGTD window(nullptr, nullptr);
    TGPanel *contract = window.Panel(QStringLiteral("G54_1"));
    TGPanel *person = window.Panel(QStringLiteral("G54_2"));
    ASSERT_TRUE(contract && person);
    EXPECT_EQ(contract->Caption(), QStringLiteral("\n\r1. Договор таможенного представителя (не привязан)"));
    EXPECT_EQ(person->Caption(), QStringLiteral("2. Документ удостоверяющий личность (загружено)"));

    window.PanelClick(contract);
    EXPECT_EQ(asked, QStringList{QStringLiteral("Иванов")}) << "any of the panels opens the directory";
    // The second way to the directory: a request for a field's value, which gets there because the
    // fake names G5411 a declarant field.
    window.SelectDictValue(nullptr, w.dm->decl_reg->FieldByName(QStringLiteral("G5411")));
    EXPECT_EQ(asked.size(), 2);

    // Unlinking clears the id, the type and the mark together, and the caption follows without
    // reopening the window.
    window.miUnlinkClick(person);
    EXPECT_TRUE(reg("G54DOCID_P").isEmpty());
    EXPECT_TRUE(reg("G54DOCIDTYPE_P").isEmpty());
    EXPECT_TRUE(reg("G54INDMARK_P").isEmpty());
    EXPECT_EQ(person->Caption(), QStringLiteral("2. Документ удостоверяющий личность (не привязан)"));

    // without a selection of linked documents nothing is written
    window.miLinkClick(contract);
    EXPECT_TRUE(reg("G54DOCID_B").isEmpty());
    EXPECT_FALSE(answers.texts().isEmpty()) << "the missing selection says so";
}
