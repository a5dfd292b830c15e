// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/config/settingsaccessors.h"

#include "framework/util/strutils.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"

#include <QtCore/QHash>
#include <QtCore/QLocale>
#include <QtGui/QColor>
#include <QtGui/QGuiApplication>
#include <QtGui/QPalette>

#include <memory>

namespace {

// the texts the living TProgramSettingsMemo of the thread answered, null without one
std::unique_ptr<QHash<const char *, QString>> &cfgSettingsMemo()
{
    // One memo for each thread, so a TProgramSettingsMemo affects reads on its own thread only. It
    // is returned by reference because the constructor and destructor of that class fill and empty
    // this very pointer.
    thread_local std::unique_ptr<QHash<const char *, QString>> s_memo;
    return s_memo;
}

// Empties the memo but leaves it in place, so the next read of a key goes to the list and is
// remembered again. The setters below call this; a change made directly in ProgramSettings() while
// a memo lives does not, and keys already asked keep their earlier text.
void cfgForgetSettingsMemo()
{
    if (QHash<const char *, QString> *memo = cfgSettingsMemo().get())
        memo->clear();
}

// The reading path behind the accessors of ProgramSettings(): the memo first, then the list. Both
// hashes compare keys by address, not by characters. A key must therefore be a literal: a reused
// buffer would get the answer for its earlier contents, while equal literals at two addresses
// merely make two entries.
QString cfgSettingText(const char *key)
{
    QHash<const char *, QString> *memo = cfgSettingsMemo().get();
    // The lookup tests whether the key is present, not whether its text is empty, so an empty
    // answer is remembered as well.
    if (memo)
        if (const auto asked = memo->constFind(key); asked != memo->cend())
            return *asked;
    // the keys are literals: the text of each made once a thread
    thread_local QHash<const char *, QString> s_keys;
    // This table is kept when the memo is cleared: a literal's text cannot change, whereas the
    // setting's value can.
    auto known = s_keys.constFind(key);
    if (known == s_keys.cend())
        known = s_keys.insert(key, QString::fromUtf8(key));
    QString value = ListValue(ProgramSettings(), *known);
    if (memo)
        memo->insert(key, value);
    return value;
}

// The comparison is exact: an empty text, "да" or "1" all give false.
bool cfgSettingYes(const char *key)
{
    return cfgSettingText(key) == u"Да";
}

// Differs from cfgSettingYes for every text that is neither word: an empty text or "1" is true
// here and false there.
bool cfgSettingNotNo(const char *key)
{
    return cfgSettingText(key) != u"Нет";
}

int cfgSettingInt(const char *key, int defaultValue)
{
    // An empty, non-numeric or overflowing text gives the default. A stored "0" or "-5" is a valid
    // number and comes back as it is, since no range is checked.
    bool ok = false;
    const int n = cfgSettingText(key).toInt(&ok);
    return ok ? n : defaultValue;
}

void cfgSettingSetYesNo(const char *key, bool value)
{
    // Without this, a getter called under a living memo would still return the value from before
    // the write.
    cfgForgetSettingsMemo();
    // False is written out as "Нет" and not as an empty text, because the getters that go through
    // cfgSettingNotNo read an empty text as true. SetCfgFillGoodsName(false) depends on this. Only
    // the list in memory changes; SaveProgramSettings writes it to the registry.
    SetListValue(ProgramSettings(), QString::fromUtf8(key),
                 value ? QStringLiteral("Да") : QStringLiteral("Нет"));
}

// Turns the stored version text into a number by its position in the list, so the order of the
// formats matters: moving an entry changes the number it stands for. With base 6 and missing 7,
// the first entry gives 6, the second gives 7, and a text not in the list gives 7 too.
int cfgFormatIndex(const char *key, const QStringList &formats, int base, int missing)
{
    const int i = int(formats.indexOf(cfgSettingText(key)));
    return i < 0 ? missing : base + i;
}

TSignedG44Codes &cfgSignedG44Codes()
{
    // Shared by the whole process, unlike the memo, and empty until SetSignedG44CodesProvider
    // installs a function.
    static TSignedG44Codes s_provider;
    return s_provider;
}

// A text set by the user wins over the provider. The provider's answer is stored neither in the
// memo nor in the settings, so it is asked again on each call while the setting is empty.
QString cfgG44Doc(const char *key, const char *prefix)
{
    const QString value = cfgSettingText(key);
    // The provider must be tested before the call below, as calling an empty std::function throws.
    // Without a provider the empty text is returned.
    if (!value.isEmpty() || !cfgSignedG44Codes())
        return value;
    return cfgSignedG44Codes()(QString::fromLatin1(prefix));
}

// GetXmlFileName and XmlFileNameIsDeclNumber both decide through this test, so they agree on which
// texts are a choice and which are a real file name.
bool cfgIsDeclNumberChoice(const QString &name)
{
    return name == u"Номер ГТД" || name == u"Номер ДТ";
}

} // namespace

// The plain accessors: one line each, by reading rule.
#define CFG_ONLY_YES(Name, Key)                                                                              \
    bool Name()                                                                                              \
    {                                                                                                        \
        return cfgSettingYes(Key);                                                                           \
    }
// For settings that are on until "Нет" is stored; an empty text gives true.
#define CFG_UNLESS_NO(Name, Key)                                                                             \
    bool Name()                                                                                              \
    {                                                                                                        \
        return cfgSettingNotNo(Key);                                                                         \
    }
// For keys worded as a prohibition: a stored "Да" gives false, while "Нет" and an empty text give
// true. CfgGroupDescr, for example, is false only when "NO_GROUP_DESCR" is "Да".
#define CFG_UNLESS_YES(Name, Key)                                                                            \
    bool Name()                                                                                              \
    {                                                                                                        \
        return !cfgSettingYes(Key);                                                                          \
    }
// The default also replaces text that is not a number: CfgPenaltyDays gives 360 for "" and for
// "abc", but 0 for "0".
#define CFG_INTEGER(Name, Key, Default)                                                                      \
    int Name()                                                                                               \
    {                                                                                                        \
        return cfgSettingInt(Key, Default);                                                                  \
    }
// The key must be spelled exactly as in the matching getter, since nothing else ties the two
// together.
#define CFG_SETTER(Name, Key)                                                                                \
    void Name(bool value)                                                                                    \
    {                                                                                                        \
        cfgSettingSetYesNo(Key, value);                                                                      \
    }

// clang-format off
CFG_UNLESS_YES(CfgNotValidateBlockWorkPlace, "NotValidateBlockWorkPlace")
CFG_ONLY_YES(CfgPPEnabled, "PP_ENABLED")
CFG_ONLY_YES(CfgPrz30ShowAllCountries, "PRZ30_SHOW_ALL_COUNTRIES")
CFG_ONLY_YES(CfgUnloadOptionalNumericElements, "UnloadOptionalNumericElements")
CFG_INTEGER(CfgIdentMeansUnloadMethod, "IdentificationMeansUnloadMethod", 2)
CFG_UNLESS_NO(CfgUnloadCode00ForCountries, "ВыгружатьКод00ДляРазныхСтран")
CFG_ONLY_YES(CfgCharacteristicsOnNewLine, "ХарактеристикиСНовойСтроки")
CFG_UNLESS_NO(CfgCalcZeroDuty30, "НеРасчитыватьНулевуюПошлину30")
CFG_ONLY_YES(CfgDutyOnOneLine, "ПошлинаВТиИРОднойСтрокой")
CFG_ONLY_YES(CfgHideCalculator, "HideCalculator")
CFG_INTEGER(CfgPenaltyDays, "ПениКоличествоДней", 360)
CFG_ONLY_YES(CfgFillGBFromG9, "FillGBFromG9")
CFG_ONLY_YES(CfgDtsG1FromG2, "DTS_G1_FROM_G2")
CFG_UNLESS_NO(CfgInstalmentInterest360, "ПроцентыЗаРассрочку360_2")
CFG_UNLESS_NO(CfgUnload6InsteadOfAsterisk, "Unload6InsteadOfAsterisk")
CFG_UNLESS_NO(CfgPrintRefToG14, "ПечататьСсылкуНаГрафу14")
CFG_ONLY_YES(CfgPrintRefToG2b, "ПечататьСсылкуНаГрафу2б")
CFG_UNLESS_NO(CfgUnloadG22ToG12, "ТДВыгружатьГр22вГр12")
CFG_ONLY_YES(CfgUnloadIPO, "UnloadIPO")
CFG_ONLY_YES(CfgUnloadG451, "UnloadG451")
CFG_ONLY_YES(CfgUnloadTrademark, "UnloadTrademark")
CFG_UNLESS_NO(CfgG312Break, "G312Break")
CFG_ONLY_YES(CfgZeroPayments, "НулевыеПлатежи")
CFG_ONLY_YES(CfgExtraChecksBeforeCalc, "ДопПроверкиПередРасчетом")
CFG_SETTER(SetCfgExtraChecksBeforeCalc, "ДопПроверкиПередРасчетом")
CFG_ONLY_YES(CfgCheckCSign, "ChecCSign")
CFG_SETTER(SetCfgCheckCSign, "ChecCSign")
CFG_UNLESS_NO(CfgUnloadAlternativePart, "ВыгружатьАльтернативнуюЧасть")
CFG_INTEGER(CfgFeeBasePP724, "ОсноваСборовПП724", 0)
CFG_ONLY_YES(CfgCountByPallets, "СчитатьПоКоличествуПаллет")
CFG_ONLY_YES(CfgCalc41By31, "Считать41По31")
CFG_ONLY_YES(CfgCalc42By31, "Считать42По31")
CFG_UNLESS_NO(CfgFillGoodsName, "ЗаполнятьНаименТовара")
CFG_SETTER(SetCfgFillGoodsName, "ЗаполнятьНаименТовара")
CFG_ONLY_YES(CfgG30Supplement, "Гр30Дополнение")
CFG_ONLY_YES(CfgG47Supplement, "Гр47Дополнение")
CFG_ONLY_YES(CfgTableOutside, "TABLE_OUTSIDE")
CFG_UNLESS_YES(CfgGroupDescr, "NO_GROUP_DESCR")
CFG_INTEGER(CfgMaxGroupNameLen, "MAX_GROUPNAME_LEN", 60)
CFG_ONLY_YES(CfgPutC, "СтавитьС")
CFG_ONLY_YES(CfgPrintWordPlaces, "ПечататьСловоМест")
CFG_UNLESS_NO(CfgXmlNoOverwrite, "XML_НеПерезаписывать")
CFG_UNLESS_NO(CfgXmlContainer, "XML_Контейнер")
CFG_ONLY_YES(CfgXmlNoFilterPrefixes, "XML_НеФильтроватьПрефиксы")
CFG_UNLESS_NO(CfgPrintKdtGB, "ПечатьКДТГрB")
CFG_UNLESS_NO(CfgConsiderDealNature, "УчитыватьХарактерСделаки")
CFG_ONLY_YES(CfgUnloadOrgGoods, "ВыгружатьОргТовар")
CFG_ONLY_YES(CfgAddPP, "AddPP")
CFG_ONLY_YES(CfgAddUnitOfMeasure, "ДобавлятьУМ")
CFG_ONLY_YES(CfgTotal31, "Всего31")
CFG_UNLESS_NO(CfgPrintCharacteristics, "ПечататьХарактеристики")
CFG_INTEGER(CfgGroupCount, "КоличествоГрупп", 0)
CFG_INTEGER(CfgMaxG31NameLength, "МаксимальнаяДлинаНаименованияГр31", 0)
CFG_ONLY_YES(CfgPrintG31Names, "ПечататьНаименованияГр31")
CFG_ONLY_YES(CfgDtsSeeG2a, "СМГРАФУ2АДТС")
CFG_UNLESS_YES(CfgDtsFillG2b, "ДТСЗаполнятьГр2Б")
CFG_UNLESS_NO(CfgPP500, "ПП500")
CFG_ONLY_YES(CfgStorePhysVolume, "ЗаписыватьФизОбъем")
CFG_UNLESS_NO(CfgCountInInventory, "НеУчитыватьВОписи")
CFG_ONLY_YES(CfgSeveralInventories, "НесколькоОписей")
CFG_UNLESS_NO(CfgKdtReadOnly, "КДТ_READONLY")
CFG_ONLY_YES(CfgUNRateRNB, "УНставкаРНБ")
CFG_UNLESS_NO(CfgIUPrefGG, "ИУПрефГГ")
CFG_ONLY_YES(CfgAskOnG6Change, "ВопросОбИзмГр6")
CFG_UNLESS_NO(CfgPlacesCountOnly, "ТолькоКоличествоМест")
CFG_UNLESS_NO(CfgFeesInSecurity, "КомпСборыВОбеспеч")
CFG_UNLESS_NO(CfgUnloadInCommon2, "ВыгружатьВОбщих2")
CFG_ONLY_YES(CfgPeriodicFees, "СборыПериодические")
CFG_ONLY_YES(CfgUNDutyWeakCountries, "УНПошлинаСлабСтраны")
CFG_ONLY_YES(CfgCargoPlacesCommonGoods, "ГрузМестаОбщийТовар")
CFG_ONLY_YES(CfgReimportCalcDate, "РеимпортРасчетДата")
CFG_UNLESS_NO(CfgTurnoverAutomatic, "ОборотнаяАвтоматически")
CFG_UNLESS_NO(CfgAllInMain, "ВсеВОсновной")
CFG_UNLESS_NO(CfgPrintG18InColumn, "ПечатьГрафы18ВСтолбик")
CFG_ONLY_YES(CfgAddG31Text, "ДобавлятьГрафу31")
CFG_INTEGER(CfgHorsepowerDigits, "КоэффициентЛСЗнак", 2)
CFG_UNLESS_NO(CfgIM72FeesOnly, "ИМ72ТолькоСборы")
CFG_ONLY_YES(CfgInventorySheetNumbers, "ДописыватьНомераЛистов")
CFG_ONLY_YES(CfgPrintNTrans, "PRINT_NTRANS")
CFG_ONLY_YES(CfgNoUnloadDateRubles, "НеВыгружатьДатуРубли")
CFG_UNLESS_NO(CfgDts2ContractNumbers, "ДТС2НомераКонтр")
CFG_ONLY_YES(CfgDts2CommDocNumbers, "ДТС2НомераКоммДок")
CFG_ONLY_YES(CfgNumbering, "Нумеровать")
CFG_ONLY_YES(CfgUnloadDocInventoryED, "ВыгрДокОписьЭД")
CFG_UNLESS_YES(CfgRefreshTablesBeforeUnload, "НеОбновлятьТаблицыПередВыгрузкой")
CFG_ONLY_YES(CfgG31PackagePart, "Гр31_2_частьмест")
CFG_UNLESS_NO(CfgReplaceSignX, "ЗаменятьПризнакПредоставленияХ")
CFG_UNLESS_NO(CfgEecIndMark, "EEC_INDMARK")
CFG_UNLESS_NO(CfgEecPackageQuantity, "EEC_PACKAGEQUANTITY")
CFG_UNLESS_NO(CfgUnloadDts1AndArchive, "ВыгружатьДТС1иАрхива")
CFG_ONLY_YES(CfgConfirmUnloadDts1AndArchive, "ПодтверждатьВыгрузкуДТС1иАрхива")
CFG_ONLY_YES(CfgUnloadDts1Part1, "ВыгружатьЧастьДТС1_1")
CFG_UNLESS_NO(CfgUnloadDts2_2_17, "ВыгружатьДТС2_2_17")
CFG_UNLESS_NO(CfgZeroForEmptyValues, "ДляПустыхЗначенийНоль")
CFG_ONLY_YES(CfgHeadOnOneLine2011, "ГоловнаяНаОднойСтроке2011")
CFG_UNLESS_NO(CfgRoundFeeBase2, "ОкруглятьОсновуСборов2")
CFG_INTEGER(CfgFeeBaseRoundDigits, "ОкруглятьОсновуСборовЗначение", 2)
CFG_ONLY_YES(CfgChargePaymentsDT, "НачислятьПлатежиДТ")
CFG_ONLY_YES(CfgSum10In98, "Суммировать10в98")
CFG_UNLESS_NO(CfgShowContractIn31, "УказыватьКонтВ31")
CFG_UNLESS_NO(CfgPrintFirstDocNumber, "ПечататьНомерПервогоДокумента")
CFG_ONLY_YES(CfgUnloadKdtG312Old, "ВыгружатьКДТG312_устарел")
CFG_ONLY_YES(CfgAskUnloadKdtOld, "ВопросВыгрКДТ_устарел")
CFG_ONLY_YES(CfgFullUnloadKdtG31Old, "ПолностьюВыгрКДТG31_устарел")
CFG_ONLY_YES(CfgUnloadInventoryArchDocId, "ВыгружатьОписьARCHDOCID")
CFG_ONLY_YES(CfgSuppressRepeats, "ПодавлятьПовторы")
CFG_ONLY_YES(CfgGrossWeightInBase, "ИспользоватьВесБруттовОснове")
CFG_ONLY_YES(CfgAutoHighlightFields, "АвтоподсветкаПолей")
CFG_ONLY_YES(CfgFullPrint, "ПолнаяПечать")
CFG_UNLESS_NO(CfgUnloadZeroIfRubles2, "ВыгружатьНульЕслиРубли2")
CFG_INTEGER(CfgRoundPrecision42, "ТочностьОкругления42", 2)
CFG_UNLESS_NO(CfgPrintRatesInFull, "СтавкиПечататьПолностью")
CFG_UNLESS_NO(CfgNoMergeGoods, "НеОбъединятьтовары")
CFG_ONLY_YES(CfgCheckG41, "CHECK_G41")
CFG_INTEGER(CfgSmtpAuthType, "SMTP_auth", 0)
CFG_INTEGER(CfgSmtpSslType, "SMTPssl", 0)
// clang-format on

#undef CFG_ONLY_YES
#undef CFG_UNLESS_NO
#undef CFG_UNLESS_YES
#undef CFG_INTEGER
#undef CFG_SETTER

bool CfgCountByPackages()
{
    // This setting has three states. An explicit "Да" or "Нет" decides alone; any other text takes
    // the opposite of CfgCountByPallets. With both settings empty the result is true, and with
    // both at "Да" both functions return true.
    const QString v = cfgSettingText("СчитатьПоКолУпаковки");
    if (v == u"Да")
        return true;
    if (v == u"Нет")
        return false;
    return !CfgCountByPallets();
}

bool CfgReimportCalcDateVAT()
{
    // The second setting counts only while the first is on; its stored "Да" is kept but has no
    // effect otherwise.
    return CfgReimportCalcDate() && cfgSettingYes("РеимпортРасчетДатаНДС");
}

bool CfgTurnoverAllByGoods()
{
    // CfgAllInMain is true for an empty text, so the parent setting blocks this one only when it
    // is "Нет".
    return CfgAllInMain() && cfgSettingYes("ОборотВсеНаОбщПоТоварам");
}

bool CfgG41Round(int *precision)
{
    // On false, *precision is left untouched, so the caller must not rely on it without checking
    // the result.
    if (!cfgSettingYes("G41Round"))
        return false;
    // A null pointer is accepted from callers that need only the yes or no. The precision is 3
    // when its own text is not a number.
    if (precision)
        *precision = cfgSettingInt("G41Precision", 3);
    return true;
}

double CfgHorsepowerFactor()
{
    const QString text = cfgSettingText("КоэффициентЛС").trimmed();
    bool ok = false;
    // The user's locale goes first, then the C locale for a value written with a point. Under a
    // decimal-comma locale the reverse order would misread "1,234" as 1234, because the C locale
    // takes the comma as a group separator.
    double x = QLocale().toDouble(text, &ok);
    if (!ok)
        x = QLocale::c().toDouble(text, &ok);
    // The flag is tested, not the value, because a failed conversion yields 0. A stored zero or
    // negative number is therefore returned unchanged.
    return ok ? x : 0.735499;
}

QString CfgDepositPaymentMethod()
{
    const QString v = cfgSettingText("СПДепозит");
    // Only the length is checked: any two characters are accepted, and any other length, empty
    // included, gives "ДТ".
    return v.size() == 2 ? v : QStringLiteral("ДТ");
}

QString CfgBrokerDocType54()
{
    // Read straight from the "Графа 54" list, so the memo plays no part and a change there shows
    // at once.
    const QString v = ListValue(Graph54Settings(), QStringLiteral("ТипДокументаБрокера54"));
    return v == u'2' || v == u'3' ? v : QString();
}

QString CfgG44Doc4Dts()
{
    return cfgG44Doc("G44_4DTS", "04");
}

QString CfgG44Doc3Dts()
{
    return cfgG44Doc("G44_3DTS", "03");
}

QString CfgG44Doc8Dts()
{
    return cfgG44Doc("G44_8DTS", "08");
}

TSignedG44Codes SetSignedG44CodesProvider(TSignedG44Codes provider)
{
    // The previous provider is handed back so that the caller can restore it later; passing an
    // empty function switches the fallback off.
    return std::exchange(cfgSignedG44Codes(), std::move(provider));
}

int CfgArmTiUnloadFormat()
{
    // An unlisted text gives the same number as the first entry. ArmTiVersionText and
    // ArmTiVersionDate switch on the numbers made here.
    return cfgFormatIndex("Выгрузка_АРМ_ТИ", ArmTiUnloadFormats(), 49, 49);
}

int CfgDeliveryUnloadFormat()
{
    // An unlisted text counts as the fourth entry: 31 + 3 = 34.
    return cfgFormatIndex("Выгрузка_ДОСТАВКА", DeliveryUnloadFormats(), 31, 34);
}

int CfgExportUnloadFormat()
{
    return cfgFormatIndex("Выгрузка_Вывоз_ГТД", ExportUnloadFormats(), 6, 7);
}

bool CfgListLimitWorkPlace()
{
    return GetDeclListOption(QStringLiteral("ОграничениеСпискаРабМесто"));
}

bool CfgXMLNoDBF()
{
    return true;
}

void SetCfgXMLNoDBF(bool value)
{
    cfgSettingSetYesNo("XML_невыгружатьDBF", value);
}

bool CfgPrintDtsByGoodsOrder()
{
    return true;
}

int CfgConstOne()
{
    return 1;
}

int GetSelectedRowColor()
{
    const QColor c = QGuiApplication::palette().color(QPalette::Highlight);
    // The default packs the palette's highlight colour with red in the lowest byte, then green,
    // then blue. Red 0, green 120, blue 215 gives 0 + 30720 + 14090240 = 14120960. A stored number
    // must use the same byte order.
    return cfgSettingInt("ЦветВыделеннойЗаписи", c.red() | c.green() << 8 | c.blue() << 16);
}

void SetSelectedRowColor(int color)
{
    // GetSelectedRowColor reads through the memo, so the old colour has to be forgotten here too.
    cfgForgetSettingsMemo();
    SetListValue(ProgramSettings(), QStringLiteral("ЦветВыделеннойЗаписи"), QString::number(color));
}

QString GetXmlFileName()
{
    const QString v = cfgSettingText("XML_ИмяФайла");
    // A choice of the declaration number is not a usable file name, so it gives the fixed name, as
    // an empty setting does. Callers tell the two cases apart with XmlFileNameIsDeclNumber.
    return v.isEmpty() || cfgIsDeclNumberChoice(v) ? QStringLiteral("gtdout.xml") : v;
}

bool XmlFileNameIsDeclNumber()
{
    return cfgIsDeclNumberChoice(cfgSettingText("XML_ИмяФайла"));
}

QString FormatWithDivisionCode(int number)
{
    const QString code = cfgSettingText("КодПодразделения");
    // Number 5 with code "12" gives "5/12", and with an empty code just "5". The code is put in
    // last, so a "%1" inside it is not taken for a place marker.
    return code.isEmpty() ? QString::number(number) : QStringLiteral("%1/%2").arg(number).arg(code);
}

int NumberBeforeSlash(const QString &text)
{
    bool ok = false;
    // Everything from the first slash on is dropped, so "5/12" is cut to "5"; a text without a
    // slash is used whole. A result of 0 can mean either a real zero or a text that gave no
    // number.
    const int n = LeadingNumber(text.section(u'/', 0, 0)).toInt(&ok);
    return ok ? n : 0;
}

QString OtherDecimalSeparator()
{
    // Any locale whose decimal point is not a comma gets the comma.
    return QLocale().decimalPoint() == QLatin1String(",") ? QStringLiteral(".") : QStringLiteral(",");
}

bool IsDbfExportFileName(const QString &name)
{
    // Compared item by item: a part of a name ("HEAD.DBF", "DBF;DCL") is no export file.
    static const QStringList s_files = QStringLiteral("DCLHEAD.DBF;DCLTOVAR.DBF;DCLSLOTM.DBF;DBRTRANS.DBF;"
                                                      "DCLPREDD.DBF;DCLTECHD.DBF")
                                           .split(u';');
    // The list is in capitals, so raising the name makes the comparison ignore case: "dclhead.dbf"
    // matches, while a name with a folder in front does not.
    const QString upper = name.toUpper();
    return !upper.isEmpty() && s_files.contains(upper);
}

QString ArmTiVersionText()
{
    // Format 49, which also stands for an unlisted setting, falls under the default. The cases
    // must stay in step with ArmTiVersionDate, or the version text and its date would belong to
    // different formats.
    switch (CfgArmTiUnloadFormat()) {
    case 50:
        return QStringLiteral("03.03.02");
    case 51:
        return QStringLiteral("03.04.01");
    default:
        return QStringLiteral("04.00.04");
    }
}

QDate ArmTiVersionDate()
{
    switch (CfgArmTiUnloadFormat()) {
    case 50:
        return QDate(2008, 8, 11);
    case 51:
        return QDate(2008, 9, 16);
    default:
        return QDate(2009, 1, 1);
    }
}

// Only the first object on a thread finds no memo and becomes its owner; objects nested inside it
// share the same remembered texts. The flag is set before the memo is created, so it records the
// state found on entry.
TProgramSettingsMemo::TProgramSettingsMemo() : m_outermost(!cfgSettingsMemo())
{
    if (m_outermost)
        cfgSettingsMemo() = std::make_unique<QHash<const char *, QString>>();
}

TProgramSettingsMemo::~TProgramSettingsMemo()
{
    // A nested object leaves the memo alone, so the outer scope keeps its remembered texts.
    // Objects must end in reverse order of creation and on the thread that made them, as the memo
    // belongs to that thread.
    if (m_outermost)
        cfgSettingsMemo().reset();
}
