// SPDX-License-Identifier: GPL-3.0-or-later
// _system.select_nsi and append_nsi: the scripts' way into the reference data.
// The code chooses the service and what is read from the parameters; the
// services themselves belong to the reference modules (scripthostintf.h).
#include "data/intf/zrn_record.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/dialogs/zrn_nsiintf.h"
#include "services/config/zrn_stringsadapter.h"
#include "services/python/pyevents.h"
#include "services/python/pyhostservices_p.h"
#include "services/python/scripthostintf.h"

#include <QtCore/QDate>
#include <QtCore/QRegularExpression>

#include <optional>

namespace {

// Turns a short reference code from a script into a call to one of the host's reference services
// and gives the chosen record back as NAME=value lines. Selection is table driven: kNsiSelections
// maps a code to a source, and selectNsi switches on that source to decide which service is asked
// and how the script's parameters are passed. Appending has no table; appendNsiValues tests the
// codes one by one. Both paths take their parameters through nsiParams, and the two script entry
// points are registered by a static initializer.
enum class TNsiSource {
    Classifier,  // the reference-data manager: classifier, start code, title
    CodeName,    // the manager's code-and-name chooser; always success
    Participant, // the register's participant chooser of a kind
    Bank,        // the register's bank chooser
    Phrase,      // a phrase dictionary: key, title, columns
    Chooser,     // a reference chooser named by the code
    Currency,    // the currency chooser, or the rates without a dialog
    Nothing,     // success with an empty result
};

// One row per code. Which fields matter depends on the source: number is read for Classifier,
// CodeName and Participant, extra for Phrase, Chooser and Currency, and params holds a dictionary
// key instead of parameter names for Phrase.
struct TNsiSelection
{
    const char *code;
    TNsiSource source;
    int number;         // classifier number or participant kind
    const char *params; // names read, ";"-separated; "A|B" is A, or B when A is empty
    const char *title;
    const char *extra; // phrase columns ("F1=caption;..."), or the chooser's field list
};

// Codes have to be unique, since the search takes the first match. Classifier and CodeName rows
// may join names with "|" but not with ";", because nsiStartValue splits at "|" alone. Texts
// without a use are "" rather than null, because selectNsi dereferences extra.
const TNsiSelection kNsiSelections[] = {
    {"DOV", TNsiSource::Participant, 4, "INN;ZAYV", "Выбор перевозчика", ""},
    {"KTAM", TNsiSource::Chooser, 0, "CODE;DAT", "Выбор таможни", ""},
    {"OKSMT", TNsiSource::Chooser, 0, "ABC2|KOD", "Выбор страны", ""},
    {"EDIZM", TNsiSource::Classifier, 2016, "KOD", "Выбор единицы измерения", ""},
    {"FRASE", TNsiSource::Nothing, 0, "", "", ""},
    {"REGTI", TNsiSource::Participant, 16, "INN", "Выбор организации", ""},
    {"INFIRM", TNsiSource::Participant, 32, "ZAYV", "Выбор организации", ""},
    {"NSDUL", TNsiSource::Classifier, 2053, "F1|CODE", "", ""},
    {"MEAS", TNsiSource::Classifier, 5025, "CODE", "", ""},
    {"TRANS", TNsiSource::Phrase, 0, "CTG181", "Номер транспортного средства",
     "F1=Номер тр. средства;F2=Номер прицепа 1;F3=Номер прицепа 2;F4=Вид тр. средства;"
     "F5=Код страны происхождения;F6=VIN;F7=Наименование ТС"},
    {"CTG2021", TNsiSource::Phrase, 0, "CTG2021", "Название географического пункта", "F1=Название"},
    {"G33", TNsiSource::Chooser, 0, "", "", ""},
    {"FRASEORGSERT", TNsiSource::Phrase, 0, "FRASEORGSERT", "Орган по сертификации",
     "F1=Название;F2=Рег.номер;D1=Дата рег.номера;F3=Орган по аккред.;F4=Индекс;F5=Город;"
     "F6=Улица, № дома;F7=Фамилия руководителя;F8=Имя руководителя"},
    {"FRASEPORTS", TNsiSource::Phrase, 0, "FRASEPORTS", "Справочник портов", "F1=Название порта"},
    {"VIDTRANS", TNsiSource::Classifier, 2004, "CODE", "", ""},
    {"TNVED", TNsiSource::Chooser, 0, "CODE", "", ""},
    {"TNADDINF", TNsiSource::Chooser, 0, "CODE;ADDCODE", "", ""},
    {"UPAK", TNsiSource::Classifier, 2013, "CODE", "", ""},
    {"TDOC", TNsiSource::Phrase, 0, "T_DOC", "Тип предшествующего документа", "F1=Вид"},
    {"G44", TNsiSource::Chooser, 0, "KOD", "Вид документа", ""},
    {"VALUTA", TNsiSource::Currency, 0, "LAT", "", ""},
    {"RW", TNsiSource::Classifier, 5017, "CODE", "", ""},
    {"SKLAD", TNsiSource::Chooser, 0, "NLIC", "", ""},
    {"BANKLIST", TNsiSource::Bank, 0, "BIC;FILIAL;OKPO", "Справочник банков", ""},
    {"TAMPLAT", TNsiSource::Classifier, 5016, "CODE", "", ""},
    {"USLPOST", TNsiSource::Classifier, 5021, "KODZ|KRNAIM", "", ""},
    {"IZGOT", TNsiSource::Classifier, 5019, "CODE|NAME", "", ""},
    {"KL54", TNsiSource::Chooser, 0, "*", "", ""},
    {"INSURER", TNsiSource::Classifier, 5020, "INN", "", ""},
    {"SDELKA", TNsiSource::Classifier, 5011, "CODE", "", ""},
    {"SROKI", TNsiSource::Chooser, 0, "CODE", "Сроки оплаты/поставки", ""},
    {"MCARS", TNsiSource::Classifier, 2025, "KODMRK|NAMEMRKCAR", "", ""},
    {"ZVET", TNsiSource::Classifier, 5015, "CODE", "", ""},
    {"TAMREG", TNsiSource::Classifier, 2002, "CODE", "", ""},
    {"VID_DECL", TNsiSource::Classifier, 2007, "CODE", "", ""},
    {"ZVGOODS", TNsiSource::CodeName, 2035, "CODE", "", ""},
    {"TDNGCC", TNsiSource::Classifier, 2068, "CODE", "", ""},
    {"KL30", TNsiSource::Chooser, 0, "CODE", "Справочник местонахождения товаров",
     "G301;G301D;G3010;NAME;G30CNTRY;G30POST;G30SUBD;G30CITY;G30STREET"},
};

const TNsiSelection *findNsiSelection(const QString &code)
{
    for (const TNsiSelection &s : kNsiSelections)
        if (code == QLatin1String(s.code))
            return &s;
    return nullptr;
}

QString nsiText(const char *text)
{
    return QString::fromUtf8(text);
}

// The value of "A", or of "B" when A's is empty, for a parameter spec "A|B".
QString nsiStartValue(const ComPtr<TZRNStringsAdapter> &params, const QString &spec)
{
    // For "F1|CODE" with F1 empty and CODE "12" the result is "12"; a filled F1 wins without CODE
    // being read.
    for (const QString &name : spec.split(u'|')) {
        const QString value = params->GetValue(name);
        if (!value.isEmpty())
            return value;
    }
    return {};
}

// The parameters a chooser is given: the names listed (both of "A|B"), or all for "*".
ComPtr<TZRNStringsAdapter> nsiChooserParams(const ComPtr<TZRNStringsAdapter> &params, const QString &spec)
{
    // A separate adapter is built from the text, so that values set on it later do not land in the
    // caller's list.
    if (spec == QLatin1String("*"))
        return TZRNStringsAdapter::CreateFromText(params->GetText());
    ComPtr<TZRNStringsAdapter> chosen = TZRNStringsAdapter::Create();
    // Both separators count the same here: "ABC2|KOD" passes ABC2 and KOD, not just the first
    // filled one. An empty spec, as for G33, gives an empty list.
    for (const QString &name : spec.split(QRegularExpression(QStringLiteral("[;|]")), Qt::SkipEmptyParts))
        chosen->SetValue(name, params->GetValue(name));
    return chosen;
}

ComPtr<TZRNStringsAdapter> nsiColumns(const QString &columns)
{
    ComPtr<TZRNStringsAdapter> list = TZRNStringsAdapter::Create();
    for (const QString &line : columns.split(u';', Qt::SkipEmptyParts))
        list->Add(line);
    return list;
}

// The chosen record with upper-cased names.
QStringList nsiResult(const ComPtr<TZRNStringsAdapter> &record)
{
    QStringList lines;
    for (const QString &line : *record->List()) {
        const qsizetype eq = line.indexOf(u'=');
        // Only the name before the first "=" is changed: "code=aB=c" becomes "CODE=aB=c". A line
        // with no "=" counts as a name and is upper-cased whole.
        lines.append(eq < 0 ? line.toUpper() : line.left(eq).toUpper() + line.mid(eq));
    }
    return lines;
}

// A date parameter: the day number the value conversion writes, or a date text.
QDate nsiDate(const QString &text)
{
    bool ok = false;
    const double days = text.toDouble(&ok);
    // Day 0 is 30 December 1899, so "45000" gives 15 March 2023; the cast drops a fraction, so
    // "45000.75" is the same day. A dotted date such as "15.03.2023" does not parse as a number
    // and goes on to the formats below.
    if (ok)
        return QDate(1899, 12, 30).addDays(static_cast<qint64>(days));
    for (const QString &format : {QStringLiteral("dd.MM.yyyy"), QStringLiteral("yyyy-MM-dd")}) {
        const QDate d = QDate::fromString(text, format);
        if (d.isValid())
            return d;
    }
    // Empty or unreadable text also ends here, so a rate is asked for today rather than refused.
    return QDate::currentDate();
}

QString nsiRateText(double rate)
{
    return QString::number(rate, 'g', 15); // "." whatever the locale
}

// std::nullopt: no result (cancelled, service missing, unknown code).
std::optional<QStringList> selectNsi(const QString &code, const ComPtr<TZRNStringsAdapter> &params,
                                     bool interactive)
{
    const TNsiSelection *s = findNsiSelection(code);
    if (!s)
        return std::nullopt;
    const QString spec = nsiText(s->params);
    const QString title = nsiText(s->title);
    ComPtr<TZRNStringsAdapter> record = TZRNStringsAdapter::Create();
    switch (s->source) {
    case TNsiSource::Nothing:
        // A present but empty list: the script gets an empty dict, which differs from the None of
        // a cancelled choice.
        return QStringList();
    case TNsiSource::Classifier: {
        const ComPtr<IZRNNSISelector> service = ScriptHostService<IZRNNSISelector>();
        ComPtr<IUnknown> chosen;
        ComPtr<IZRNDataRecord> chosenRecord;
        // The tests run in order: the service must exist before it is called, and chosen is filled
        // by SelectRecord before Supports asks it for the record interface. Any status but S_OK
        // counts as no choice.
        if (!service ||
            service->SelectRecord(s->number, nsiStartValue(params, spec), chosen.put(), title) != S_OK ||
            !Supports(chosen, chosenRecord))
            return std::nullopt;
        RecordIntfToStrings(chosenRecord.get(), *record->List());
        QStringList result = nsiResult(record);
        // NSDUL repeats CODE, NAME and FULLNAME as F1 to F3, appended after the record's own
        // lines. Its start value is looked up under F1 first, so a script can pass the previous
        // answer back as parameters.
        if (code == QLatin1String("NSDUL")) {
            result.append(QStringLiteral("F1=") + record->GetValue(QStringLiteral("CODE")));
            result.append(QStringLiteral("F2=") + record->GetValue(QStringLiteral("NAME")));
            result.append(QStringLiteral("F3=") + record->GetValue(QStringLiteral("FULLNAME")));
        }
        return result;
    }
    case TNsiSource::CodeName: {
        const ComPtr<IZRNNSISelector> service = ScriptHostService<IZRNNSISelector>();
        if (!service)
            return std::nullopt;
        QString chosenCode, chosenName;
        // The status of Select is not examined: if it leaves the strings alone, the script
        // receives CODE and NAME with empty values.
        service->Select(s->number, nsiStartValue(params, spec), &chosenCode, &chosenName, QString());
        return QStringList{QStringLiteral("CODE=") + chosenCode, QStringLiteral("NAME=") + chosenName};
    }
    case TNsiSource::Participant: {
        const ComPtr<IZRNParticipantRegister> reg = ScriptHostService<IZRNParticipantRegister>();
        if (!reg)
            return std::nullopt;
        // Only REGTI has a lookup without a dialog, by the INN parameter; the other participant
        // codes go to ChooseParticipant even when interactive is false.
        const HRESULT hr = code == QLatin1String("REGTI") && !interactive
                               ? reg->FindParticipant(QStringLiteral("INN"),
                                                      params->GetValue(QStringLiteral("INN")), record.get())
                               : reg->ChooseParticipant(s->number, title,
                                                        nsiChooserParams(params, spec).get(), record.get());
        if (hr != S_OK)
            return std::nullopt;
        return nsiResult(record);
    }
    case TNsiSource::Bank: {
        const ComPtr<IZRNParticipantRegister> reg = ScriptHostService<IZRNParticipantRegister>();
        if (!reg || reg->ChooseBank(title, nsiChooserParams(params, spec).get(), record.get()) != S_OK)
            return std::nullopt;
        return nsiResult(record);
    }
    case TNsiSource::Phrase: {
        const ComPtr<IZRNPhraseDictionary> phrases = ScriptHostService<IZRNPhraseDictionary>();
        // For this source spec is the key of the dictionary, for example CTG2021, and goes to the
        // service unchanged; the script's parameters are not read.
        if (!phrases ||
            phrases->ShowPhrases(spec, title, nsiColumns(nsiText(s->extra)).get(), record.get()) != S_OK)
            return std::nullopt;
        return nsiResult(record);
    }
    case TNsiSource::Currency:
        // Without a dialog the answer is computed from IN, OUT and DATE instead of LAT: calc_val
        // is the cross rate of IN and OUT, calc_23 the rate of IN alone, both for the same date.
        if (!interactive) {
            const ComPtr<IZRNCurrencyRates> rates = ScriptHostService<IZRNCurrencyRates>();
            if (!rates)
                return std::nullopt;
            const QString from = params->GetValue(QStringLiteral("IN"));
            const QDate date = nsiDate(params->GetValue(QStringLiteral("DATE")));
            // Zero is what the script sees for a rate the service leaves unset, since the statuses
            // of the two calls are not examined.
            double cross = 0, rate = 0;
            rates->GetCrossRate(from, params->GetValue(QStringLiteral("OUT")), date, &cross);
            rates->GetRate(from, date, &rate);
            return QStringList{QStringLiteral("calc_val=") + nsiRateText(cross),
                               QStringLiteral("calc_23=") + nsiRateText(rate)};
        }
        [[fallthrough]];
    case TNsiSource::Chooser: {
        const ComPtr<IZRNReferenceChooser> chooser = ScriptHostService<IZRNReferenceChooser>();
        if (!chooser)
            return std::nullopt;
        ComPtr<TZRNStringsAdapter> given = nsiChooserParams(params, spec);
        // extra is never null, so testing its first character tells an empty list from a filled
        // one. KL30 is the chooser row that has one, and its chooser receives it as the FIELDS
        // parameter.
        if (*s->extra)
            given->SetValue(QStringLiteral("FIELDS"), nsiText(s->extra));
        const HRESULT hr = chooser->Choose(code, title, given.get(), record.get());
        if (hr == ZRN_E_NOTINCLASSIFIER && code == QLatin1String("TNADDINF")) {
            ShowErrorMsg(
                QStringLiteral("Код ТН ВЭД %1 отсутствует в\r\nклассификаторе дополнительной таможенной "
                               "информации")
                    .arg(params->GetValue(QStringLiteral("CODE"))));
            return std::nullopt;
        }
        // KL30 hands back the record whatever the status, so the script gets a dict even then, an
        // empty one if the record was not filled.
        if (hr != S_OK && code != QLatin1String("KL30"))
            return std::nullopt;
        return nsiResult(record);
    }
    }
    return std::nullopt;
}

bool appendNsiValues(const QString &code, const ComPtr<TZRNStringsAdapter> &values)
{
    const auto participant = [&](int kind) {
        const ComPtr<IZRNParticipantRegister> reg = ScriptHostService<IZRNParticipantRegister>();
        return reg && reg->AddParticipant(kind, values.get()) == S_OK;
    };
    if (code == QLatin1String("DOV"))
        return participant(4);
    if (code == QLatin1String("INFIRM") || code == QLatin1String("INFIRMNOMESSAGE"))
        return participant(32);
    if (code == QLatin1String("REGTI")) {
        // Thrown, not returned: appendNsiFunction catches it and shows the text to the user before
        // answering False.
        if (values->GetValue(QStringLiteral("INN")).isEmpty())
            throw EZRNError(QStringLiteral("Заполните ИНН."));
        return participant(0);
    }
    if (code == QLatin1String("TRANS")) {
        // F1 is the required value; without it the dictionary is not called.
        if (values->GetValue(QStringLiteral("F1")).isEmpty())
            return false;
        const ComPtr<IZRNPhraseDictionary> phrases = ScriptHostService<IZRNPhraseDictionary>();
        if (!phrases)
            return false;
        ComPtr<TZRNStringsAdapter> columns = TZRNStringsAdapter::Create();
        for (int i = 1; i <= 8; ++i) {
            const QString name = QStringLiteral("F%1").arg(i);
            columns->SetValue(name, values->GetValue(name));
        }
        OleCheck(phrases->ShowWithValues(QStringLiteral("CTG181"), columns.get()));
        return true;
    }
    if (code == QLatin1String("BANKLIST")) {
        // One filled identifier of the three is enough; only when all are empty is the bank
        // refused before the register is asked.
        if (values->GetValue(QStringLiteral("OKPO")).isEmpty() &&
            values->GetValue(QStringLiteral("FILIAL")).isEmpty() &&
            values->GetValue(QStringLiteral("BIC")).isEmpty())
            return false;
        const ComPtr<IZRNParticipantRegister> reg = ScriptHostService<IZRNParticipantRegister>();
        return reg && reg->AddBank(values.get()) == S_OK;
    }
    if (code == QLatin1String("KL54")) {
        const ComPtr<IZRNReferenceChooser> chooser = ScriptHostService<IZRNReferenceChooser>();
        // OleCheck hands the status back, so a success code other than S_OK still gives false.
        return chooser && OleCheck(chooser->AppendRecord(code, values.get())) == S_OK;
    }
    // A code without a branch is refused silently, including codes that selectNsi does know, such
    // as UPAK.
    return false;
}

ComPtr<TZRNStringsAdapter> nsiParams(const TPyObject &dict)
{
    ComPtr<TZRNStringsAdapter> list = TZRNStringsAdapter::Create();
    // A missing argument or None means no parameters; a type other than dict raises a type error
    // worded like Python's own.
    if (dict.isNull() || dict.isNone())
        return list;
    if (dict.typeName() != QLatin1String("dict"))
        throw EPyTypeError(QStringLiteral("argument 2 must be dict, not %1").arg(dict.typeName()));
    *list->List() = PyDictToStringListValues(dict);
    return list;
}

QVariant selectNsiFunction(const TPyArgs &a)
{
    // Only the value 1, also the default, means interactive; 0 and any other number ask for no
    // dialog where the code has such a path.
    const std::optional<QStringList> result =
        selectNsi(a.text(0), nsiParams(a.object(1)), a.integer(2, 1) == 1);
    if (!result)
        return {};
    return QVariant::fromValue(StringListToPyDict(*result));
}

QVariant appendNsiFunction(const TPyArgs &a)
{
    // Converted before the try block, so a wrong argument type reaches the script as an exception
    // instead of a warning window.
    const ComPtr<TZRNStringsAdapter> values = nsiParams(a.object(1));
    try {
        return appendNsiValues(a.text(0), values);
    } catch (const EZRNError &e) {
        ShowWarningMsg(
            QStringLiteral("Внимание! Ошибка добавления информации в справочник: \r\n%1").arg(e.message()));
        return false;
    }
}

const bool s_nsiFunctions = [] {
    AddSystemFunction(QStringLiteral("select_nsi"), QStringLiteral("sO|i"), selectNsiFunction,
                      QStringLiteral("select nsi"));
    AddSystemFunction(QStringLiteral("append_nsi"), QStringLiteral("sO"), appendNsiFunction,
                      QStringLiteral("append nsi"));
    return true;
}();

} // namespace
