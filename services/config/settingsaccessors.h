// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "services/services_global.h"

#include <QtCore/QDate>
#include <QtCore/QString>

#include <functional>

// Accessors of the program settings (programsettings.h), one per setting.
// A flag is on for "Да" only, or on unless "Нет", as noted; numbers are
// decimal texts, and an empty text or one that is not a number gives the
// default. Setters store "Да" or "Нет". Main thread.

// Plain accessors: key and reading rule.
SERVICES_EXPORT bool CfgNotValidateBlockWorkPlace();     // "NotValidateBlockWorkPlace", true unless "Да"
SERVICES_EXPORT bool CfgPPEnabled();                     // "PP_ENABLED", on for "Да"
SERVICES_EXPORT bool CfgPrz30ShowAllCountries();         // "PRZ30_SHOW_ALL_COUNTRIES", on for "Да"
SERVICES_EXPORT bool CfgUnloadOptionalNumericElements(); // "UnloadOptionalNumericElements", on for "Да"
SERVICES_EXPORT int CfgIdentMeansUnloadMethod();         // "IdentificationMeansUnloadMethod", default 2
SERVICES_EXPORT bool CfgUnloadCode00ForCountries(); // "ВыгружатьКод00ДляРазныхСтран", on unless "Нет"
SERVICES_EXPORT bool CfgCharacteristicsOnNewLine(); // "ХарактеристикиСНовойСтроки", on for "Да"
SERVICES_EXPORT bool CfgCalcZeroDuty30(); // "НеРасчитыватьНулевуюПошлину30", on unless "Нет"
SERVICES_EXPORT bool CfgDutyOnOneLine();  // "ПошлинаВТиИРОднойСтрокой", on for "Да"
SERVICES_EXPORT bool CfgHideCalculator(); // "HideCalculator", on for "Да"
SERVICES_EXPORT int CfgPenaltyDays();     // "ПениКоличествоДней", default 360
SERVICES_EXPORT bool CfgFillGBFromG9();   // "FillGBFromG9", on for "Да"
SERVICES_EXPORT bool CfgDtsG1FromG2();    // "DTS_G1_FROM_G2", on for "Да"
SERVICES_EXPORT bool CfgInstalmentInterest360(); // "ПроцентыЗаРассрочку360_2", on unless "Нет"
SERVICES_EXPORT bool CfgUnload6InsteadOfAsterisk(); // "Unload6InsteadOfAsterisk", on unless "Нет"
SERVICES_EXPORT bool CfgPrintRefToG14(); // "ПечататьСсылкуНаГрафу14", on unless "Нет"
SERVICES_EXPORT bool CfgPrintRefToG2b(); // "ПечататьСсылкуНаГрафу2б", on for "Да"
SERVICES_EXPORT bool CfgUnloadG22ToG12();  // "ТДВыгружатьГр22вГр12", on unless "Нет"
SERVICES_EXPORT bool CfgUnloadIPO();       // "UnloadIPO", on for "Да"
SERVICES_EXPORT bool CfgUnloadG451();      // "UnloadG451", on for "Да"
SERVICES_EXPORT bool CfgUnloadTrademark(); // "UnloadTrademark", on for "Да"
SERVICES_EXPORT bool CfgG312Break();       // "G312Break", on unless "Нет"
SERVICES_EXPORT bool CfgZeroPayments();    // "НулевыеПлатежи", on for "Да"
SERVICES_EXPORT bool CfgExtraChecksBeforeCalc(); // "ДопПроверкиПередРасчетом", on for "Да"
SERVICES_EXPORT void SetCfgExtraChecksBeforeCalc(bool value);
SERVICES_EXPORT bool CfgCheckCSign(); // "ChecCSign", on for "Да"
SERVICES_EXPORT void SetCfgCheckCSign(bool value);
SERVICES_EXPORT bool CfgUnloadAlternativePart(); // "ВыгружатьАльтернативнуюЧасть", on unless "Нет"
SERVICES_EXPORT int CfgFeeBasePP724();    // "ОсноваСборовПП724", default 0
SERVICES_EXPORT bool CfgCountByPallets(); // "СчитатьПоКоличествуПаллет", on for "Да"
SERVICES_EXPORT bool CfgCalc41By31();     // "Считать41По31", on for "Да"
SERVICES_EXPORT bool CfgCalc42By31();     // "Считать42По31", on for "Да"
SERVICES_EXPORT bool CfgFillGoodsName(); // "ЗаполнятьНаименТовара", on unless "Нет"
SERVICES_EXPORT void SetCfgFillGoodsName(bool value);
SERVICES_EXPORT bool CfgG30Supplement();       // "Гр30Дополнение", on for "Да"
SERVICES_EXPORT bool CfgG47Supplement();       // "Гр47Дополнение", on for "Да"
SERVICES_EXPORT bool CfgTableOutside();        // "TABLE_OUTSIDE", on for "Да"
SERVICES_EXPORT bool CfgGroupDescr();          // "NO_GROUP_DESCR", true unless "Да"
SERVICES_EXPORT int CfgMaxGroupNameLen();      // "MAX_GROUPNAME_LEN", default 60
SERVICES_EXPORT bool CfgPutC();                // "СтавитьС", on for "Да"
SERVICES_EXPORT bool CfgPrintWordPlaces();     // "ПечататьСловоМест", on for "Да"
SERVICES_EXPORT bool CfgXmlNoOverwrite();      // "XML_НеПерезаписывать", on unless "Нет"
SERVICES_EXPORT bool CfgXmlContainer();        // "XML_Контейнер", on unless "Нет"
SERVICES_EXPORT bool CfgXmlNoFilterPrefixes(); // "XML_НеФильтроватьПрефиксы", on for "Да"
SERVICES_EXPORT bool CfgPrintKdtGB();          // "ПечатьКДТГрB", on unless "Нет"
SERVICES_EXPORT bool CfgConsiderDealNature(); // "УчитыватьХарактерСделаки", on unless "Нет"
SERVICES_EXPORT bool CfgUnloadOrgGoods();   // "ВыгружатьОргТовар", on for "Да"
SERVICES_EXPORT bool CfgAddPP();            // "AddPP", on for "Да"
SERVICES_EXPORT bool CfgAddUnitOfMeasure(); // "ДобавлятьУМ", on for "Да"
SERVICES_EXPORT bool CfgTotal31();          // "Всего31", on for "Да"
SERVICES_EXPORT bool CfgPrintCharacteristics(); // "ПечататьХарактеристики", on unless "Нет"
SERVICES_EXPORT int CfgGroupCount();            // "КоличествоГрупп", default 0
SERVICES_EXPORT int CfgMaxG31NameLength(); // "МаксимальнаяДлинаНаименованияГр31", default 0
SERVICES_EXPORT bool CfgPrintG31Names();    // "ПечататьНаименованияГр31", on for "Да"
SERVICES_EXPORT bool CfgDtsSeeG2a();        // "СМГРАФУ2АДТС", on for "Да"
SERVICES_EXPORT bool CfgDtsFillG2b();       // "ДТСЗаполнятьГр2Б", true unless "Да"
SERVICES_EXPORT bool CfgPP500();            // "ПП500", on unless "Нет"
SERVICES_EXPORT bool CfgStorePhysVolume();  // "ЗаписыватьФизОбъем", on for "Да"
SERVICES_EXPORT bool CfgCountInInventory(); // "НеУчитыватьВОписи", on unless "Нет"
SERVICES_EXPORT bool CfgSeveralInventories(); // "НесколькоОписей", on for "Да"
SERVICES_EXPORT bool CfgKdtReadOnly();        // "КДТ_READONLY", on unless "Нет"
SERVICES_EXPORT bool CfgUNRateRNB();          // "УНставкаРНБ", on for "Да"
SERVICES_EXPORT bool CfgIUPrefGG();           // "ИУПрефГГ", on unless "Нет"
SERVICES_EXPORT bool CfgAskOnG6Change();      // "ВопросОбИзмГр6", on for "Да"
SERVICES_EXPORT bool CfgPlacesCountOnly(); // "ТолькоКоличествоМест", on unless "Нет"
SERVICES_EXPORT bool CfgFeesInSecurity();  // "КомпСборыВОбеспеч", on unless "Нет"
SERVICES_EXPORT bool CfgUnloadInCommon2(); // "ВыгружатьВОбщих2", on unless "Нет"
SERVICES_EXPORT bool CfgPeriodicFees();    // "СборыПериодические", on for "Да"
SERVICES_EXPORT bool CfgUNDutyWeakCountries();    // "УНПошлинаСлабСтраны", on for "Да"
SERVICES_EXPORT bool CfgCargoPlacesCommonGoods(); // "ГрузМестаОбщийТовар", on for "Да"
SERVICES_EXPORT bool CfgReimportCalcDate();       // "РеимпортРасчетДата", on for "Да"
SERVICES_EXPORT bool CfgTurnoverAutomatic(); // "ОборотнаяАвтоматически", on unless "Нет"
SERVICES_EXPORT bool CfgAllInMain();         // "ВсеВОсновной", on unless "Нет"
SERVICES_EXPORT bool CfgPrintG18InColumn(); // "ПечатьГрафы18ВСтолбик", on unless "Нет"
SERVICES_EXPORT bool CfgAddG31Text();       // "ДобавлятьГрафу31", on for "Да"
SERVICES_EXPORT int CfgHorsepowerDigits();  // "КоэффициентЛСЗнак", default 2
SERVICES_EXPORT bool CfgIM72FeesOnly();     // "ИМ72ТолькоСборы", on unless "Нет"
SERVICES_EXPORT bool CfgInventorySheetNumbers(); // "ДописыватьНомераЛистов", on for "Да"
SERVICES_EXPORT bool CfgPrintNTrans();           // "PRINT_NTRANS", on for "Да"
SERVICES_EXPORT bool CfgNoUnloadDateRubles();    // "НеВыгружатьДатуРубли", on for "Да"
SERVICES_EXPORT bool CfgDts2ContractNumbers();  // "ДТС2НомераКонтр", on unless "Нет"
SERVICES_EXPORT bool CfgDts2CommDocNumbers();   // "ДТС2НомераКоммДок", on for "Да"
SERVICES_EXPORT bool CfgNumbering();            // "Нумеровать", on for "Да"
SERVICES_EXPORT bool CfgUnloadDocInventoryED(); // "ВыгрДокОписьЭД", on for "Да"
SERVICES_EXPORT bool CfgRefreshTablesBeforeUnload(); // "НеОбновлятьТаблицыПередВыгрузкой", true unless "Да"
SERVICES_EXPORT bool CfgG31PackagePart(); // "Гр31_2_частьмест", on for "Да"
SERVICES_EXPORT bool CfgReplaceSignX(); // "ЗаменятьПризнакПредоставленияХ", on unless "Нет"
SERVICES_EXPORT bool CfgEecIndMark();           // "EEC_INDMARK", on unless "Нет"
SERVICES_EXPORT bool CfgEecPackageQuantity();   // "EEC_PACKAGEQUANTITY", on unless "Нет"
SERVICES_EXPORT bool CfgUnloadDts1AndArchive(); // "ВыгружатьДТС1иАрхива", on unless "Нет"
SERVICES_EXPORT bool CfgConfirmUnloadDts1AndArchive(); // "ПодтверждатьВыгрузкуДТС1иАрхива", on for "Да"
SERVICES_EXPORT bool CfgUnloadDts1Part1();    // "ВыгружатьЧастьДТС1_1", on for "Да"
SERVICES_EXPORT bool CfgUnloadDts2_2_17();    // "ВыгружатьДТС2_2_17", on unless "Нет"
SERVICES_EXPORT bool CfgZeroForEmptyValues(); // "ДляПустыхЗначенийНоль", on unless "Нет"
SERVICES_EXPORT bool CfgHeadOnOneLine2011(); // "ГоловнаяНаОднойСтроке2011", on for "Да"
SERVICES_EXPORT bool CfgRoundFeeBase2(); // "ОкруглятьОсновуСборов2", on unless "Нет"
SERVICES_EXPORT int CfgFeeBaseRoundDigits(); // "ОкруглятьОсновуСборовЗначение", default 2
SERVICES_EXPORT bool CfgChargePaymentsDT(); // "НачислятьПлатежиДТ", on for "Да"
SERVICES_EXPORT bool CfgSum10In98();        // "Суммировать10в98", on for "Да"
SERVICES_EXPORT bool CfgShowContractIn31(); // "УказыватьКонтВ31", on unless "Нет"
SERVICES_EXPORT bool CfgPrintFirstDocNumber(); // "ПечататьНомерПервогоДокумента", on unless "Нет"
SERVICES_EXPORT bool CfgUnloadKdtG312Old(); // "ВыгружатьКДТG312_устарел", on for "Да"
SERVICES_EXPORT bool CfgAskUnloadKdtOld();  // "ВопросВыгрКДТ_устарел", on for "Да"
SERVICES_EXPORT bool CfgFullUnloadKdtG31Old(); // "ПолностьюВыгрКДТG31_устарел", on for "Да"
SERVICES_EXPORT bool CfgUnloadInventoryArchDocId(); // "ВыгружатьОписьARCHDOCID", on for "Да"
SERVICES_EXPORT bool CfgSuppressRepeats();          // "ПодавлятьПовторы", on for "Да"
SERVICES_EXPORT bool CfgGrossWeightInBase(); // "ИспользоватьВесБруттовОснове", on for "Да"
SERVICES_EXPORT bool CfgAutoHighlightFields(); // "АвтоподсветкаПолей", on for "Да"
SERVICES_EXPORT bool CfgFullPrint();           // "ПолнаяПечать", on for "Да"
SERVICES_EXPORT bool CfgUnloadZeroIfRubles2(); // "ВыгружатьНульЕслиРубли2", on unless "Нет"
SERVICES_EXPORT int CfgRoundPrecision42(); // "ТочностьОкругления42", default 2
SERVICES_EXPORT bool CfgPrintRatesInFull(); // "СтавкиПечататьПолностью", on unless "Нет"
SERVICES_EXPORT bool CfgNoMergeGoods(); // "НеОбъединятьтовары", on unless "Нет"
SERVICES_EXPORT bool CfgCheckG41();     // "CHECK_G41", on for "Да"
SERVICES_EXPORT int CfgSmtpAuthType();  // "SMTP_auth", default 0
SERVICES_EXPORT int CfgSmtpSslType();   // "SMTPssl", default 0

// Accessors with a rule of their own.
// "СчитатьПоКолУпаковки": "Да" true, "Нет" false, anything else the opposite of CfgCountByPallets.
SERVICES_EXPORT bool CfgCountByPackages();
SERVICES_EXPORT bool CfgReimportCalcDateVAT(); // CfgReimportCalcDate and "РеимпортРасчетДатаНДС" = "Да"
SERVICES_EXPORT bool CfgTurnoverAllByGoods(); // CfgAllInMain and "ОборотВсеНаОбщПоТоварам" = "Да"
// "G41Round" = "Да"; `precision` gets "G41Precision" (default 3) then.
SERVICES_EXPORT bool CfgG41Round(int *precision);
SERVICES_EXPORT double CfgHorsepowerFactor();      // "КоэффициентЛС", default 0.735499
SERVICES_EXPORT QString CfgDepositPaymentMethod(); // "СПДепозит" of exactly 2 characters, else "ДТ"
SERVICES_EXPORT QString CfgBrokerDocType54();      // "2" or "3" of "Графа 54", else empty
// "G44_4DTS", "G44_3DTS", "G44_8DTS"; when empty, the signed box-44 document
// kinds beginning with "04", "03", "08".
SERVICES_EXPORT QString CfgG44Doc4Dts();
SERVICES_EXPORT QString CfgG44Doc3Dts();
SERVICES_EXPORT QString CfgG44Doc8Dts();
// The box-44 document kinds service (GetSignedG44Codes of the declaration
// windows): the signed codes with a prefix, joined by ",". Without it the
// defaults above are empty. Returns the previous one.
using TSignedG44Codes = std::function<QString(const QString &prefix)>;
SERVICES_EXPORT TSignedG44Codes SetSignedG44CodesProvider(TSignedG44Codes provider);
SERVICES_EXPORT int CfgArmTiUnloadFormat(); // 49 + position of "Выгрузка_АРМ_ТИ"; 49 when not listed
SERVICES_EXPORT int CfgDeliveryUnloadFormat(); // 31 + position of "Выгрузка_ДОСТАВКА"; 34 when not listed
SERVICES_EXPORT int CfgExportUnloadFormat(); // 6 + position of "Выгрузка_Вывоз_ГТД"; 7 when not listed
SERVICES_EXPORT bool CfgListLimitWorkPlace(); // the list option "ОграничениеСпискаРабМесто"
SERVICES_EXPORT bool CfgXMLNoDBF();           // always true
SERVICES_EXPORT void SetCfgXMLNoDBF(bool value);
SERVICES_EXPORT bool CfgPrintDtsByGoodsOrder(); // always true
SERVICES_EXPORT int CfgConstOne();              // always 1
// "ЦветВыделеннойЗаписи" as a colour number (0x00BBGGRR), default the system highlight colour.
SERVICES_EXPORT int GetSelectedRowColor();
SERVICES_EXPORT void SetSelectedRowColor(int color);
// "XML_ИмяФайла"; "gtdout.xml" when empty or a declaration-number choice.
SERVICES_EXPORT QString GetXmlFileName();
SERVICES_EXPORT bool XmlFileNameIsDeclNumber(); // "XML_ИмяФайла" is "Номер ГТД" or "Номер ДТ"
// "%d/%s" with "КодПодразделения" when it is not empty, else "%d".
SERVICES_EXPORT QString FormatWithDivisionCode(int number);
// The leading number of the part before the first "/"; 0 when that is no integer.
SERVICES_EXPORT int NumberBeforeSlash(const QString &text);
SERVICES_EXPORT QString OtherDecimalSeparator();
// True when the upper-cased name is one of the DBF export files
// "DCLHEAD.DBF", "DCLTOVAR.DBF", "DCLSLOTM.DBF", "DBRTRANS.DBF", "DCLPREDD.DBF", "DCLTECHD.DBF".
SERVICES_EXPORT bool IsDbfExportFileName(const QString &name);
// By CfgArmTiUnloadFormat: 49 and 52 "04.00.04" of 1 January 2009, 50
// "03.03.02" of 11 August 2008, 51 "03.04.01" of 16 September 2008.
SERVICES_EXPORT QString ArmTiVersionText();
SERVICES_EXPORT QDate ArmTiVersionDate();

// While one lives, the accessors of this thread answer a setting asked before
// from the text read then: a loop over many rows (the goods items of an
// export) asks the same ones for every row, and nothing changes the program's
// settings meanwhile; the setters here forget what it holds. Nested ones share
// the first.
class SERVICES_EXPORT TProgramSettingsMemo
{
public:
    TProgramSettingsMemo();
    ~TProgramSettingsMemo();
    TProgramSettingsMemo(const TProgramSettingsMemo &) = delete;
    TProgramSettingsMemo &operator=(const TProgramSettingsMemo &) = delete;

private:
    bool m_outermost;
};
