// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/intf/zrn_dbparams.h"
#include "data/intf/zrn_stream.h"
#include "data/intf/zrn_variants.h"
#include "tests/support/expectthrow.h"

#include <gtest/gtest.h>

namespace {

// Checks how query parameters are filled, found and passed on. Values enter a parameter list from
// variant arrays, single variants or argument records, and the type of each parameter follows from
// its value. The name lookup is tested while the list is being renamed, shortened and copied,
// because an answer from an earlier search must not outlive such a change. The last test wraps a
// list in its COM interface, reads it back into a second list as a driver would, and writes
// through the interface into the first.
TEST(TZRNParamsConversion, VariantArrayFillsNamedParametersAndReusesThem)
{
    TParams list;
    TParam *a = list.CreateParam(ftString, QStringLiteral("A"), ptInput);
    a->SetValue(QStringLiteral("old"));
    // Names are split at the semicolon, trimmed and matched to the values by position: A gets
    // 12.34 and B gets "x".
    SetParamsFromVariantArray(QStringLiteral(" A ; B"), QVariantList{12.34, QStringLiteral("x")}, list);
    ASSERT_EQ(list.Count(), 2);
    // Compared by address, because callers may hold a pointer to the parameter across the call.
    EXPECT_EQ(list.Items(0), a) << "the existing parameter is reused";
    // The old string type gives way to that of the new value.
    EXPECT_EQ(a->DataType(), ftFloat);
    EXPECT_EQ(a->Value(), QVariant(12.34));
    EXPECT_EQ(list.Items(1)->Name(), QStringLiteral("B"));
    EXPECT_EQ(list.Items(1)->ParamType(), ptInput);
    EXPECT_EQ(list.Items(1)->DataType(), ftString);
}

// The name index of long lists must answer as the name-by-name search did:
// letter case ignored, the first of twins, and renames, deletions and copies seen.
TEST(TParamsNameIndex, LongListsFindAsTheSearchByNameDid)
{
    // Runs the same steps on a short and a long list, so that both sizes must answer alike.
    for (const int count : {3, 40}) {
        SCOPED_TRACE(count);
        TParams list;
        for (int i = 0; i < count; ++i)
            list.CreateParam(ftInteger, QStringLiteral("P%1").arg(i), ptInput);
        EXPECT_EQ(list.FindParam(QStringLiteral("p1")), list.Items(1));
        EXPECT_EQ(list.FindParam(QStringLiteral("P%1").arg(count - 1)), list.Items(count - 1));
        // A name must match as a whole; "P" is only the beginning of the names present.
        EXPECT_EQ(list.FindParam(QStringLiteral("P")), nullptr);
        EXPECT_FALSE(list.HasDuplicateNames());

        // Differs from P0 in letter case only, which already counts as a duplicate.
        TParam *twin = list.CreateParam(ftInteger, QStringLiteral("p0"), ptInput);
        EXPECT_EQ(list.FindParam(QStringLiteral("P0")), list.Items(0)) << "the first of twins answers";
        EXPECT_TRUE(list.HasDuplicateNames());
        // The rename goes through the parameter and not through the list, yet a lookup made before
        // it must not leave an outdated answer behind.
        twin->SetName(QStringLiteral("Renamed"));
        EXPECT_EQ(list.FindParam(QStringLiteral("RENAMED")), twin);
        EXPECT_FALSE(list.HasDuplicateNames());

        list.Items(1)->SetName(QStringLiteral("Другое"));
        EXPECT_EQ(list.FindParam(QStringLiteral("P1")), nullptr);
        // Case folding has to cover Cyrillic letters as well as Latin ones.
        EXPECT_EQ(list.FindParam(QStringLiteral("ДРУГОЕ")), list.Items(1));

        // With the twin renamed, this removes the last P0 and moves the later parameters down by
        // one position.
        list.Delete(0);
        EXPECT_EQ(list.FindParam(QStringLiteral("P0")), nullptr);
        const TParams copy = list;
        // The hit must be the copy's own parameter, not the one in the source list. The renamed
        // twin was added last, so it is the last item.
        EXPECT_EQ(copy.FindParam(QStringLiteral("renamed")), copy.Items(copy.Count() - 1));
        list.Clear();
        EXPECT_EQ(list.FindParam(QStringLiteral("renamed")), nullptr);
    }
}

TEST(TParamsNameIndex, ParseSqlMakesOneParameterPerNameOfALongStatement)
{
    QString sql = QStringLiteral("select * from t where a in (");
    // Makes C0 to C99, 100 different names.
    for (int i = 0; i < 100; ++i)
        sql += QStringLiteral(":C%1,").arg(i);
    // Two names come again in lower case, while a quoted ':C5' and the cast ::text only look like
    // parameters.
    sql += QStringLiteral(":c0) and b = ':C5' and d::text = :c99");
    TParams list;
    const QString out = list.ParseSQL(sql, true);
    EXPECT_EQ(list.Count(), 100);
    // 100 first uses and two repeats make 102 placeholders, though the list holds just 100
    // parameters.
    EXPECT_EQ(out.count(u'?'), 102);
    EXPECT_TRUE(out.endsWith(QStringLiteral("?) and b = ':C5' and d::text = ?")));
}

struct TVariantParamCase
{
    QVariant value;
    TFieldType type;
};

class TZRNParamsFromVariant : public ::testing::TestWithParam<TVariantParamCase>
{
};

TEST_P(TZRNParamsFromVariant, TakesTheTypeOfTheValue)
{
    TParam p;
    SetParamFromVariant(&p, GetParam().value);
    EXPECT_EQ(p.DataType(), GetParam().type);
    EXPECT_EQ(p.Value(), GetParam().value) << "the value passes unchanged";
}

// The low 32 bits of 2^40 are all zero, so a value cut to 32 bits would arrive as 0 and could not
// pass by chance. An invalid variant has no type to take and gives ftVariant.
INSTANTIATE_TEST_SUITE_P(
    Types, TZRNParamsFromVariant,
    ::testing::Values(TVariantParamCase{QVariant(7), ftInteger}, TVariantParamCase{QVariant(2.5), ftFloat},
                      TVariantParamCase{QVariant(QDate(2020, 1, 2)), ftDate},
                      TVariantParamCase{QVariant(QDateTime(QDate(2020, 1, 2), QTime(10, 0))), ftDateTime},
                      TVariantParamCase{QVariant(QStringLiteral("текст")), ftString},
                      TVariantParamCase{QVariant(true), ftBoolean},
                      // regression: a 64-bit value was cut to 32 bits
                      TVariantParamCase{QVariant(qlonglong(1) << 40), ftLargeint},
                      TVariantParamCase{QVariant(), ftVariant}));

TEST(TZRNParamsConversion, VarRecKindsSetTypesOrRefuse)
{
    TParam p;
    SetParamFromVarRec(&p, QStringLiteral("KOD"), TVarRec::Currency(12.34));
    EXPECT_EQ(p.Name(), QStringLiteral("KOD"));
    EXPECT_EQ(p.DataType(), ftFloat);
    EXPECT_EQ(p.Value(), QVariant(12.34));
    // The same parameter is filled again, so each call must replace the name, type and value of
    // the one before.
    SetParamFromVarRec(&p, QStringLiteral("BIG"), TVarRec(qint64(1) << 40));
    EXPECT_EQ(p.DataType(), ftLargeint);
    EXPECT_EQ(p.Value().toLongLong(), qint64(1) << 40);
    SetParamFromVarRec(&p, QStringLiteral("W"), TVarRec::WideChar(u'Ж'));
    EXPECT_EQ(p.DataType(), ftWideString);
    EXPECT_EQ(p.AsString(), QStringLiteral("Ж"));
    // Exists only to supply a non-null address.
    int object = 0;
    EXPECT_THROW_TEXT(SetParamFromVarRec(&p, QStringLiteral("PTR"), TVarRec::Pointer(&object)),
                      EUnknownParamType, QStringLiteral("Неизвестный тип параметра"));
    // A refused call therefore leaves the parameter partly changed.
    EXPECT_EQ(p.Name(), QStringLiteral("PTR")) << "the name was taken before the refusal";
}

TEST(TZRNVariants, ArgumentsAndVariantsConvertBothWays)
{
    // Longer than the 255 characters of a short string.
    const QString longText(300, u'я');
    const TVarRecArray args{TVarRec(5),
                            TVarRec(true),
                            TVarRec::Char(u'x'),
                            TVarRec::Currency(12.34),
                            TVarRec(QStringLiteral("abc")),
                            TVarRec::WideChar(u'A'),
                            TVarRec(qint64(1) << 33),
                            TVarRec::Pointer(nullptr)};
    const QVariantList v = VarRecsToVariantArray(args).toList();
    ASSERT_EQ(v.size(), 8);
    EXPECT_EQ(v[0], QVariant(5));
    EXPECT_EQ(v[2], QVariant(QStringLiteral("x")));
    EXPECT_EQ(v[3], QVariant(12.34));
    // A wide character turns into its code, 65 for 'A', while the plain character above turns into
    // text.
    EXPECT_EQ(v[5], QVariant(65));
    EXPECT_EQ(v[6].toLongLong(), qint64(1) << 33);
    EXPECT_FALSE(v[7].isValid());
    EXPECT_TRUE(VarRecsToVariantArray({}).toList().isEmpty());

    TVarRecArray back =
        VariantArrayToVarRecArray(QVariantList{7, 1.5, longText, QDate(1899, 12, 31), qlonglong(-9)});
    ASSERT_EQ(back.size(), 5u);
    EXPECT_EQ(back[0].kind, TVarRecKind::Integer);
    EXPECT_EQ(back[1].kind, TVarRecKind::Extended);
    // regression: a text over 255 characters was cut to a short string
    EXPECT_EQ(back[2].value.toString(), longText);
    // Dates become day numbers counted from 30 December 1899, so the 31st is 1.0.
    EXPECT_EQ(back[3].value.toDouble(), 1.0);
    EXPECT_EQ(back[4].kind, TVarRecKind::Int64);
    FreeVarRecArray(back);
    EXPECT_TRUE(back.empty());
    EXPECT_EQ(VarRecToString(TVarRec(false)), QStringLiteral("False"));
    // A pointer has no text form, and the empty optional keeps that apart from an empty string.
    EXPECT_FALSE(VarRecToString(TVarRec::Pointer(nullptr)).has_value());
}

TEST(TZRNParamsIntf, WrapsTheListAndRebuildsItOnTheDriverSide)
{
    TParams client;
    client.CreateParam(ftInteger, QStringLiteral("ND"), ptInput)->SetValue(10);
    client.CreateParam(ftString, QStringLiteral("TEXT"), ptInputOutput)->SetValue(QStringLiteral("abc"));
    // The wrapper works on this very list, so the list has to outlive it.
    auto intf = MakeCom<TZRNParams>(&client);
    ASSERT_EQ(intf->GetCount(), 2);
    ComPtr<IZRNParam> p;
    // With two parameters the valid indexes are 0 and 1; 2 is the first one outside.
    EXPECT_EQ(intf->GetParam(2, p.put()), E_INVALIDARG);
    ASSERT_EQ(intf->GetParam(1, p.put()), S_OK);
    ComPtr<IZRNParamStream> stream = p.As<IZRNParamStream>();
    ASSERT_TRUE(stream);
    ComPtr<IStream> bytes;
    ASSERT_EQ(stream->GetAsStream(bytes.put()), S_OK);
    EXPECT_EQ(ReadWholeStream(bytes.get()), QByteArray("abc"));

    TParams driver;
    // Has the name but neither type nor direction, so both must come from the client's parameter.
    driver.CreateParam(ftUnknown, QStringLiteral("ND"), ptUnknown);
    FillParamsFromIntf(driver, intf.get());
    // ND is matched by name and filled in place, and TEXT is added, which makes two and not three.
    ASSERT_EQ(driver.Count(), 2);
    EXPECT_EQ(driver.Items(0)->DataType(), ftInteger) << "the existing one takes the type and the value";
    EXPECT_EQ(driver.Items(0)->ParamType(), ptInput);
    EXPECT_EQ(driver.Items(0)->Value(), QVariant(10));
    EXPECT_EQ(driver.Items(1)->ParamType(), ptInputOutput);
    EXPECT_EQ(CreateParamsFromIntf(nullptr)->Count(), 0);

    // Loading bytes changes the client's own parameter from string to blob, which shows that the
    // interface writes through.
    ASSERT_EQ(stream->LoadFromStream(NewMemoryStream(QByteArray("\x01\x02", 2)).get()), S_OK);
    EXPECT_EQ(client.Items(1)->DataType(), ftBlob);
    EXPECT_EQ(client.Items(1)->Value().toByteArray(), QByteArray("\x01\x02", 2));
}

} // namespace
