// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/config/programsettings.h"
#include "services/config/settingsaccessors.h"

#include "framework/dialogs/profile_manager.h"
#include "platform/registry/registry.h"
#include "services/config/namevaluelist.h"
#include "services/config/zrn_configintf.h"
#include "services/modules/appserver.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/testworkplace.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QLocale>
#include <QtCore/QStandardPaths>

#include <gtest/gtest.h>

namespace {

// For the section "Прочие" the result is a backslash, the profile key, then \Настройки\Прочие.
QString settingsKey(const QString &section)
{
    return u'\\' + GetProfileRegKey() + QStringLiteral("\\Настройки\\") + section;
}

// Writes straight to the registry, past the lists in memory, so a test sees the value after the
// next LoadProgramSettings. The key is opened with creation allowed, because a fresh profile does
// not have the section yet. The value is written as plain text, even for a password name.
void storeSetting(const QString &section, const QString &name, const QString &value)
{
    TRegistry reg;
    reg.OpenKey(settingsKey(section), true);
    reg.WriteString(name, value);
}

QString value(const QStringList &list, const char *name)
{
    return ListValue(list, QString::fromUtf8(name));
}

// The settings lists are shared by the whole process, so the fixture empties them both before and
// after each test. Tests seed the registry with storeSetting() and load, or change the lists in
// place with SetListValue().
class ProgramSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A default-constructed QLocale is a copy of the current default, so it has to be taken
        // before the next line replaces that default. Fixing the Russian locale keeps results from
        // depending on the machine that runs the tests.
        m_locale = QLocale();
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        FreeProgramSettings();
    }
    void TearDown() override
    {
        // TearDown runs before the members are destroyed, so the lists are released while the
        // workplace still exists.
        FreeProgramSettings();
        QLocale::setDefault(m_locale);
    }

    TTestWorkplace m_wp;
    QLocale m_locale;
};

TEST_F(ProgramSettingsTest, AFreshProfileLoadsTheDefaults)
{
    // Nothing has been stored in the registry, so the values checked below are defaults.
    LoadProgramSettings(true);
    ASSERT_TRUE(ProgramSettingsLoaded());
    const QStringList &s = ProgramSettings();
    EXPECT_EQ(value(s, "ДекларантТаможенныйПост"), QStringLiteral("10000000"));
    EXPECT_EQ(value(s, "ДекларантРабочееМесто"), QStringLiteral("01"));
    EXPECT_EQ(WorkPlaceNumber(), QStringLiteral("01"));
    EXPECT_EQ(value(s, "SMTP_порт"), QStringLiteral("25"));
    EXPECT_EQ(value(s, "ВремяАвтосохранения"), QStringLiteral("30"));
    EXPECT_EQ(value(s, "ВыгружатьНульЕслиРубли2"), QStringLiteral("Да"));
    EXPECT_EQ(value(s, "КопироватьБезИзменений"), QStringLiteral("Нет"));
    EXPECT_EQ(PrintSettings().size(), 8);
    EXPECT_EQ(value(PrintSettings(), "DECL_USL"), QStringLiteral("GU2;GU2D;GU3;GU31;GU4"));
    EXPECT_TRUE(value(PrintSettings(), "TOVG").startsWith(QStringLiteral("OBJECTORDINAL;COMPONENTNUMBER;")));
    EXPECT_EQ(Graph54Settings().size(), 35) << "the migration copies the empty declarant keys";
    EXPECT_EQ(SettingsTempDirectory(), m_wp.path(QStringLiteral("tmp")));
    // Regression: without a setting the work folder was the program's (build/bin), where exports went.
    EXPECT_TRUE(SettingsWorkDirectory() == QDir::homePath() ||
                SettingsWorkDirectory() ==
                    QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
        << SettingsWorkDirectory().toStdString();

    // The accessors' defaults.
    EXPECT_EQ(CfgPenaltyDays(), 360);
    EXPECT_EQ(CfgIdentMeansUnloadMethod(), 2);
    EXPECT_EQ(CfgMaxGroupNameLen(), 60);
    EXPECT_EQ(CfgRoundPrecision42(), 2);
    EXPECT_DOUBLE_EQ(CfgHorsepowerFactor(), 0.735499);
    EXPECT_EQ(CfgDepositPaymentMethod(), QStringLiteral("ДТ"));
    EXPECT_TRUE(CfgNoMergeGoods()); // default "Да"
    EXPECT_TRUE(CfgXmlContainer()); // on unless "Нет"
    EXPECT_FALSE(CfgNumbering());   // on only for "Да"
    EXPECT_TRUE(CfgGroupDescr());   // true unless "Да"
    EXPECT_EQ(GetXmlFileName(), QStringLiteral("gtdout.xml"));
    // The three unload formats and the version text are the fallbacks that
    // BadNumbersAndFlagsReadAsTheirDefaults meets again for an unknown label.
    EXPECT_EQ(CfgArmTiUnloadFormat(), 49);
    EXPECT_EQ(CfgDeliveryUnloadFormat(), 34);
    EXPECT_EQ(CfgExportUnloadFormat(), 7);
    EXPECT_EQ(ArmTiVersionText(), QStringLiteral("04.00.04"));
    EXPECT_EQ(ArmTiVersionDate(), QDate(2009, 1, 1));
}

TEST_F(ProgramSettingsTest, SavedThenReloadedIsEqualAndSecretsAreProtected)
{
    // Seeds a password as a readable string. The load has to accept this form, and the save has to
    // turn it into binary data.
    storeSetting(QStringLiteral("Прочие"), QStringLiteral("SMTP_пароль"),
                 QStringLiteral("clear-by-old-version"));
    LoadProgramSettings(true);
    EXPECT_EQ(value(ProgramSettings(), "SMTP_пароль"), QStringLiteral("clear-by-old-version"));
    SetListValue(ProgramSettings(), QStringLiteral("ДекларантТаможенныйПост"), QStringLiteral("10702020"));
    SetListValue(ProgramSettings(), QStringLiteral("httpProxyPassword"), QStringLiteral("прокси"));
    SetListValue(Graph54Settings(), QStringLiteral("ДекларантФам"), QStringLiteral("Иванов"));
    SetDeclListOption(QStringLiteral("Контракт"), true);
    SetDeclListInt(QStringLiteral("ОграничениеМесяц"), 3);
    // These are copies, not references, because FreeProgramSettings() empties the shared lists
    // before the comparison.
    const QStringList settings = ProgramSettings(), print = PrintSettings(), options = DeclListOptions();
    QStringList graph54 = Graph54Settings();
    // Graph 54 lines with an empty value do not come back after saving and loading, so they are
    // taken out of the expected list. The other lists are compared whole.
    graph54.removeIf([](const QString &line) { return ValueOfItem(line).isEmpty(); });
    SaveProgramSettings();

    TRegistry reg;
    reg.OpenKey(settingsKey(QStringLiteral("Прочие")), false);
    EXPECT_EQ(reg.GetDataType(QStringLiteral("SMTP_пароль")), TRegDataType::rdBinary);
    EXPECT_EQ(reg.GetDataType(QStringLiteral("httpProxyPassword")), TRegDataType::rdBinary);
    // Reading the raw file, not the registry API, shows that the clear text is nowhere in it,
    // under any name.
    QFile file(RegistryFilePath(HKEY_CURRENT_USER));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    EXPECT_FALSE(stored.contains("clear-by-old-version"));
    EXPECT_FALSE(stored.contains(QStringLiteral("прокси").toUtf8()));

    // Without this the comparison could be met by what is still in memory and would prove nothing
    // about the registry.
    FreeProgramSettings();
    LoadProgramSettings(true);
    EXPECT_EQ(ProgramSettings(), settings);
    EXPECT_EQ(PrintSettings(), print);
    EXPECT_EQ(Graph54Settings(), graph54);
    EXPECT_EQ(DeclListOptions(), options);
    EXPECT_TRUE(GetDeclListOption(QStringLiteral("Контракт")));
    // The fallback passed here is 6, so the answer 3 can only come from the saved value.
    EXPECT_EQ(GetDeclListInt(QStringLiteral("ОграничениеМесяц"), 6), 3);
}

TEST_F(ProgramSettingsTest, OldDeclarantKeysMoveToGraph54)
{
    // The profile has no "Графа 54" section yet, which is what sets off the migration.
    // ДекларантФам is moved to the new list, DOCKINDCODE_D is copied, and the unrelated name stays
    // where it was.
    storeSetting(QStringLiteral("Прочие"), QStringLiteral("ДекларантФам"), QStringLiteral("Петров"));
    storeSetting(QStringLiteral("Прочие"), QStringLiteral("DOCKINDCODE_D"), QStringLiteral("09031"));
    storeSetting(QStringLiteral("Прочие"), QStringLiteral("Другое"), QStringLiteral("x"));
    LoadProgramSettings(true);
    EXPECT_EQ(value(Graph54Settings(), "ДекларантФам"), QStringLiteral("Петров"));
    EXPECT_EQ(value(Graph54Settings(), "DOCKINDCODE_D"), QStringLiteral("09031"));
    EXPECT_EQ(IndexOfName(ProgramSettings(), QStringLiteral("ДекларантФам")), -1);
    EXPECT_EQ(value(ProgramSettings(), "DOCKINDCODE_D"), QStringLiteral("09031")) << "stays in both lists";
    EXPECT_EQ(value(ProgramSettings(), "Другое"), QStringLiteral("x"));

    // A profile that has "Графа 54" already is left alone.
    storeSetting(QStringLiteral("Графа 54"), QStringLiteral("ДекларантИмя"), QStringLiteral("Пётр"));
    LoadProgramSettings(true);
    EXPECT_EQ(Graph54Settings(), QStringList{QStringLiteral("ДекларантИмя=Пётр")});
    EXPECT_EQ(value(ProgramSettings(), "ДекларантФам"), QStringLiteral("Петров"));
}

// One stored workplace number and what it must read as after loading.
struct TWorkPlaceCase
{
    const char *stored; // nullptr: absent
    const char *loaded;
};

class WorkPlaceNumberTest : public ProgramSettingsTest, public ::testing::WithParamInterface<TWorkPlaceCase>
{
};

TEST_P(WorkPlaceNumberTest, IsTwoCharacters)
{
    // A null leaves the name out of the registry altogether, which is a different case from
    // storing an empty string.
    if (GetParam().stored)
        storeSetting(QStringLiteral("Прочие"), QStringLiteral("ДекларантРабочееМесто"),
                     QString::fromUtf8(GetParam().stored));
    LoadProgramSettings(true);
    EXPECT_EQ(value(ProgramSettings(), "ДекларантРабочееМесто"), QString::fromUtf8(GetParam().loaded));
    EXPECT_EQ(WorkPlaceNumber(), QString::fromUtf8(GetParam().loaded));
}

// A single digit is padded, so "7" gives "07". The letter "X" is replaced by the default "01".
// Longer values pass unchanged, "123" included, so two characters are a minimum here and not a
// fixed length.
INSTANTIATE_TEST_SUITE_P(Cases, WorkPlaceNumberTest,
                         ::testing::Values(TWorkPlaceCase{nullptr, "01"}, TWorkPlaceCase{"7", "07"},
                                           TWorkPlaceCase{"X", "01"}, TWorkPlaceCase{"12", "12"},
                                           TWorkPlaceCase{"123", "123"}));

TEST_F(ProgramSettingsTest, PrintFieldListsKeepCompleteListsOnly)
{
    // The full default list for TOVG. Adjacent literals are joined by the compiler, so the pieces
    // ending in "G31_15_" and starting with "MOD;" form the single name G31_15_MOD. Keep that in
    // mind when rewrapping the text.
    const QString tovg = QStringLiteral(
        "OBJECTORDINAL;COMPONENTNUMBER;G31_10;G31_11;G31_11INN;G31_11KPP;G31_11OKATO;G31_12;G31_14;G31_15_"
        "MOD;"
        "G31_15;G31_16;G31_17;G31_18;G31_19;G31_20;G31_201;G31_201C;G31_202;G31_202C;G31_203;G31_203C;KOLVO;"
        "CODE_EDI;NAME_EDI;G31_PRDT;SORTIMENT;KIND;SortName;LSIZE_ALL;LCODE_ALL;WSIZE_ALL;WCODE_ALL;HSIZE_"
        "ALL;"
        "HCODE_ALL;LSIZE_DEV;LCODE_DEV;WSIZE_DEV;WCODE_DEV;HSIZE_DEV;HCODE_DEV;MINRANGESIZE;MINRANGECODE;"
        "MAXRANGESIZE;MAXRANGECODE;QTY_CONT;CODE_CONT;QTY_FACT;CODE_FACT");
    // Extra names are allowed: a stored list that contains every default name is kept as it
    // stands, with its own order.
    const QString withExtra = QStringLiteral("EXTRA;") + tovg;
    QString missingOne = tovg;
    // With one default name gone the list is incomplete, and the load below must replace it by the
    // full default.
    missingOne.replace(QStringLiteral("KOLVO;"), QString());
    storeSetting(QStringLiteral("Печать"), QStringLiteral("TOVG"), withExtra);
    // "G31_1" is only a part of default names: it does not count as them.
    storeSetting(QStringLiteral("Печать"), QStringLiteral("DECL_USL"),
                 QStringLiteral("GU2;GU2D;GU3;GU31;GU"));
    // A numbered variant is held to the same rule as its base name: DINF01 alone is incomplete, so
    // it takes the value of DTSDINFO. The variant |3 was never stored and must not be created.
    storeSetting(QStringLiteral("Печать"), QStringLiteral("DTSDINFO|2"), QStringLiteral("DINF01"));
    LoadProgramSettings(true);
    EXPECT_EQ(value(PrintSettings(), "TOVG"), withExtra);
    EXPECT_EQ(value(PrintSettings(), "DECL_USL"), QStringLiteral("GU2;GU2D;GU3;GU31;GU4"));
    EXPECT_EQ(value(PrintSettings(), "DTSDINFO|2"), value(PrintSettings(), "DTSDINFO"));
    EXPECT_EQ(IndexOfName(PrintSettings(), QStringLiteral("DTSDINFO|3")), -1);

    storeSetting(QStringLiteral("Печать"), QStringLiteral("TOVG"), missingOne);
    LoadProgramSettings(true);
    EXPECT_EQ(value(PrintSettings(), "TOVG"), tovg);
}

TEST_F(ProgramSettingsTest, LicenceDateBecomesADayNumberOrIsReported)
{
    // The date is turned into a count of days from 30 December 1899. 1 January 2008 is day 39448,
    // and 2008 has 366 days, so 1 January 2009 is 39814.
    storeSetting(QStringLiteral("Прочие"), QStringLiteral("БрокерДатаЛицензии"),
                 QStringLiteral("01.01.2009"));
    LoadProgramSettings(true);
    EXPECT_EQ(value(ProgramSettings(), "БрокерДатаЛицензии"), QStringLiteral("39814"));
    LoadProgramSettings(false); // already a number: no separator, no change
    storeSetting(QStringLiteral("Прочие"), QStringLiteral("БрокерДатаЛицензии"), QStringLiteral("39814"));
    LoadProgramSettings(true);
    EXPECT_EQ(value(ProgramSettings(), "БрокерДатаЛицензии"), QStringLiteral("39814"));

    // Created after the valid loads and before the bad one, so that the single dialog counted
    // below belongs to the bad date.
    TDialogAnswers answers;
    storeSetting(QStringLiteral("Прочие"), QStringLiteral("БрокерДатаЛицензии"),
                 QStringLiteral("32.13.2009"));
    LoadProgramSettings(true);
    // The unreadable text is kept rather than cleared, and the load still completes, as the last
    // check of this test shows. The field name in the message is the setting's name split at its
    // capital letters.
    EXPECT_EQ(value(ProgramSettings(), "БрокерДатаЛицензии"), QStringLiteral("32.13.2009"));
    ASSERT_EQ(answers.shown().size(), 1);
    EXPECT_EQ(answers.shown().first().type, mtError);
    EXPECT_EQ(answers.shown().first().text,
              QStringLiteral("Поле : Брокер Дата Лицензии\r\nНедопустимая дата: 32.13.2009"));
    EXPECT_TRUE(ProgramSettingsLoaded());
}

TEST_F(ProgramSettingsTest, BadNumbersAndFlagsReadAsTheirDefaults)
{
    LoadProgramSettings(false);
    // A reference to the live list: the accessors see each change at once, with no save or reload
    // between.
    QStringList &s = ProgramSettings();
    SetListValue(s, QStringLiteral("ПениКоличествоДней"), QStringLiteral("abc"));
    // The decimal comma must be understood, giving 0.5. Text that is no number, such as "много"
    // below, brings back the default factor.
    SetListValue(s, QStringLiteral("КоэффициентЛС"), QStringLiteral("0,5"));
    SetListValue(s, QStringLiteral("Нумеровать"), QStringLiteral("да"));    // only "Да" is on
    SetListValue(s, QStringLiteral("Считать41По31"), QStringLiteral("1"));  // only "Да" is on
    SetListValue(s, QStringLiteral("XML_Контейнер"), QStringLiteral("да")); // on unless "Нет"
    // This name is negative, so "Да" makes CfgGroupDescr() false.
    SetListValue(s, QStringLiteral("NO_GROUP_DESCR"), QStringLiteral("Да"));
    SetListValue(s, QStringLiteral("СПДепозит"), QStringLiteral("ДТД"));
    EXPECT_EQ(CfgPenaltyDays(), 360);
    EXPECT_DOUBLE_EQ(CfgHorsepowerFactor(), 0.5);
    EXPECT_FALSE(CfgNumbering());
    EXPECT_FALSE(CfgCalc41By31());
    EXPECT_TRUE(CfgXmlContainer());
    EXPECT_FALSE(CfgGroupDescr());
    EXPECT_EQ(CfgDepositPaymentMethod(), QStringLiteral("ДТ"));
    SetListValue(s, QStringLiteral("КоэффициентЛС"), QStringLiteral("много"));
    EXPECT_DOUBLE_EQ(CfgHorsepowerFactor(), 0.735499);

    // The setter writes the words "Да" and "Нет", not a number, since those are what the flag
    // accessors compare with.
    SetCfgFillGoodsName(false);
    EXPECT_EQ(value(s, "ЗаполнятьНаименТовара"), QStringLiteral("Нет"));
    EXPECT_FALSE(CfgFillGoodsName());

    // Starts at 0 so that the 3 checked below is seen to come from the call. With the setting
    // absent the function returns false.
    int precision = 0;
    EXPECT_FALSE(CfgG41Round(&precision));
    SetListValue(s, QStringLiteral("G41Round"), QStringLiteral("Да"));
    EXPECT_TRUE(CfgG41Round(&precision));
    EXPECT_EQ(precision, 3);

    // The stored value is the whole label. The format number is chosen by it, and the version text
    // is taken from it.
    SetListValue(s, QStringLiteral("Выгрузка_АРМ_ТИ"),
                 QStringLiteral("АРМ ТИ - версия 03.04.01 от 16.09.2008 г."));
    EXPECT_EQ(CfgArmTiUnloadFormat(), 51);
    EXPECT_EQ(ArmTiVersionText(), QStringLiteral("03.04.01"));
    // Unknown labels fall back to 49 and 34, the same numbers as with nothing stored. The export
    // label is a known one and gives 6 instead of the default 7.
    SetListValue(s, QStringLiteral("Выгрузка_АРМ_ТИ"), QStringLiteral("другая"));
    SetListValue(s, QStringLiteral("Выгрузка_ДОСТАВКА"), QStringLiteral("другая"));
    SetListValue(s, QStringLiteral("Выгрузка_Вывоз_ГТД"),
                 QStringLiteral("Вывоз ГТД-П - версия 3.2 от 11.10.2004"));
    EXPECT_EQ(CfgArmTiUnloadFormat(), 49);
    EXPECT_EQ(CfgDeliveryUnloadFormat(), 34);
    EXPECT_EQ(CfgExportUnloadFormat(), 6);
}

// A memo answers what it read first, whatever the list says meanwhile; the
// setters forget it, and a nested memo ends with the first.
TEST_F(ProgramSettingsTest, TheSettingsMemoAnswersWhatItReadUntilASetter)
{
    // No load is needed, because the test works entirely on the list in memory.
    QStringList &s = ProgramSettings();
    SetListValue(s, QStringLiteral("ТочностьОкругления42"), QStringLiteral("4"));
    int precision = 0;
    {
        // The inner braces set the lifetime of the memo, which is what this test is about: it
        // remembers from here to the closing brace.
        const TProgramSettingsMemo memo;
        // These two reads fill the memo, so they must come before the changes. A false answer is
        // remembered just like a number.
        EXPECT_EQ(CfgRoundPrecision42(), 4);
        EXPECT_FALSE(CfgG41Round(&precision));
        // SetListValue changes the list directly and is not one of the setters that clear the
        // memo, so the old answers 4 and false go on.
        SetListValue(s, QStringLiteral("ТочностьОкругления42"), QStringLiteral("1"));
        SetListValue(s, QStringLiteral("G41Round"), QStringLiteral("Да"));
        {
            // When this inner memo is destroyed it must not take the remembered values of the
            // outer one with it.
            const TProgramSettingsMemo nested;
            EXPECT_EQ(CfgRoundPrecision42(), 4) << "the first memo's answer";
        }
        EXPECT_EQ(CfgRoundPrecision42(), 4) << "the nested memo leaves the first";
        EXPECT_FALSE(CfgG41Round(&precision));
        // The value written here does not matter for the checks. The call is made because a setter
        // clears the memo, after which the precision reads 1 from the list.
        SetCfgFillGoodsName(true); // a setter: everything is read again
        EXPECT_EQ(CfgRoundPrecision42(), 1);
        EXPECT_TRUE(CfgG41Round(&precision));
        EXPECT_EQ(precision, 3);
        // The memo has by now remembered 1. The 2 becomes visible once the scope closes and reads
        // go to the list again.
        SetListValue(s, QStringLiteral("ТочностьОкругления42"), QStringLiteral("2"));
    }
    EXPECT_EQ(CfgRoundPrecision42(), 2) << "without a memo the list itself";
}

TEST_F(ProgramSettingsTest, AccessorsWithRulesOfTheirOwn)
{
    LoadProgramSettings(false);
    QStringList &s = ProgramSettings();
    EXPECT_EQ(FormatWithDivisionCode(12), QStringLiteral("12"));
    // The slash and the code are added just when a division code is set: 12 becomes "12/77".
    SetListValue(s, QStringLiteral("КодПодразделения"), QStringLiteral("77"));
    EXPECT_EQ(FormatWithDivisionCode(12), QStringLiteral("12/77"));

    // "Номер ДТ" is a special value, not a file name. It turns on naming by declaration number,
    // while GetXmlFileName() goes on giving the default name.
    SetListValue(s, QStringLiteral("XML_ИмяФайла"), QStringLiteral("Номер ДТ"));
    EXPECT_EQ(GetXmlFileName(), QStringLiteral("gtdout.xml"));
    EXPECT_TRUE(XmlFileNameIsDeclNumber());
    SetListValue(s, QStringLiteral("XML_ИмяФайла"), QStringLiteral("out.xml"));
    EXPECT_EQ(GetXmlFileName(), QStringLiteral("out.xml"));
    EXPECT_FALSE(XmlFileNameIsDeclNumber());

    SetListValue(Graph54Settings(), QStringLiteral("ТипДокументаБрокера54"), QStringLiteral("3"));
    EXPECT_EQ(CfgBrokerDocType54(), QStringLiteral("3"));
    // The accessor does not hand on whatever is stored: "3" is accepted, while "4" reads as empty.
    SetListValue(Graph54Settings(), QStringLiteral("ТипДокументаБрокера54"), QStringLiteral("4"));
    EXPECT_EQ(CfgBrokerDocType54(), QString());

    EXPECT_EQ(CfgG44Doc4Dts(), QString()) << "no document kinds service";
    const TSignedG44Codes old = SetSignedG44CodesProvider(
        [](const QString &prefix) { return prefix + QStringLiteral("011,") + prefix + u'2'; });
    EXPECT_EQ(CfgG44Doc3Dts(), QStringLiteral("03011,032"));
    // A value in the settings wins over the provider, which would have answered with codes in its
    // own pattern.
    SetListValue(s, QStringLiteral("G44_8DTS"), QStringLiteral("08999"));
    EXPECT_EQ(CfgG44Doc8Dts(), QStringLiteral("08999"));
    SetSignedG44CodesProvider(old);

    // The VAT flag has no effect alone: it counts once РеимпортРасчетДата is on as well.
    SetListValue(s, QStringLiteral("РеимпортРасчетДатаНДС"), QStringLiteral("Да"));
    EXPECT_FALSE(CfgReimportCalcDateVAT());
    SetListValue(s, QStringLiteral("РеимпортРасчетДата"), QStringLiteral("Да"));
    EXPECT_TRUE(CfgReimportCalcDateVAT());
}

// The two stored flags and the answer expected from them. A null means that the setting is not put
// into the list.
struct TPackagesCase
{
    const char *packages; // nullptr: absent
    const char *pallets;
    bool expected;
};

class CountByPackages : public ProgramSettingsTest, public ::testing::WithParamInterface<TPackagesCase>
{
};

TEST_P(CountByPackages, FollowsThePalletsSettingUnlessSet)
{
    LoadProgramSettings(false);
    if (GetParam().packages)
        SetListValue(ProgramSettings(), QStringLiteral("СчитатьПоКолУпаковки"),
                     QString::fromUtf8(GetParam().packages));
    if (GetParam().pallets)
        SetListValue(ProgramSettings(), QStringLiteral("СчитатьПоКоличествуПаллет"),
                     QString::fromUtf8(GetParam().pallets));
    EXPECT_EQ(CfgCountByPackages(), GetParam().expected);
}

// An explicit "Да" or "Нет" for the packages decides, whatever the pallets say. If it is absent
// the answer is the opposite of the pallets setting: pallets "Да" gives false, and nothing at all
// gives true. The word "x" is neither, and with pallets "Нет" the answer is true.
INSTANTIATE_TEST_SUITE_P(Cases, CountByPackages,
                         ::testing::Values(TPackagesCase{"Да", "Да", true},
                                           TPackagesCase{"Нет", nullptr, false},
                                           TPackagesCase{nullptr, "Да", false},
                                           TPackagesCase{nullptr, nullptr, true},
                                           TPackagesCase{"x", "Нет", true}));

TEST_F(ProgramSettingsTest, DeclarationListOptions)
{
    QList<QPair<QString, bool>> flags, params;
    // Installed before the load, because loading is what reports the flags. The lambda holds
    // references to the two local lists, so the old sink has to be restored before they go out of
    // scope.
    const TDeclListFlagSink old = SetDeclListFlagSink([&](const QString &name, bool on, bool parameter) {
        (parameter ? params : flags).append({name, on});
    });
    LoadProgramSettings(true);
    EXPECT_TRUE(GetDeclListOption(QStringLiteral("Отправитель")));
    EXPECT_FALSE(GetDeclListOption(QStringLiteral("Контракт")));
    EXPECT_TRUE(GetDeclListOption(QStringLiteral("Импорт")));
    EXPECT_TRUE(GetDeclListOption(QStringLiteral("Все"))) << "all five types on";
    // The counts are taken right after the load, before the calls to SetDeclListOption below.
    EXPECT_EQ(flags.size(), 11);
    EXPECT_EQ(flags.first(), qMakePair(QStringLiteral("Контракт"), false));
    EXPECT_EQ(flags.last().first, QStringLiteral("ОграничениеСпискаРабМесто"));
    EXPECT_EQ(params.size(), 6);
    EXPECT_EQ(params.first(), qMakePair(QStringLiteral("Графа2"), true));

    // "Все" is computed from the five types and is true when they all agree, whether on or off.
    // Turning on the import alone makes them differ, so it becomes false.
    for (const char *type : {"Импорт", "Экспорт", "ВремВвоз", "ДКД", "Период"})
        SetDeclListOption(QString::fromUtf8(type), false);
    EXPECT_TRUE(GetDeclListOption(QStringLiteral("Все"))) << "all five types off";
    SetDeclListOption(QStringLiteral("Импорт"), true);
    EXPECT_FALSE(GetDeclListOption(QStringLiteral("Все")));
    SetDeclListOption(QStringLiteral("Все"), true); // derived, whatever the argument
    EXPECT_EQ(value(DeclListOptions(), "Все"), QStringLiteral("Нет"));
    // Nothing is stored under this name here, so the fallback passed in comes back.
    EXPECT_EQ(GetDeclListInt(QStringLiteral("ОграничениеМесяц"), 6), 6);
    SetDeclListFlagSink(old);
}

TEST_F(ProgramSettingsTest, CorruptRegistryIsReportedAndNeverOverwritten)
{
    // Makes the registry file exist with real content before the next statement overwrites it.
    // What is left is the first line alone, which the load has to report as damaged.
    storeSetting(QStringLiteral("Прочие"), QStringLiteral("a"), QStringLiteral("1"));
    const QString file =
        m_wp.writeFile(QStringLiteral("config/decldesk/registry-HKCU.dat"), "decldesk-registry\t1\n");
    TDialogAnswers answers;
    LoadProgramSettings(true);
    ASSERT_EQ(answers.shown().size(), 1);
    EXPECT_TRUE(answers.shown().first().text.contains(QStringLiteral("повреждён")));
    EXPECT_FALSE(ProgramSettingsLoaded());
    // The lists are filled with defaults even though the settings count as not loaded, so the
    // accessors still have something to answer with.
    EXPECT_EQ(value(ProgramSettings(), "ДекларантТаможенныйПост"), QStringLiteral("10000000"));
    // With the load failed, saving must leave the file alone. Comparing every byte shows that the
    // defaults in memory did not replace the damaged data.
    SaveProgramSettings();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("decldesk-registry\t1\n"));
}

TEST(SettingsAccessors, NamesAndNumbers)
{
    // The whole name has to match one of the export files, regardless of letter case.
    EXPECT_TRUE(IsDbfExportFileName(QStringLiteral("dclhead.dbf")));
    EXPECT_TRUE(IsDbfExportFileName(QStringLiteral("DCLTECHD.DBF")));
    // Regression: parts of the list ("HEAD.DBF", "DBF;DCL") were taken for export files.
    EXPECT_FALSE(IsDbfExportFileName(QStringLiteral("HEAD.DBF")));
    EXPECT_FALSE(IsDbfExportFileName(QStringLiteral("DBF;DCL")));
    EXPECT_FALSE(IsDbfExportFileName(QString()));

    // Takes the part before the slash, or the whole text if there is none. A part that is not a
    // number, such as "x12", gives 0 and not the digits found in it.
    EXPECT_EQ(NumberBeforeSlash(QStringLiteral("12/ab")), 12);
    EXPECT_EQ(NumberBeforeSlash(QStringLiteral("-7")), -7);
    EXPECT_EQ(NumberBeforeSlash(QStringLiteral("x12/3")), 0);
    EXPECT_EQ(CfgConstOne(), 1);
    EXPECT_TRUE(CfgXMLNoDBF());
    EXPECT_TRUE(CfgPrintDtsByGoodsOrder());
}

// Plays the settings window: it notes which page was asked for and fills in an eight-digit customs
// post, as a user correcting the value would.
class TFakeSystemForm : public TInterfacedObject<IZRNSystemForm>
{
public:
    HRESULT ShowSystemSettings(int section, int tab) override
    {
        // Packs both arguments into one number: section 2 with tab 0 is recorded as 200.
        calls.append(section * 100 + tab);
        SetListValue(ProgramSettings(), QStringLiteral("ДекларантТаможенныйПост"),
                     QStringLiteral("10702020"));
        return S_OK;
    }
    QList<int> calls;
};

TEST_F(ProgramSettingsTest, DeclNumberRequisitesAskForCorrection)
{
    LoadProgramSettings(false);
    // Four digits where the default has eight, so the check has something to object to.
    SetListValue(ProgramSettings(), QStringLiteral("ДекларантТаможенныйПост"), QStringLiteral("1070"));
    EXPECT_TRUE(CheckDeclNumberRequisites()) << "no main window: nothing to check with";

    ComPtr<zrn_server::TAppServer> server =
        MakeCom<zrn_server::TAppServer>(nullptr, m_wp.path(QStringLiteral("modules")), false, false);
    ComPtr<TFakeSystemForm> form = MakeCom<TFakeSystemForm>();
    // The check has no direct link to the form. It finds one through the server, so the form must
    // be registered before the first question is asked.
    static_cast<IZRNServer *>(server.get())->AddInterfaceProvider(form.get());
    TDialogAnswers answers;
    // Each answer is queued before the call that shows the dialog. After No the check fails and
    // the form is not opened, which is why the list of calls holds one entry after both rounds.
    answers.answer(idNo);
    EXPECT_FALSE(CheckDeclNumberRequisites());
    answers.answer(idYes);
    EXPECT_TRUE(CheckDeclNumberRequisites());
    EXPECT_EQ(form->calls, QList<int>{200});
    EXPECT_EQ(answers.shown().size(), 2);
    EXPECT_TRUE(answers.shown().first().text.startsWith(QStringLiteral("Внимание! Необходимо ввести")));
    // Stops the server while the form, the dialog answers and the work folder still exist.
    static_cast<IZRNServer *>(server.get())->StopServer();
}

TEST_F(ProgramSettingsTest, ExportTakesTheCurrentProfileWithoutTheFolders)
{
    // Stored on purpose, so that its absence from the exported text shows it was filtered out and
    // not simply missing.
    storeSetting(QStringLiteral("Прочие"), QStringLiteral("РабочийКаталог"), QStringLiteral("/home/u"));
    storeSetting(QStringLiteral("Прочие"), QStringLiteral("ДекларантТаможенныйПост"),
                 QStringLiteral("10702020"));
    const QString file = m_wp.path(QStringLiteral("settings.reg"));
    // The settings are not loaded in this test, so the export has to take its values from the
    // registry and not from the lists in memory.
    ASSERT_TRUE(ExportProgramSettings(file));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The file is UTF-16 with a two-byte mark at the start. The text therefore begins at byte 2,
    // and the remaining bytes are halved because the length is given in 16-bit units.
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    EXPECT_TRUE(text.contains(QStringLiteral("[HKEY_CURRENT_USER\\") + GetProfileRegKey() +
                              QStringLiteral("\\Настройки]")));
    EXPECT_TRUE(text.contains(QStringLiteral("\"ДекларантТаможенныйПост\"=\"10702020\"")));
    EXPECT_FALSE(text.contains(QStringLiteral("РабочийКаталог")));
}

} // namespace
