// SPDX-License-Identifier: GPL-3.0-or-later
// The fields only the receivers get: what the row functions send for a
// record, under which Output rules, and the party address records.
#include "declaration/model/fieldsettings.h"
#include "declaration/model/pendingservices.h"
#include "exchange/tests/unload_fixture.h"
#include "exchange/unload/unloadrowfields.h"

namespace {

const QString s_head = QStringLiteral("DBRHEAD.DBF");

std::unique_ptr<TClientDataSet> RowFieldsMem(const QStringList &columns, const QVariantList &row)
{
    QList<std::pair<const char *, TFieldType>> defs;
    QList<QByteArray> names;
    for (const QString &c : columns)
        names << c.toLatin1();
    for (const QByteArray &n : names)
        defs.append({n.constData(), ftString});
    return UnloadMem(defs, {row});
}

class UnloadRowFields : public ::testing::Test, public TUnloadWorkplace
{
protected:
    // The one value sent under TABLE.FIELD; "<none>" when not sent, "<n values>" when sent more than once.
    static QVariant sent(const TRecordingReceiver &r, const QString &table, const char *field)
    {
        const QVariantList v = r.values.value(table + u'.' + QLatin1String(field));
        if (v.isEmpty())
            return QStringLiteral("<none>");
        if (v.size() > 1)
            return QStringLiteral("<%1 values>").arg(v.size());
        return v.first();
    }
};

} // namespace

TEST_F(UnloadRowFields, HeadSendsOnlyOutputFieldsAndTheMainPartyUnderTheAlternativeNames)
{
    declare(QStringLiteral("N1"),
            {{QStringLiteral("TYP_DCL"), 1},
             {QStringLiteral("G022"), QStringLiteral("ГЛАВНЫЙ")},
             {QStringLiteral("G022A"), QStringLiteral("ДРУГОЙ")},
             {QStringLiteral("G027"), QStringLiteral("7701")},
             {QStringLiteral("G081"), QStringLiteral("8-1")}},
            0,
            {{QStringLiteral("G070"), QStringLiteral("70")},
             {QStringLiteral("G02MAILTO"), QStringLiteral("a@b.ru")},
             {QStringLiteral("G0231"), QStringLiteral("RU")},
             {QStringLiteral("G0231N"), QStringLiteral("РОССИЯ")},
             {QStringLiteral("G0231AA"), QStringLiteral("DE")},
             {QStringLiteral("G0231AN"), QStringLiteral("ГЕРМАНИЯ")},
             {QStringLiteral("G023POST"), QStringLiteral("101000")}});
    notOutput(QStringLiteral("ctG02MAILTO"), 1);
    TRecordingReceiver r;
    DeclHeadRowFields(1, m.Decl, s_head);
    EXPECT_EQ(sent(r, s_head, "G070"), QVariant(QStringLiteral("70")));
    EXPECT_EQ(sent(r, s_head, "G02MAILTO"), QVariant(QStringLiteral("<none>")))
        << "its control is not output";
    EXPECT_EQ(sent(r, s_head, "G022A"), QVariant(QStringLiteral("ГЛАВНЫЙ")));
    EXPECT_EQ(sent(r, s_head, "G0271"), QVariant(QStringLiteral("7701")));
    EXPECT_EQ(sent(r, s_head, "G023APOST"), QVariant(QStringLiteral("101000")));
    EXPECT_EQ(sent(r, s_head, "G0231AA"), QVariant(QStringLiteral("RU")));
    EXPECT_EQ(sent(r, s_head, "G0231N"), QVariant(QStringLiteral("ГЕРМАНИЯ")));
    EXPECT_EQ(sent(r, s_head, "G0231AN"), QVariant(QStringLiteral("РОССИЯ")));
    EXPECT_EQ(sent(r, s_head, "G084C"), QVariant(QStringLiteral("8-1")));
    EXPECT_EQ(sent(r, s_head, "GTDND"), QVariant(QStringLiteral("N1")));
    EXPECT_EQ(sent(r, s_head, "G54DOCKINDCODE_D"), QVariant(QStringLiteral("11004")));
}

TEST_F(UnloadRowFields, BlankAlternativePartySkipsItsFieldsButSwapsTheCountryNames)
{
    declare(QStringLiteral("N2"),
            {{QStringLiteral("TYP_DCL"), 1},
             {QStringLiteral("G022"), QStringLiteral("ГЛАВНЫЙ")},
             {QStringLiteral("G022A"), QStringLiteral(" \r\n ")}},
            0,
            {{QStringLiteral("G0231N"), QStringLiteral("РОССИЯ")},
             {QStringLiteral("G0231AN"), QStringLiteral("ГЕРМАНИЯ")}});
    TRecordingReceiver r;
    DeclHeadRowFields(1, m.Decl, s_head);
    EXPECT_EQ(sent(r, s_head, "G022A"), QVariant(QStringLiteral("<none>")));
    EXPECT_EQ(sent(r, s_head, "G023APOST"), QVariant(QStringLiteral("<none>")));
    EXPECT_EQ(sent(r, s_head, "G0231N"), QVariant(QStringLiteral("ГЕРМАНИЯ")));
    EXPECT_EQ(sent(r, s_head, "G0231AN"), QVariant(QStringLiteral("РОССИЯ")));
}

TEST_F(UnloadRowFields, DocumentAndPaymentListsIgnoreTheOutputSettings)
{
    declare(QStringLiteral("N3"), {{QStringLiteral("TYP_DCL"), 1}}, 0);
    for (const char *control : {"ctGR_DOC", "ctG47_ND", "ctG44INDMARK"})
        notOutput(QLatin1String(control), 1);
    auto doc = RowFieldsMem({QStringLiteral("GR_DOC"), QStringLiteral("G44INDMARK")}, {"01", "1"});
    auto pay = RowFieldsMem({QStringLiteral("G47_ND"), QStringLiteral("G47FEES")}, {"5", "12"});
    notOutput(QStringLiteral("ctG47:G47FEES"), 1);
    TRecordingReceiver r;
    G44DocRowFields(1, doc.get(), QStringLiteral("DBRTECHD.DBF"));
    PaymentRowFields(1, pay.get(), QStringLiteral("DBRPLATR.DBF"));
    EXPECT_EQ(sent(r, QStringLiteral("DBRTECHD.DBF"), "GR_DOC"), QVariant(QStringLiteral("01")));
    EXPECT_EQ(sent(r, QStringLiteral("DBRTECHD.DBF"), "G44INDMARK"), QVariant(QStringLiteral("<none>")));
    EXPECT_EQ(sent(r, QStringLiteral("DBRPLATR.DBF"), "G47_ND"), QVariant(QStringLiteral("5")));
    EXPECT_EQ(sent(r, QStringLiteral("DBRPLATR.DBF"), "G47FEES"), QVariant(QStringLiteral("<none>")))
        << "G47FEES keeps its own control ctG47:G47FEES";
}

struct TIndMarkCase
{
    bool transit;
    const char *date;
    const char *value;
    QVariant expected;
};

class UnloadIndMark : public UnloadRowFields, public ::testing::WithParamInterface<TIndMarkCase>
{
};

TEST_P(UnloadIndMark, ReplacesTheMarkAsTheSettingsSay)
{
    const TIndMarkCase &c = GetParam();
    typeConditions({{80, 7}});
    const TCheckEEC previous = SetCheckEECHandler([](const QString &) { return true; });
    declare(QStringLiteral("N4"),
            {{QStringLiteral("TYP_DCL"), c.transit ? 80 : 1},
             {QStringLiteral("G542"), QDate::fromString(QLatin1String(c.date), Qt::ISODate)}},
            0, {{QStringLiteral("G54INDMARK_P"), QLatin1String(c.value)}});
    TRecordingReceiver r;
    WriteIndMarkValue(s_head, QStringLiteral("G54INDMARK_P"),
                      m.decl_reg->FieldByName(QStringLiteral("G54INDMARK_P")), QString(), -1);
    SetCheckEECHandler(previous);
    EXPECT_EQ(sent(r, s_head, "G54INDMARK_P"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnloadIndMark,
                         ::testing::Values(TIndMarkCase{false, "2025-01-10", "1", 0},
                                           TIndMarkCase{false, "2025-01-10", "2", QStringLiteral("2")},
                                           TIndMarkCase{true, "2025-04-02", "2", 1},
                                           TIndMarkCase{true, "2025-04-02", "0", 1},
                                           TIndMarkCase{true, "2025-04-02", "1", QStringLiteral("1")},
                                           TIndMarkCase{true, "2025-03-31", "1", 0}));

TEST_F(UnloadRowFields, DtsPartiesSwapWithTheirAlternativeFields)
{
    declare(QStringLiteral("N5"), {{QStringLiteral("TYP_DCL"), 1}}, 0);
    auto head = RowFieldsMem({QStringLiteral("D022"), QStringLiteral("D022A"), QStringLiteral("D02_KPP"),
                              QStringLiteral("D02A_KPP"), QStringLiteral("D092"), QStringLiteral("D092A")},
                             {"ГЛАВНЫЙ", "ДРУГОЙ", "111", "222", "ПОКУПАТЕЛЬ", ""});
    TRecordingReceiver r;
    DtsHeadRowFields(2001, head.get(), QStringLiteral("SBRHEAD.DBF"));
    const QString t = QStringLiteral("SBRHEAD.DBF");
    EXPECT_EQ(sent(r, t, "D022"), QVariant(QStringLiteral("ДРУГОЙ")));
    EXPECT_EQ(sent(r, t, "D022A"), QVariant(QStringLiteral("ГЛАВНЫЙ")));
    EXPECT_EQ(sent(r, t, "D02_KPP"), QVariant(QStringLiteral("222")));
    EXPECT_EQ(sent(r, t, "D02A_KPP"), QVariant(QStringLiteral("111")));
    EXPECT_EQ(sent(r, t, "D02UITNCODE"), QVariant(QString())) << "an absent field sends the empty text";
    EXPECT_EQ(sent(r, t, "D092"), QVariant(QStringLiteral("ПОКУПАТЕЛЬ")));
    EXPECT_EQ(sent(r, t, "D092A"), QVariant(QStringLiteral("<none>")));
}

TEST_F(UnloadRowFields, AddressRecordReadsTheAlternativePartysFields)
{
    auto reg = RowFieldsMem({QStringLiteral("G023APOST"), QStringLiteral("G0231A"), QStringLiteral("G0231AN"),
                             QStringLiteral("G023ASUBD"), QStringLiteral("G02ADISTRICT"),
                             QStringLiteral("G023ACITY"), QStringLiteral("G02ATOWN")},
                            {"101000", "DE", "ГЕРМАНИЯ", "BY", "Mitte", "Berlin", ""});
    const QString t = QStringLiteral("DCLADDR");
    {
        TRecordingReceiver r;
        WriteAddressRecord(t, QStringLiteral("G02"), QStringLiteral("A"), false, -1, reg.get(),
                           QStringLiteral("1"));
        EXPECT_EQ(r.events.first(), QStringLiteral("StartRecord DCLADDR"));
        EXPECT_EQ(r.events.last(), QStringLiteral("EndRecord DCLADDR"));
        EXPECT_EQ(sent(r, t, "NGR"), QVariant(QStringLiteral("G02A")));
        EXPECT_EQ(sent(r, t, "POSTALCODE"), QVariant(QStringLiteral("101000")));
        EXPECT_EQ(sent(r, t, "COUNTRYCODE"), QVariant(QStringLiteral("DE")));
        EXPECT_EQ(sent(r, t, "COUNTRYNAME"), QVariant(QStringLiteral("ГЕРМАНИЯ")));
        EXPECT_EQ(sent(r, t, "REGION"), QVariant(QStringLiteral("BY")));
        EXPECT_EQ(sent(r, t, "DISTRICT"), QVariant(QStringLiteral("Mitte")));
        EXPECT_EQ(sent(r, t, "CITY"), QVariant(QStringLiteral("Berlin")));
        EXPECT_EQ(sent(r, t, "TOWN"), QVariant(QString()));
    }
    TRecordingReceiver r;
    WriteAddressRecord(t, QStringLiteral("G02"), QStringLiteral("A"), true, -1, reg.get(),
                       QStringLiteral("1"));
    EXPECT_EQ(sent(r, t, "TOWN"), QVariant(QStringLiteral("Berlin"))) << "the town flag takes the city";
    EXPECT_EQ(sent(r, t, "CITY"), QVariant(QStringLiteral("<none>")));
}

TEST_F(UnloadRowFields, MarkedFieldsCarryTheOutputTag)
{
    declare(QStringLiteral("N6"), {{QStringLiteral("TYP_DCL"), 1}}, 0);
    notOutput(QStringLiteral("ctG50INN"), 1);
    auto rows = RowFieldsMem({QStringLiteral("NAME"), QStringLiteral("INN")}, {"X", "1"});
    MarkExportedFields(1, rows.get(), QStringLiteral("ctG50"));
    EXPECT_EQ(rows->FieldByName(QStringLiteral("NAME"))->Tag(), UnloadOutputTag);
    EXPECT_EQ(rows->FieldByName(QStringLiteral("INN"))->Tag(), 0);
}
