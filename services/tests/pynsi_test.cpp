// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/dialogs/zrn_nsiintf.h"
#include "platform/db/clientdataset.h"
#include "services/tests/pyhosttestsupport.h"

namespace {

// A null list gives an empty string, because the loop condition tests the pointer before each
// count. Two entries INN=7701 and ZAYV=z become "INN=7701;ZAYV=z", the form used in the expected
// calls.
QString joinedStrings(IZRNStrings *list)
{
    QStringList lines;
    for (int i = 0; list && i < list->GetCount(); ++i)
        lines.append(list->GetString(i));
    return lines.join(u';');
}

// Every reference service in one object; records what it was asked.
class TFakeReference final
    : public TInterfacedObject<IZRNNSISelector, IZRNParticipantRegister, IZRNPhraseDictionary,
                               IZRNReferenceChooser, IZRNCurrencyRates>
{
public:
    // Builds a dataset in memory with a single row. The field definitions must precede
    // CreateDataSet, and the values must be set between Append and Post. The names differ in case,
    // so an answer with CODE and NAME proves that the script side converts them to upper case.
    TFakeReference()
    {
        m_record.FieldDefs().Add(QStringLiteral("code"), ftString, 10);
        m_record.FieldDefs().Add(QStringLiteral("Name"), ftString, 40);
        m_record.FieldDefs().Add(QStringLiteral("FULLNAME"), ftString, 40);
        m_record.CreateDataSet();
        m_record.Append();
        m_record.FieldByName(QStringLiteral("code"))->SetAsString(QStringLiteral("796"));
        m_record.FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("ШТ"));
        m_record.FieldByName(QStringLiteral("FULLNAME"))->SetAsString(QStringLiteral("Штука"));
        m_record.Post();
    }

    // IZRNNSISelector
    HRESULT Select(int classifier, const QString &code, QString *chosen, QString *name,
                   const QString &) override
    {
        *chosen = QStringLiteral("C") + code;
        *name = QStringLiteral("Имя");
        // The chosen code is the requested one with a C in front, so 1 comes back as C1. An
        // expected C1 thus shows that the script returned the service's answer and not its own
        // argument.
        return note(QStringLiteral("value %1 %2").arg(classifier).arg(code));
    }
    // The record handed out refers to m_record of this object, positioned on its single row, so
    // the fake has to outlive its use. Detach passes the reference to the caller.
    HRESULT SelectRecord(int classifier, const QString &code, IUnknown **record,
                         const QString &title) override
    {
        *record = static_cast<IZRNDataRecord *>(MakeCom<TZRNDataRecord>(&m_record, false).Detach());
        return note(QStringLiteral("nsi %1 %2 %3").arg(classifier).arg(code, title));
    }
    HRESULT SelectPreference(int, const QString &, const QString &, QString *, QString *,
                             const QString &) override
    {
        return E_NOTIMPL;
    }
    // These methods fail without recording anything; a script function that turned to one of them
    // would show up as a missing entry in m_calls.
    HRESULT Show(int, const QString &) override { return E_INVALIDARG; }
    HRESULT FindRecord(int, const QString &, IUnknown **) override { return E_NOTIMPL; }
    HRESULT CodeExists(int, const QString &) override { return E_NOTIMPL; }
    // IZRNParticipantRegister
    HRESULT ChooseParticipant(int kind, const QString &title, IZRNStrings *params,
                              IZRNStrings *record) override
    {
        // The record is filled before the result is decided, so it holds data even when m_answer
        // says cancelled. A script that looked at the list and ignored the result code would then
        // return a dictionary where the test expects None.
        record->Add(QStringLiteral("inn=7701"));
        return note(QStringLiteral("participant %1 %2 %3").arg(kind).arg(title, joinedStrings(params)));
    }
    HRESULT FindParticipant(const QString &field, const QString &value, IZRNStrings *record) override
    {
        // The mixed-case name checks the conversion of keys here too: the script is expected to
        // see NAME.
        record->Add(QStringLiteral("Name=ООО"));
        return note(QStringLiteral("find %1 %2").arg(field, value));
    }
    HRESULT AddParticipant(int kind, IZRNStrings *values) override
    {
        // Thrown before note, so a rejected addition leaves no entry in m_calls. The text of the
        // exception is what the warning dialog has to show.
        if (m_throw)
            throw EZRNError(QStringLiteral("дубль"));
        return note(QStringLiteral("add %1 %2").arg(kind).arg(joinedStrings(values)));
    }
    HRESULT ChooseBank(const QString &title, IZRNStrings *params, IZRNStrings *record) override
    {
        record->Add(QStringLiteral("bic=044525225"));
        return note(QStringLiteral("bank %1 %2").arg(title, joinedStrings(params)));
    }
    HRESULT AddBank(IZRNStrings *values) override
    {
        return note(QStringLiteral("addbank ") + joinedStrings(values));
    }
    // IZRNPhraseDictionary
    HRESULT ShowPhrases(const QString &key, const QString &title, IZRNStrings *columns,
                        IZRNStrings *record) override
    {
        record->Add(QStringLiteral("f1=А123"));
        return note(QStringLiteral("phrase %1 %2 %3").arg(key, title, joinedStrings(columns)));
    }
    HRESULT ShowWithValues(const QString &key, IZRNStrings *values) override
    {
        return note(QStringLiteral("phrasevalues %1 %2").arg(key, joinedStrings(values)));
    }
    // IZRNReferenceChooser
    HRESULT Choose(const QString &code, const QString &title, IZRNStrings *params,
                   IZRNStrings *record) override
    {
        record->Add(QStringLiteral("kod=") + code);
        // This one code is reported as absent from the classifier whatever m_answer holds, since
        // note lets an explicit answer other than S_OK win. For the other codes m_answer decides.
        const HRESULT answer = code == QLatin1String("TNADDINF") ? ZRN_E_NOTINCLASSIFIER : m_answer;
        return note(QStringLiteral("choose %1 %2 %3").arg(code, title, joinedStrings(params)), answer);
    }
    HRESULT AppendRecord(const QString &code, IZRNStrings *values) override
    {
        return note(QStringLiteral("append %1 %2").arg(code, joinedStrings(values)));
    }
    // IZRNCurrencyRates
    HRESULT GetCrossRate(const QString &from, const QString &to, const QDate &date, double *rate) override
    {
        *rate = 0.9125;
        // The ISO form makes the date readable in the expected call: datetime.date(2024, 1, 10)
        // has to arrive as 2024-01-10. The two rate methods return different numbers, so a test
        // can tell which result went under which key.
        return note(QStringLiteral("cross %1 %2 %3").arg(from, to, date.toString(Qt::ISODate)));
    }
    HRESULT GetRate(const QString &code, const QDate &date, double *rate) override
    {
        *rate = 89.5;
        return note(QStringLiteral("rate %1 %2").arg(code, date.toString(Qt::ISODate)));
    }

    // Calls to all the services in one list, in order; tests join it with a vertical bar.
    QStringList m_calls;
    HRESULT m_answer = S_OK; // of the choosers and of the register's additions
    bool m_throw = false;

private:
    // Records the call, then picks the result: an answer other than S_OK is returned as it is,
    // otherwise m_answer applies. With m_answer at S_FALSE, Select returns S_FALSE, while Choose
    // for TNADDINF still returns its own code.
    HRESULT note(const QString &call, HRESULT answer = S_OK)
    {
        m_calls.append(call);
        return answer == S_OK ? m_answer : answer;
    }
    TClientDataSet m_record;
};

// Runs _system.select_nsi and _system.append_nsi against the fake services. An expression goes
// through eval into the script package, which finds the service through m_server and ends in
// m_reference. Tests then compare three things: the returned value, m_calls and the dialogs in
// m_dialogs.
class PyNsi : public PyHostTest
{
protected:
    void SetUp() override
    {
        // Has to come first: it creates the server and starts the interpreter that the next two
        // lines use.
        PyHostTest::SetUp();
        m_server->AddInterfaceProvider(static_cast<IZRNNSISelector *>(m_reference.get()));
        // One of the table's expressions builds a datetime.date, and the name must exist in the
        // script globals by then.
        RunScriptTextOrThrow(QStringLiteral("import datetime"));
    }
    ComPtr<TFakeReference> m_reference = MakeCom<TFakeReference>();
};

// One row of the selection table. An empty text in asked means that no service may be called. In
// expected, an invalid QVariant stands for None and differs from an empty map, which stands for an
// empty dictionary.
struct TNsiCase
{
    const char *call;  // the _system call
    const char *asked; // what the service was asked
    QVariant expected; // the answer
};

// gtest creates a new fixture for each row, so m_calls starts empty and the rows do not affect
// each other.
class PyNsiSelections : public PyNsi, public ::testing::WithParamInterface<TNsiCase>
{
};

TEST_P(PyNsiSelections, TheCodeChoosesTheServiceAndItsArguments)
{
    const TNsiCase &c = GetParam();
    // The evaluation must come before the next check, because it is what fills m_calls. The
    // expression is printed on failure to identify the row.
    EXPECT_EQ(eval(QString::fromUtf8(c.call)), c.expected) << c.call;
    EXPECT_EQ(m_reference->m_calls.join(u'|'), QString::fromUtf8(c.asked)) << c.call;
}

// The row of the fake's dataset as a script should see it, with the field names in upper case:
// Name becomes NAME.
const QVariantMap kRecord{
    {"CODE", QStringLiteral("796")}, {"NAME", QStringLiteral("ШТ")}, {"FULLNAME", QStringLiteral("Штука")}};

// Takes the map by value, so kRecord stays as it was; a key present in both takes its value from
// the second map.
QVariantMap withItems(QVariantMap map, const QVariantMap &more)
{
    map.insert(more);
    return map;
}

// The code is read from an argument that depends on the reference: KOD for EDIZM, CODE for NSDUL,
// KRNAIM for USLPOST. NSDUL repeats code, name and full name as F1 to F3. DOV drops the unknown X,
// whereas KL54 passes it on. A third argument of 0 replaces the dialog: REGTI looks the
// participant up by INN, and VALUTA asks for the cross rate and then the rate, returning both as
// text. FRASE gives an empty dictionary without asking a service, and an unknown name gives None.
INSTANTIATE_TEST_SUITE_P(
    SelectNsi, PyNsiSelections,
    ::testing::Values(
        TNsiCase{"_system.select_nsi('EDIZM', {'KOD': '796'})", "nsi 2016 796 Выбор единицы измерения",
                 kRecord},
        TNsiCase{"_system.select_nsi('NSDUL', {'F1': '', 'CODE': '01'})", "nsi 2053 01 ",
                 withItems(kRecord, {{"F1", QStringLiteral("796")},
                                     {"F2", QStringLiteral("ШТ")},
                                     {"F3", QStringLiteral("Штука")}})},
        TNsiCase{"_system.select_nsi('USLPOST', {'KODZ': '', 'KRNAIM': 'EXW'})", "nsi 5021 EXW ", kRecord},
        TNsiCase{"_system.select_nsi('TDNGCC', {'CODE': 'X'})", "nsi 2068 X ", kRecord},
        TNsiCase{"_system.select_nsi('ZVGOODS', {'CODE': '1'})", "value 2035 1",
                 QVariantMap{{"CODE", QStringLiteral("C1")}, {"NAME", QStringLiteral("Имя")}}},
        TNsiCase{"_system.select_nsi('DOV', {'INN': '7701', 'ZAYV': 'z', 'X': 'y'})",
                 "participant 4 Выбор перевозчика INN=7701;ZAYV=z",
                 QVariantMap{{"INN", QStringLiteral("7701")}}},
        TNsiCase{"_system.select_nsi('REGTI', {'INN': '7701'})", "participant 16 Выбор организации INN=7701",
                 QVariantMap{{"INN", QStringLiteral("7701")}}},
        TNsiCase{"_system.select_nsi('REGTI', {'INN': '7701'}, 0)", "find INN 7701",
                 QVariantMap{{"NAME", QStringLiteral("ООО")}}},
        TNsiCase{"_system.select_nsi('INFIRM', {'ZAYV': 'z'}, 2)", "participant 32 Выбор организации ZAYV=z",
                 QVariantMap{{"INN", QStringLiteral("7701")}}},
        TNsiCase{"_system.select_nsi('BANKLIST', {'BIC': '044', 'OKPO': '1'})",
                 "bank Справочник банков BIC=044;OKPO=1", QVariantMap{{"BIC", QStringLiteral("044525225")}}},
        TNsiCase{"_system.select_nsi('TRANS', {})",
                 "phrase CTG181 Номер транспортного средства F1=Номер тр. средства;F2=Номер прицепа "
                 "1;F3=Номер прицепа 2;"
                 "F4=Вид тр. средства;F5=Код страны происхождения;F6=VIN;F7=Наименование ТС",
                 QVariantMap{{"F1", QStringLiteral("А123")}}},
        TNsiCase{"_system.select_nsi('TDOC', {})", "phrase T_DOC Тип предшествующего документа F1=Вид",
                 QVariantMap{{"F1", QStringLiteral("А123")}}},
        TNsiCase{"_system.select_nsi('KTAM', {'CODE': '10702', 'DAT': '01.02.2024'})",
                 "choose KTAM Выбор таможни CODE=10702;DAT=01.02.2024",
                 QVariantMap{{"KOD", QStringLiteral("KTAM")}}},
        TNsiCase{"_system.select_nsi('OKSMT', {'ABC2': 'RU'})", "choose OKSMT Выбор страны ABC2=RU",
                 QVariantMap{{"KOD", QStringLiteral("OKSMT")}}},
        TNsiCase{"_system.select_nsi('KL54', {'G5441': 'Иванов', 'X': '1'})", "choose KL54  G5441=Иванов;X=1",
                 QVariantMap{{"KOD", QStringLiteral("KL54")}}},
        TNsiCase{"_system.select_nsi('KL30', {'CODE': '1'})",
                 "choose KL30 Справочник местонахождения товаров CODE=1;"
                 "FIELDS=G301;G301D;G3010;NAME;G30CNTRY;G30POST;G30SUBD;G30CITY;G30STREET",
                 QVariantMap{{"KOD", QStringLiteral("KL30")}}},
        TNsiCase{"_system.select_nsi('VALUTA', {'LAT': 'USD'})", "choose VALUTA  LAT=USD",
                 QVariantMap{{"KOD", QStringLiteral("VALUTA")}}},
        TNsiCase{"_system.select_nsi('VALUTA', {'IN': 'USD', 'OUT': 'EUR', 'DATE': datetime.date(2024, 1, "
                 "10)}, 0)",
                 "cross USD EUR 2024-01-10|rate USD 2024-01-10",
                 QVariantMap{{"calc_val", QStringLiteral("0.9125")}, {"calc_23", QStringLiteral("89.5")}}},
        TNsiCase{"_system.select_nsi('FRASE', {})", "", QVariantMap()},
        TNsiCase{"_system.select_nsi('UNKNOWN', {})", "", QVariant()}));

TEST_F(PyNsi, CancelledOrMissingChoosersGiveNone)
{
    // S_FALSE plays the user's cancel. The fake still fills its records, so the None below has to
    // come from the result code.
    m_reference->m_answer = S_FALSE;
    EXPECT_EQ(eval(QStringLiteral("_system.select_nsi('G33', {})")), QVariant());
    EXPECT_EQ(eval(QStringLiteral("_system.select_nsi('DOV', {})")), QVariant());
    // KL30 counts as a success even when cancelled.
    EXPECT_EQ(eval(QStringLiteral("_system.select_nsi('KL30', {})")),
              QVariant(QVariantMap{{"KOD", QStringLiteral("KL30")}}));

    // The reply is queued before the call that opens the dialog.
    m_dialogs.answer(idOk);
    // Back to success, so that the None below is caused by the missing classifier entry and not by
    // a cancel.
    m_reference->m_answer = S_OK;
    EXPECT_EQ(eval(QStringLiteral("_system.select_nsi('TNADDINF', {'CODE': '8703', 'ADDCODE': ''})")),
              QVariant());
    // An ASSERT, since the next check reads the first dialog and needs it to exist. The 8703 in
    // its text comes from the CODE argument.
    ASSERT_EQ(m_dialogs.shown().size(), 1);
    EXPECT_EQ(m_dialogs.texts()[0],
              QStringLiteral(
                  "Код ТН ВЭД 8703 отсутствует в\r\nклассификаторе дополнительной таможенной информации"));

    // The old server is stopped before it is replaced, as TearDown will stop only the new one. The
    // new server has no providers added, so the lookups find no reference service: selections give
    // None and additions give False.
    m_server->StopServer();
    m_server = MakeServer(m_config.get(), m_wp.path(QStringLiteral("modules")), false, false);
    EXPECT_EQ(eval(QStringLiteral("_system.select_nsi('EDIZM', {'KOD': '1'})")), QVariant());
    EXPECT_EQ(eval(QStringLiteral("_system.select_nsi('VALUTA', {}, 0)")), QVariant());
    EXPECT_EQ(eval(QStringLiteral("_system.append_nsi('DOV', {'INN': '1'})")), QVariant(false));
}

TEST_F(PyNsi, AppendNsiAddsToTheReferenceNamedByTheCode)
{
    struct Row
    {
        const char *call;
        bool expected;
        const char *asked;
    };
    // The kind passed to the register follows from the name: 4 for DOV, 32 for INFIRMNOMESSAGE, 0
    // for REGTI. TRANS needs F1 and BANKLIST a non-empty BIC; without them the answer is False and
    // no service is asked. Extra values such as F8 are passed on unchanged.
    const Row rows[] = {
        {"_system.append_nsi('DOV', {'INN': '7701'})", true, "add 4 INN=7701"},
        {"_system.append_nsi('INFIRMNOMESSAGE', {'NAME': 'ООО'})", true, "add 32 NAME=ООО"},
        // Regression: REGTI used to answer false even when the register accepted.
        {"_system.append_nsi('REGTI', {'INN': '7701'})", true, "add 0 INN=7701"},
        {"_system.append_nsi('TRANS', {'F1': 'А123', 'F8': 'x'})", true, "phrasevalues CTG181 F1=А123;F8=x"},
        {"_system.append_nsi('TRANS', {'F2': 'x'})", false, ""},
        {"_system.append_nsi('BANKLIST', {'BIC': '', 'NAME': 'Банк'})", false, ""},
        {"_system.append_nsi('BANKLIST', {'BIC': '044'})", true, "addbank BIC=044"},
        {"_system.append_nsi('KL54', {'G5441': 'Иванов'})", true, "append KL54 G5441=Иванов"},
        {"_system.append_nsi('FRASE', {'F1': 'x'})", false, ""},
    };
    for (const Row &r : rows) {
        // All rows share one fixture, so the log is emptied before each; otherwise a row would
        // also see the calls of the rows before it.
        m_reference->m_calls.clear();
        EXPECT_EQ(eval(QString::fromUtf8(r.call)), QVariant(r.expected)) << r.call;
        EXPECT_EQ(m_reference->m_calls.join(u'|'), QString::fromUtf8(r.asked)) << r.call;
    }
    // A failure code without an exception gives False and no dialog, unlike the thrown error in
    // the next test. The last check covers the refused rows of the table as well.
    m_reference->m_answer = E_FAIL;
    EXPECT_EQ(eval(QStringLiteral("_system.append_nsi('REGTI', {'INN': '7701'})")), QVariant(false));
    EXPECT_TRUE(m_dialogs.shown().isEmpty());
}

TEST_F(PyNsi, AdditionErrorsAreShownAsWarnings)
{
    // Without an INN the answer is False and the user is told to fill it in. This call runs before
    // m_throw is set, so its warning does not stem from the fake's exception.
    EXPECT_EQ(eval(QStringLiteral("_system.append_nsi('REGTI', {'NAME': 'ООО'})")), QVariant(false));
    m_reference->m_throw = true;
    EXPECT_EQ(eval(QStringLiteral("_system.append_nsi('DOV', {'INN': '1'})")), QVariant(false));
    // Both dialogs must exist before they are read by index. They come in call order: the missing
    // INN first, then the text of the exception thrown by the register.
    ASSERT_EQ(m_dialogs.shown().size(), 2);
    EXPECT_EQ(m_dialogs.shown()[0].type, mtWarning);
    EXPECT_EQ(m_dialogs.texts()[0],
              QStringLiteral("Внимание! Ошибка добавления информации в справочник: \r\nЗаполните ИНН."));
    EXPECT_EQ(m_dialogs.texts()[1],
              QStringLiteral("Внимание! Ошибка добавления информации в справочник: \r\nдубль"));
}

} // namespace
