// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/config/programsettings.h"

#include "framework/dialogs/profile_manager.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/util/strutils.h"
#include "framework/util/zrn_sysutils.h"
#include "platform/db/dbtypes.h"
#include "platform/registry/registry.h"
#include "services/config/configregistry_p.h"
#include "services/config/namevaluelist.h"
#include "services/config/zrn_configintf.h"
#include "services/modules/appserver.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QStandardPaths>

namespace {

// Holds the program settings in memory as Name=Value lists and moves them between the registry and
// the rest of the program. LoadProgramSettings reads the sections, moves old keys to their new
// list, fills in defaults and derives the folders and the work place. Callers then edit the lists
// through the references handed out, and SaveProgramSettings writes them back whole, provided
// `loaded` is set. The declaration list options can also be read alone and are passed to an
// installed sink as on/off flags. The state has no lock.
struct TProgramSettingsState
{
    QStringList settings;
    QStringList print;
    QStringList graph54;
    // Survives LoadProgramSettings(false), which empties the three lists above.
    QStringList listOptions;
    // Permits saving. It is false during a load and after a failed registry read, so incomplete
    // lists are not written back.
    bool loaded = false;
    // Derived from the settings by psDeriveFolders; editing the setting has no effect here until
    // that runs again.
    QString workDir;
    QString tempDir;
    // A copy of the setting, refreshed by loading and by saving.
    QString workPlace;
    QStringList xmlVersions;
    QStringList xmlCodePages;
    TDeclListFlagSink flagSink;
};

TProgramSettingsState &psState()
{
    static TProgramSettingsState s_state;
    return s_state;
}

const QString s_psYes = QStringLiteral("Да");
const QString s_psNo = QStringLiteral("Нет");

// The declarant and broker details that older versions kept among the
// program settings and that now live in "Графа 54".
const char *const s_psGraph54Keys[] = {"ДекларантФам",
                                       "ДекларантИмя",
                                       "ДекларантОтч",
                                       "ДекларантEmail",
                                       "КодСтраныПаспорта",
                                       "ИДОргана",
                                       "Рабочийтелефон",
                                       "НаименованиеДокумента",
                                       "НомерДокумента",
                                       "ДатаДокумента",
                                       "КонецПолномочий",
                                       "ДекларантДолжность",
                                       "ДекларантВидДокумента",
                                       "ДекларантСерияДокумента",
                                       "ДекларантНомерДокумента",
                                       "ДекларантОрганДокумента",
                                       "ДекларантНаименованиеДокумента",
                                       "ДекларантДатаДокумента",
                                       "ДекларантКвалификНомер",
                                       "ДекларантКвалификДата",
                                       "ТипДокументаБрокера54",
                                       "БрокерНаимДокумент",
                                       "БрокерИНН54",
                                       "БрокерКПП54",
                                       "НомерСвидетельства",
                                       "ДатаСвидетельства",
                                       "НомерДоговораСДекларантом",
                                       "ДатаДоговораСДекларантом",
                                       "DOCID_P",
                                       "DOCIDTYPE_P",
                                       "DOCID_D",
                                       "DOCIDTYPE_D",
                                       "DOCID_B",
                                       "DOCIDTYPE_B",
                                       "DOCKINDCODE_D"};

// Given to names without a value at each load. As an empty value cannot be kept in the list, a
// setting named here cannot stay blank beyond the next load.
const struct
{
    const char *key;
    const char *value;
} s_psDefaults[] = {
    {"ДекларантТаможенныйПост", "10000000"},
    {"ПроверкаКурсовВалют", "Да"},
    {"ВремяАвтосохранения", "30"},
    {"РасчетПени", "Нет"},
    {"ЗаполнениеЕВРОвВ", "Нет"},
    {"СчитатьВремВвозВ47графе", "Нет"},
    {"ПротоколПередачи", "0"},
    {"НеОбъединятьтовары", "Да"},
    {"АвтоподсветкаПолей", "Да"},
    {"КопироватьБезИзменений", "Нет"},
    {"ПенипоВидам", "Нет"},
    {"ТочностьОкругления42", "2"},
    {"SMTP_порт", "25"},
    {"КодПостаВГрафу1821", "Нет"},
    {"ДКДВГрафу1821", "Нет"},
    {"ВыгружатьНульЕслиРубли2", "Да"},
};

// Adding a field to one of these lists has a wide effect: at the next load every stored list of
// that table without the field is replaced by the whole default, and the user's own selection and
// order go with it.
const struct
{
    const char *table;
    const char *fields;
} s_psPrintDefaults[] = {
    {"DECL_G44",
     "G441;G44INDMARK;G444;G442;G44MDP1;G44MDP2;G443;G440;G445;G446;G447;G44STPER;G4480ET;G4481ET;"
     "G44DD;G4491;G4492;G44ALLDOC;G4493;G44_CUST;G442SIMP;G44SFCNTRY;G44REGNUM"},
    {"DECL_USL", "GU2;GU2D;GU3;GU31;GU4"},
    {"DECL_DKD",
     "NTRANS;NTRANS1;NTRANS2;VIDTRANS;G212;G29;NAMETRANS;MTHTRANS;G21D;G210;G19;G511;G511D;G512;G531;"
     "G534;G532D;G533;GC3;GC5"},
    {"TOVG",
     "OBJECTORDINAL;COMPONENTNUMBER;G31_10;G31_11;G31_11INN;G31_11KPP;G31_11OKATO;G31_12;G31_14;"
     "G31_15_MOD;G31_15;G31_16;G31_17;G31_18;G31_19;G31_20;G31_201;G31_201C;G31_202;G31_202C;G31_203;"
     "G31_203C;KOLVO;CODE_EDI;NAME_EDI;G31_PRDT;SORTIMENT;KIND;SortName;LSIZE_ALL;LCODE_ALL;WSIZE_ALL;"
     "WCODE_ALL;HSIZE_ALL;HCODE_ALL;LSIZE_DEV;LCODE_DEV;WSIZE_DEV;WCODE_DEV;HSIZE_DEV;HCODE_DEV;"
     "MINRANGESIZE;MINRANGECODE;MAXRANGESIZE;MAXRANGECODE;QTY_CONT;CODE_CONT;QTY_FACT;CODE_FACT"},
    {"DECL_G40", "NUMREC;G40_DOCTYP;G40_NAIM;G40_1;G40_2;G40_21;G40_3;G40_4;TNVED;G45;G38P;G38D;AMOUNT;UNIT"},
    {"DKD_CONT", "VIDTRANS;NTRANS;G19;G212;G29;G511;G511D;G512;G531;G534;G532D;G533;GC3;GC5"},
    {"DTSDINFO", "DINF01;DINF02;DINF03;TERMS;TEXT1;REGNUM;REGNUMVID;REGNUMG32"},
    {"DTSGINFO", "G32;NPOZ;TEXT1;REGNUM;REGNUMVID;REGNUMG32"},
};

// The option names read as on only for "Да"; "Все" is derived; any other is
// on unless "Нет".
const char *const s_psOptionsOnlyYes[] = {"HIDEBlockedDT",
                                          "HIDEIssuedDT",
                                          "Контракт",
                                          "ТранспортДок",
                                          "Статус",
                                          "ОграничениеСписка",
                                          "ОграничениеСпискаРабМесто",
                                          "ТранспСредствоПриОтправлении",
                                          "ТранспСредствоНаГранице",
                                          "АктДляОтчета",
                                          "МестоХранения",
                                          "СрокПодачиЭД",
                                          "Декларант1"};

const char *const s_psListFlags[] = {"Контракт",
                                     "Все",
                                     "Импорт",
                                     "Экспорт",
                                     "ВремВвоз",
                                     "ДКД",
                                     "Период",
                                     "ОграничениеСписка",
                                     "СписокТоваров",
                                     "ТранспортДок",
                                     "ОграничениеСпискаРабМесто"};
const char *const s_psListParams[] = {"Графа2",  "Графа8",        "Графа9",
                                      "Графа14", "HIDEBlockedDT", "HIDEIssuedDT"};

// Names that WriteSettingsSection stores protected. Taking one out makes the next save write its
// value as plain text.
const char *const s_psSecrets[] = {"SMTP_пароль", "httpProxyPassword", "pg.password"};

QString psKey(const char *utf8)
{
    // The tables hold UTF-8 bytes; another conversion would garble the Cyrillic names and no
    // lookup would match.
    return QString::fromUtf8(utf8);
}

bool psContainsItem(const QStringList &items, const QString &item)
{
    const QStringView wanted = QStringView(item).trimmed();
    for (const QString &i : items) {
        const QStringView have = QStringView(i).trimmed();
        // case folded unit by unit: other lengths never match
        if (have.size() == wanted.size() && have.compare(wanted, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The stored field list stays unless one of the default's fields is missing
// from it; then the whole default replaces it. `storeWhenMissing` stores the
// default for a table that has no list at all.
void psSetDefaultFieldList(const QString &table, const QString &defaults, bool storeWhenMissing)
{
    QStringList &print = psState().print;
    const QString stored = ListValue(print, table);
    if (stored.isEmpty()) {
        if (storeWhenMissing)
            SetListValue(print, table, defaults);
        return;
    }
    // For the default "GU2;GU2D;GU3;GU31;GU4" a stored "GU2;GU3" lacks GU2D and is replaced, while
    // a stored list with all five in another order, or with extra fields, stays.
    const QStringList have = stored.split(u';');
    for (const QString &field : defaults.split(u';', Qt::SkipEmptyParts)) {
        if (!psContainsItem(have, field)) {
            SetListValue(print, table, defaults);
            return;
        }
    }
}

QChar psDateSeparator()
{
    // The first character of the short format that is not a letter: "dd.MM.yyyy" gives "." and
    // "M/d/yy" gives "/".
    for (const QChar c : QLocale().dateFormat(QLocale::ShortFormat))
        if (!c.isLetter())
            return c;
    return u'.';
}

// "БрокерДатаЛицензии" moves from a date text to the date's day number, which
// holds no separator and so is converted only once.
void psConvertLicenceDate()
{
    QStringList &settings = psState().settings;
    const QString key = QStringLiteral("БрокерДатаЛицензии");
    const QString text = ListValue(settings, key);
    if (!text.contains(psDateSeparator()))
        return;
    // On failure the text stays as it was, so the message returns at each load until the date is
    // corrected.
    try {
        const QString normal = NormalizeDateText(text);
        const QDate date = QDate::fromString(normal, QStringLiteral("dd.MM.yyyy"));
        if (!date.isValid())
            throw EZRNError(QStringLiteral("Недопустимая дата: %1").arg(text));
        // With 15 digits a whole day number such as 39813 is written without an exponent or a
        // separator, so the test above passes over it next time.
        SetListValue(settings, key, QString::number(QDateToDateTime(date), 'g', 15));
    } catch (const EZRNError &e) {
        ShowErrorMsg(QStringLiteral("Поле : Брокер Дата Лицензии\r\n") + e.message());
    }
}

QString psExistingFolder(const QString &path)
{
    // Answers the path itself or empty text, which lets callers try one candidate after another.
    return !path.isEmpty() && QFileInfo(path).isDir() ? path : QString();
}

// The work and temporary folders from their settings; a missing folder falls
// back to the user's documents folder (XDG; the home folder without one) or
// the system temporary folder. Never the program's own folder: the files a
// broker saves do not belong there, and an installed program cannot write it.
void psDeriveFolders()
{
    TProgramSettingsState &st = psState();
    st.workDir = psExistingFolder(ListValue(st.settings, QStringLiteral("РабочийКаталог")));
    if (st.workDir.isEmpty())
        st.workDir = psExistingFolder(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    if (st.workDir.isEmpty())
        st.workDir = QDir::homePath();
    st.tempDir = psExistingFolder(ListValue(st.settings, QStringLiteral("ВременныйКаталог")));
    if (st.tempDir.isEmpty())
        st.tempDir = GetTempDir();
    // "/tmp/" becomes "/tmp", while the length test keeps the root "/" from becoming empty.
    if (st.tempDir.size() > 1 && st.tempDir.endsWith(u'/'))
        st.tempDir.chop(1);
}

void psEmitFlags()
{
    // Held by reference, so the sink must not install another sink while it runs: that would
    // replace the function being executed.
    const TDeclListFlagSink &sink = psState().flagSink;
    if (!sink)
        return;
    // The last argument tells the receiver which group a name belongs to: false for these, true
    // for the names below.
    for (const char *name : s_psListFlags)
        sink(psKey(name), GetDeclListOption(psKey(name)), false);
    for (const char *name : s_psListParams)
        sink(psKey(name), GetDeclListOption(psKey(name)), true);
}

} // namespace

// The live list, not a copy: edits show at once to other readers, but reach the registry only
// through SaveProgramSettings.
QStringList &ProgramSettings()
{
    return psState().settings;
}

QStringList &PrintSettings()
{
    return psState().print;
}

QStringList &Graph54Settings()
{
    return psState().graph54;
}

QStringList &DeclListOptions()
{
    return psState().listOptions;
}

bool ProgramSettingsLoaded()
{
    return psState().loaded;
}

// Setting true lets SaveProgramSettings replace the registry sections with the lists as they
// stand, so they have to be complete by then.
void SetProgramSettingsLoaded(bool loaded)
{
    psState().loaded = loaded;
}

QString SettingsWorkDirectory()
{
    return psState().workDir;
}

QString SettingsTempDirectory()
{
    return psState().tempDir;
}

QString WorkPlaceNumber()
{
    return psState().workPlace;
}

const QStringList &ArmTiUnloadFormats()
{
    static const QStringList s_list{
        QStringLiteral("АРМ ТИ - версия 04.00.04 от 01.01.2009 г. (с изменениями)"),
        QStringLiteral("АРМ ТИ - версия 03.03.02 от 11.08.2008 г."),
        QStringLiteral("АРМ ТИ - версия 03.04.01 от 16.09.2008 г."),
        QStringLiteral("АРМ ТИ - версия 04.00.04 от 01.01.2009 г.")};
    return s_list;
}

const QStringList &DeliveryUnloadFormats()
{
    static const QStringList s_list{QStringLiteral("Транзит-П - версия 2.01 от 10.01.2007"),
                                    QStringLiteral("Транзит-П - версия 2.1 от 21.12.2007"),
                                    QStringLiteral("Транзит-П - версия 2.13 от 11.05.2008"),
                                    QStringLiteral("Транзит-П - версия 2.3 от 14.12.2008")};
    return s_list;
}

const QStringList &ExportUnloadFormats()
{
    static const QStringList s_list{QStringLiteral("Вывоз ГТД-П - версия 3.2 от 11.10.2004"),
                                    QStringLiteral("Вывоз ГТД-П - версия 4.0 от 29.12.2006")};
    return s_list;
}

QStringList &XmlAlbumVersions()
{
    return psState().xmlVersions;
}

QStringList &XmlCodePages()
{
    return psState().xmlCodePages;
}

// Built anew at each call, so loading, saving and exporting use whatever profile key
// GetProfileRegKey gives at that moment. It carries no root key.
QString ProgramSettingsKey()
{
    return GetProfileRegKey() + QStringLiteral("\\Настройки");
}

bool IsProtectedSettingName(const QString &name)
{
    for (const char *secret : s_psSecrets)
        if (name.compare(psKey(secret), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// With `readRegistry` false the lists start empty and end up holding the defaults, the list
// options stay as they are, and saving is permitted afterwards, so the next save puts those
// defaults into the registry.
void LoadProgramSettings(bool readRegistry)
{
    TProgramSettingsState &st = psState();
    // Cleared first, so an exception that leaves this function also leaves saving blocked.
    st.loaded = false;
    st.settings.clear();
    st.print.clear();
    st.graph54.clear();
    bool registryRead = true;
    if (readRegistry) {
        st.listOptions.clear();
        try {
            // Inside the try because the registry read in it can fail as well. It also sends the
            // flags to the sink before the other sections are read.
            LoadDeclListOptions();
            const QString key = ProgramSettingsKey();
            st.settings = ReadSettingsSection(key + QStringLiteral("\\Прочие"));
            st.print = ReadSettingsSection(key + QStringLiteral("\\Печать"));
            st.graph54 = ReadSettingsSection(key + QStringLiteral("\\Графа 54"));
        } catch (const EZRNError &e) {
            // Loading goes on with what was read plus the defaults, so the program has usable
            // settings, but `loaded` stays false at the end.
            registryRead = false;
            ShowErrorMsg(e.message());
        }
    }

    if (st.graph54.isEmpty()) {
        // Appended directly because SetListValue would drop the names without a value. Saving
        // leaves such empty lines out, so if none of them has a value the section stays empty and
        // this step simply runs again at the next load.
        for (const char *k : s_psGraph54Keys)
            st.graph54.append(psKey(k) + u'=' + ListValue(st.settings, psKey(k)));
        for (const char *k : s_psGraph54Keys)
            if (qstrcmp(k, "DOCKINDCODE_D") != 0)
                SetListValue(st.settings, psKey(k), QString());
    }

    psDeriveFolders();

    // Only a name without a value gets its default; a stored "Нет" is a value and stays.
    for (const auto &d : s_psDefaults)
        if (ListValue(st.settings, psKey(d.key)).isEmpty())
            SetListValue(st.settings, psKey(d.key), psKey(d.value));

    psConvertLicenceDate();

    for (const auto &p : s_psPrintDefaults) {
        psSetDefaultFieldList(psKey(p.table), psKey(p.fields), true);
        // This table may also have lists under "DTSDINFO|1" to "DTSDINFO|4". They are checked
        // against the same fields, but not created when absent.
        if (qstrcmp(p.table, "DTSDINFO") == 0)
            for (int i = 1; i <= 4; ++i)
                psSetDefaultFieldList(QStringLiteral("DTSDINFO|%1").arg(i), psKey(p.fields), false);
    }

    const QString placeKey = QStringLiteral("ДекларантРабочееМесто");
    QString place = ListValue(st.settings, placeKey);
    // Brings the number to the two characters CheckDeclNumberRequisites asks for: empty gives
    // "01", "7" gives "07", a single character that is no digit gives "01". Longer texts stay
    // unchanged.
    if (place.isEmpty()) {
        place = QStringLiteral("01");
    } else if (place.size() == 1) {
        bool ok = false;
        const int n = place.toInt(&ok);
        place = u'0' + QString::number(ok ? n : 1);
    }
    SetListValue(st.settings, placeKey, place);
    st.workPlace = place;

    // Settings that could not be read are never written back over the registry.
    st.loaded = registryRead;
}

void SaveProgramSettings()
{
    TProgramSettingsState &st = psState();
    // WriteSettingsSection erases a section before filling it, so saving lists that were not
    // loaded would wipe the stored settings.
    if (!st.loaded)
        return;
    try {
        const QString key = ProgramSettingsKey();
        // Each section is one write of its own: if a later one fails, the earlier ones are already
        // stored and the rest keep their former content.
        WriteSettingsSection(key + QStringLiteral("\\Прочие"), st.settings, true);
        WriteSettingsSection(key + QStringLiteral("\\Печать"), st.print, true);
        WriteSettingsSection(key + QStringLiteral("\\Графа 54"), st.graph54, true);
        WriteSettingsSection(key + QStringLiteral("\\Список деклараций"), st.listOptions, true);
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
    }
    // Done after a failed write too, so the work place follows the list in memory and not the
    // registry.
    st.workPlace = ListValue(st.settings, QStringLiteral("ДекларантРабочееМесто"));
}

void FreeProgramSettings()
{
    TProgramSettingsState &st = psState();
    // Must go with the clearing: a save after this point would otherwise replace the stored
    // sections with empty ones. The folders, the work place and the sink are kept.
    st.loaded = false;
    st.settings.clear();
    st.print.clear();
    st.graph54.clear();
    st.listOptions.clear();
    st.xmlVersions.clear();
    st.xmlCodePages.clear();
}

void LoadDeclListOptions()
{
    // Replaces the list, so option changes that were not saved are lost. A registry error goes on
    // to the caller; LoadProgramSettings catches it.
    psState().listOptions = ReadSettingsSection(ProgramSettingsKey() + QStringLiteral("\\Список деклараций"));
    LoadListFlags();
}

void LoadListFlags()
{
    // Sends the options as they are in memory, without reading the registry. SetDeclListOption
    // does not notify the sink, so this call is what passes its changes on.
    psEmitFlags();
}

TDeclListFlagSink SetDeclListFlagSink(TDeclListFlagSink sink)
{
    // The new sink receives nothing yet; the first flags come with the next LoadListFlags or
    // LoadDeclListOptions.
    return std::exchange(psState().flagSink, std::move(sink));
}

bool GetDeclListOption(const QString &name)
{
    const QStringList &options = psState().listOptions;
    // True when the five kinds are all on or all off: with only "Импорт" on it is false, and with
    // an empty option list it is true, as each of the five then counts as on. The name must match
    // in letter case here and in the table below, although the stored line is found in any case.
    if (name == u"Все") {
        const bool imports = GetDeclListOption(QStringLiteral("Импорт"));
        const bool exports = GetDeclListOption(QStringLiteral("Экспорт"));
        const bool temporary = GetDeclListOption(QStringLiteral("ВремВвоз"));
        const bool dkd = GetDeclListOption(QStringLiteral("ДКД"));
        const bool period = GetDeclListOption(QStringLiteral("Период"));
        return (imports && exports && temporary && dkd && period) ||
               (!imports && !exports && !temporary && !dkd && !period);
    }
    // An absent option gives empty text, which reads as off for the names of the table
    // ("Контракт") and as on for others ("Импорт").
    const QString value = ListValue(options, name);
    for (const char *only : s_psOptionsOnlyYes)
        if (name == psKey(only))
            return value == s_psYes;
    return value != s_psNo;
}

void SetDeclListOption(const QString &name, bool flag)
{
    // For "Все" the flag is ignored and the derived state is stored; GetDeclListOption does not
    // read that line back but derives it again.
    const bool value = name == u"Все" ? GetDeclListOption(name) : flag;
    SetListValue(psState().listOptions, name, value ? s_psYes : s_psNo);
}

int GetDeclListInt(const QString &name, int defaultValue)
{
    bool ok = false;
    const int n = ListValue(psState().listOptions, name).toInt(&ok);
    // An absent option and a text that is no integer both give the default.
    return ok ? n : defaultValue;
}

void SetDeclListInt(const QString &name, int number)
{
    SetListValue(psState().listOptions, name, QString::number(number));
}

void ApplyWorkDirectory()
{
    psDeriveFolders();
    // Looked up again instead of taking workDir, which may hold a fallback: the current directory
    // of the process changes only for a configured folder that exists.
    const QString dir = psExistingFolder(ListValue(psState().settings, QStringLiteral("РабочийКаталог")));
    if (!dir.isEmpty())
        QDir::setCurrent(dir);
}

bool CheckDeclNumberRequisites()
{
    ComPtr<IZRNSystemForm> form;
    // Without a running server that offers the settings form the user could not correct anything,
    // so the check is skipped and passes.
    if (Server_QueryInterface(IID_IZRNSystemForm, form.putVoid()) != S_OK || !form)
        return true;
    const struct
    {
        const char *key;
        int length;
    } checks[] = {{"ДекларантТаможенныйПост", 8}, {"ДекларантРабочееМесто", 2}};
    for (const auto &check : checks) {
        // Read anew on every round, since the form may have changed it. The loop ends when the
        // trimmed text has the exact length, as "10000000" has with 8, or when the user declines;
        // only the length is tested, not the digits.
        while (ListValue(psState().settings, psKey(check.key)).trimmed().size() != check.length) {
            if (!AskYesNo(
                    QStringLiteral("Внимание! Необходимо ввести корректные данные для формирования номера "
                                   "ДТ!\r\nВвести правильные данные сейчас?")))
                return false;
            form->ShowSystemSettings(2, 0);
        }
    }
    return true;
}

bool ExportProgramSettings(const QString &file)
{
    // Exports what the registry holds, so edits still in memory are included only after
    // SaveProgramSettings.
    return ExportRegistryKey(QStringLiteral("HKCU\\") + ProgramSettingsKey(), file);
}
