// SPDX-License-Identifier: GPL-3.0-or-later
// The value choice of supplement fields: Tdm_out's routines that decide, by
// the field's key, which classifier, picker or phrase group to offer, and
// that add records and values to the phrase dictionary. They sit here,
// beside the pickers and the phrase window, because the data model below
// does not reach the windows.
#include "declaration/editors/valuechoice.h"

#include "data/client/cdstable.h"
#include "data/intf/dbtools.h"
#include "data/intf/zrn_recordintf.h"
#include "declaration/editors/frase.h"
#include "declaration/model/dm.h"
#include "declaration/model/outtypes.h"
#include "declaration/model/phrases.h"
#include "declaration/model/settingstypes.h"
#include "declaration/model/typeconditions.h"
#include "declaration/pickers/countries.h"
#include "declaration/pickers/g44docs.h"
#include "framework/controls/cald.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/dialogs/zrn_nsiintf.h"
#include "framework/grids/dbgrid.h"
#include "framework/grids/gridutils.h"
#include "framework/util/strutils.h"
#include "platform/db/field.h"
#include "reference/classifiers/calculator.h"
#include "reference/classifiers/gtdtypes.h"
#include "reference/classifiers/nsiintf.h"
#include "reference/currency/fmvaluta.h"
#include "reference/nomenclature/dm_tnved.h"
#include "services/config/neighbourservices.h"
#include "services/config/settingsaccessors.h"

#include <QtCore/QScopeGuard>

namespace {

// The program's own pickers.
TValueChoicePickers ValueChoiceDefaults()
{
    // Each member wraps one of the program's windows or checks. Where a picker leaves its result
    // in a global, the wrapper copies it to the output parameter right after the call, so the
    // callers in this unit depend on the parameters and not on which picker ran last.
    TValueChoicePickers p;
    // Unlike the pickers that hand back a code, this one writes to the field itself, so its caller
    // has nothing left to store. A missing service, a null field or a cancelled choice returns
    // false before anything is written.
    p.SelectByPythonDialog = [](int classifier, TField *field, const QString &title,
                                const QString &nameField) {
        const ComPtr<IZRNNSISelector> selector = HostService<IZRNNSISelector>();
        if (!selector || !field)
            return false;
        QString code, name;
        if (selector->Select(classifier, field->AsString(), &code, &name, title) != S_OK)
            return false;
        SetFieldString(field, code);
        // The name goes to a second column of the same data set. An empty column name, or a column
        // the data set lacks, skips this write and the choice still counts as made.
        if (!nameField.isEmpty())
            if (TField *n = field->DataSet()->FindField(nameField))
                SetFieldString(n, name);
        return true;
    };
    p.SelectCountry = [](const QString &start, const QString &title, const QDate &date, QString &code,
                         QString &name) {
        // An invalid date is passed on as 0 and not converted.
        if (!::SelectCountry(start, title, date.isValid() ? QDateToDateTime(date) : 0))
            return false;
        code = OksmtSelectedKod;
        name = OksmtSelectedName;
        return true;
    };
    p.SelectKtam = [](const QString &title, const QString &start, const QDate &date, QString &code,
                      QString &name) { return ::SelectKtam(title, start, date, &code, &name); };
    p.PickG44DocCode = [](const QString &title, const QString &start, const QString &group, QString &code) {
        if (!::PickG44DocCode(title, start, group))
            return false;
        code = Docg44SelectedKod;
        return true;
    };
    p.SelectG44DocCode = [](const QString &title, const QString &start, QString &code) {
        if (!::SelectG44DocCode(title, start, false, QString()))
            return false;
        code = Docg44SelectedKod;
        return true;
    };
    p.FillG44DocName = [](TField *field) { ::FillG44DocName(field); };
    // A check without a window: the trimmed code is looked up in the nomenclature version for the
    // date, and a date of 0 or less means now. A result of 0 from CheckTnvedCode is acceptance,
    // and only then is the output set, so " 123 " would come back as "123".
    p.TnvedCodeExists = [](const QString &code, TDateTime date, QString &stored) {
        if (!dm_tnved)
            return false;
        const QString trimmed = code.trimmed();
        const int version = VersionForDate(date > 0 ? date : NowDateTime());
        if (dm_tnved->CheckTnvedCode(version, trimmed, 0, false) != 0)
            return false;
        stored = trimmed;
        return true;
    };
    p.SelectValutaCode = [](const QString &start, const QDate &date, QString &code) {
        return ::SelectValutaCode(start, code, QDateToDateTime(date));
    };
    p.SelectValutaLetterCode = [](const QString &start, const QDate &date, QString &code) {
        return ::SelectValutaLetterCode(start, code, QDateToDateTime(date));
    };
    p.ShowCalculator = [](double &value) { return ::ShowCalculator(value); };
    // The date is read from SelectedDate only after the dialog was accepted, so on cancel the
    // caller's variable keeps its value.
    p.SelectDate = [](TDateTime start, TDateTime &chosen) {
        if (SelectDateDlg(start) != QDialog::Accepted)
            return false;
        chosen = SelectedDate();
        return true;
    };
    p.ShowPhrases = [](const QString &caption, const QString &group, const QStringList &columns,
                       const QStringList &titles) {
        return TfmFrase::ShowForControl(caption, group, columns, titles);
    };
    p.ChoosePhrases = [](const QString &caption, const QString &group, const QStringList &columns, bool multi,
                         QList<QStringList> &chosen, const QStringList &titles) {
        return ::ChoosePhrases(caption, group, columns, multi, chosen, titles);
    };
    p.ShowPhraseList = [](const QString &caption, const QString &group, const QStringList &columns,
                          const std::function<void(TfmFrase *, TColumnEh *)> &editCallback, QWidget *owner,
                          const QStringList &titles) {
        return ::ShowPhrases(caption, group, columns, editCallback, owner, titles);
    };
    // The list is copied out whatever the dialog returned, so the caller has to look at the result
    // before using it.
    p.SelectDeclTypeList = [](const QString &listText, QString &chosen) {
        const int result = EditDeclTypeList(listText);
        chosen = SelectedTypesList;
        return result;
    };
    return p;
}

// The one set of pickers behind every choice here. It is built from the defaults at first use and
// lives until the program ends, so a member replaced through the returned reference stays replaced
// until it is emptied or the set is reset.
TValueChoicePickers &ValueChoiceCurrent()
{
    static TValueChoicePickers current = ValueChoiceDefaults();
    return current;
}

// The member in use: an emptied one goes back to the program's own.
template <typename F> F &ValueChoicePicker(F TValueChoicePickers::*member)
{
    // The pointer to member names the picker wanted. If that picker is empty, the default is
    // written back into the shared set, so the call that follows cannot hit an empty function and
    // later calls find it filled. The returned reference points into the static set and outlives
    // this call.
    F &f = ValueChoiceCurrent().*member;
    if (!f)
        f = ValueChoiceDefaults().*member;
    return f;
}

bool ValueChoiceChosen(int result)
{
    // The phrase pickers return a dialog result as a number; anything but Accepted counts as no
    // choice.
    return result == QDialog::Accepted;
}

bool ValueChoiceIsDate(const TField *field)
{
    const TFieldType t = field->DataType();
    return t == ftDate || t == ftDateTime || t == ftTimeStamp;
}

// A null field is ignored on purpose: callers pass the result of FindField straight in, and a
// table without the companion column just goes without that value.
void ValueChoiceWrite(TField *field, const QString &text, bool update)
{
    if (!field)
        return;
    if (update)
        UpdateFieldString(field, text);
    else
        SetFieldString(field, text);
}

// SelectCode of the classifier selection service; S_OK is a choice.
bool ValueChoiceClassifier(int classifier, const QString &start, const QString &title, QString &code,
                           QString &name)
{
    // Without the service the && stops before the call and the result is false, the same as a
    // cancelled choice. The code and name are meant to be read only after true.
    const ComPtr<IZRNNSISelector> selector = HostService<IZRNNSISelector>();
    return selector && selector->Select(classifier, start, &code, &name, title) == S_OK;
}

// The counterpart for lists that are known by a text name, such as "G313", and not by a classifier
// number.
bool ValueChoiceList(const QString &list, const QString &start, const QString &title, QString &code,
                     QString &name)
{
    const ComPtr<IZRNNGRSelector> selector = HostService<IZRNNGRSelector>();
    return selector && selector->SelectNGRCode(list, start, &code, &name, title) == S_OK;
}

QString ValueChoiceRecordText(IZRNDataRecord *record, const QString &name)
{
    // Both the status and the pointer are tested before the read. A record without the column
    // therefore gives an empty string, which the callers then write like any other value. The
    // record itself must not be null.
    ComPtr<IZRNDataField> field;
    QString value;
    if (record->FindField(name, field.put()) == S_OK && field)
        field->GetAsString(&value);
    return value;
}

// SelectRecord of the classifier selection service; null unless chosen.
ComPtr<IZRNDataRecord> ValueChoiceSelectRecord(int classifier, const QString &start)
{
    const ComPtr<IZRNNSISelector> selector = HostService<IZRNNSISelector>();
    if (!selector)
        return {};
    ComPtr<IUnknown> found;
    if (selector->SelectRecord(classifier, start, found.put(), QString()) != S_OK || !found)
        return {};
    return found.As<IZRNDataRecord>();
}

// The date in G542 of the current declaration, for pickers that need one. With no data module, a
// closed table or no record it returns a null date; the tests run in that order because each one
// relies on the one before.
QDate ValueChoiceDeclDate()
{
    if (!dm || !dm->Decl->Active() || dm->Decl->IsEmpty())
        return QDate();
    return dm->Decl->FieldByName(QStringLiteral("G542"))->AsVariant().toDate();
}

// The comparison is exact and case matters, so callers bring their text to upper case first and
// the lists hold upper case only.
bool ValueChoiceIn(const QString &value, std::initializer_list<const char16_t *> list)
{
    for (const char16_t *item : list)
        if (value == QStringView(item))
            return true;
    return false;
}

// Edit and insert both count as open for writing. Callers test this before Edit or Append so that
// they do not start a second edit over a pending one.
bool ValueChoiceEditing(const TDataSet *ds)
{
    return ds->State() == dsEdit || ds->State() == dsInsert;
}

// "Title|hint" labels: the part before the first "|".
QString ValueChoiceLabel(const TField *field)
{
    const QString label = field->DisplayLabel();
    const qsizetype bar = label.indexOf(u'|');
    // A label without a bar is returned whole, and one that begins with a bar gives an empty
    // string.
    return bar < 0 ? label : label.left(bar);
}

// The mapped (table field, phrase column) pairs of a client table's phrase list.
QList<std::pair<QString, QString>> ValueChoicePhraseMap(const TcdsTable *table)
{
    // Each line is split at its first "=" and both halves are trimmed: "A = F1" gives the pair (A,
    // F1). Lines with no "=" or with nothing before it are dropped. The order of the lines is
    // kept, and it later sets the order of the columns in the phrase window.
    QList<std::pair<QString, QString>> map;
    for (const QString &line : table->FraseList) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0)
            map.append({line.left(eq).trimmed(), line.mid(eq + 1).trimmed()});
    }
    return map;
}

// This decides between the two phrase modes: a mapped field works with whole records, any other
// field with its single value. Case is ignored here, unlike in ValueChoiceIn.
bool ValueChoiceMapsField(const TcdsTable *table, const QString &fieldName)
{
    for (const auto &[name, column] : ValueChoicePhraseMap(table))
        if (name.compare(fieldName, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

// Returns the live set and not a copy, so assigning to a member changes the choices that follow.
TValueChoicePickers &ValueChoicePickers()
{
    return ValueChoiceCurrent();
}

// Puts the defaults back for the whole set at once, dropping every replacement made through
// ValueChoicePickers.
void ResetValueChoicePickers()
{
    ValueChoiceCurrent() = ValueChoiceDefaults();
}

// Three keys have a phrase group under another name; any other key is its own group. Choosing and
// adding both go through this function, so a phrase saved for "TOVG(/):G31_11" lands in the group
// CTG317IZG, where the choice looks for it.
QString GetPhraseGroupForKey(const QString &key)
{
    if (key == u"TOVG(/):G31_11")
        return QStringLiteral("CTG317IZG");
    if (key == u"TOVG(/):G31_12")
        return QStringLiteral("CTG317TVZ");
    if (key == u"TOVG(/):G31_14")
        return QStringLiteral("CTG31_14");
    return key;
}

bool IsDtsDeclarationWideGraph(const QString &code)
{
    // Upper case comes before the replacement, so a small Cyrillic es is caught too: it becomes
    // the capital, then the Latin C, and the code matches "7C".
    QString latin = code.trimmed().toUpper();
    latin.replace(QChar(0x0421), u'C'); // the Cyrillic capital Es of the list's "7С"
    return ValueChoiceIn(latin, {u"7B", u"7C", u"8B", u"9A", u"9B"});
}

// --- the choice by key -------------------------------------------------------------------------

void Tdm_out::ChooseCode(QObject *component, TDataSet *dataSet, const TNodeData *node)
{
    // The choice runs down one long chain and the first match wins: exact table and field keys or
    // bare field names first, then the calendar for date fields, then the mapped phrases, and last
    // a choice by the field's type. A new key must stand above the date test, or a date field
    // would get the calendar instead.
    TField *field = component ? GetControlField(component) : nullptr;
    if (!field || !dataSet)
        return;
    auto *table = qobject_cast<TcdsTable *>(dataSet);
    // The key is the table name and field name joined without a separator: DECL_G40 and G40_DOCTYP
    // make "DECL_G40G40_DOCTYP". A data set that is not a TcdsTable has an empty table name, so it
    // can still match the branches that test only the field name.
    const QString tableName = table ? table->TableName.toUpper() : QString();
    const QString fieldName = field->FieldName().toUpper();
    const QString key = tableName + fieldName;
    // Without a node the kind is -1, which is in none of the lists below, so the kind-dependent
    // branches take their general path.
    const int kind = node ? node->Kind : -1;
    const auto is = [&key](std::initializer_list<const char16_t *> keys) { return ValueChoiceIn(key, keys); };
    const auto named = [&fieldName](std::initializer_list<const char16_t *> names) {
        return ValueChoiceIn(fieldName, names);
    };
    const auto kindIn = [kind](std::initializer_list<int> kinds) {
        return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
    };
    // The classifier's code into the field (update: only when it differs).
    const auto service = [&](int classifier, const QString &title, bool update, const QString &start) {
        // On cancel the field is left as it was and false tells the caller to write no companion
        // fields.
        QString code, name;
        if (!ValueChoiceClassifier(classifier, start, title, code, name))
            return false;
        ValueChoiceWrite(field, code, update);
        return true;
    };
    // The usual form: the selection starts from what the field holds now.
    const auto serviceAt = [&](int classifier, bool update, const QString &title = QString()) {
        return service(classifier, title, update, field->AsString());
    };
    const auto list = [&](const QString &listName, const QString &title, bool update,
                          QString *name = nullptr) {
        // The name is handed out only after a choice and only if the caller asked for it; the code
        // is already in the field by then.
        QString code, chosenName;
        if (!ValueChoiceList(listName, field->AsString(), title, code, chosenName))
            return false;
        ValueChoiceWrite(field, code, update);
        if (name)
            *name = chosenName;
        return true;
    };
    const auto phrases = [&](const QString &caption, const QString &group, const QStringList &columns,
                             const QStringList &titles) {
        // True only on acceptance. The phrase itself is not returned here; the caller reads it
        // from LastChosenPhrase.
        return ValueChoiceChosen(
            ValueChoicePicker(&TValueChoicePickers::ShowPhrases)(caption, group, columns, titles));
    };
    // Country choices use the calculation date and not the declaration's own date from
    // ValueChoiceDeclDate. Nothing is written here, because the branches store the result in
    // different fields.
    const auto country = [&](const QString &title, QString &code, QString &name) {
        return ValueChoicePicker(&TValueChoicePickers::SelectCountry)(field->AsString(), title,
                                                                      GetDeclCalcDate(), code, name);
    };

    if (is({u"DECL_G44G440", u"KDT_G44G440"})) {
        ValueChoicePicker (&TValueChoicePickers::SelectByPythonDialog)(
            5016, field, QStringLiteral("Выбор типа таможенного платежа"), QString());
    } else if (is({u"DECL_G44G44REGNUMTYPE", u"KDT_G44G44REGNUMTYPE", u"DECL_G40REGNUMTYPE",
                   u"KDT_G40REGNUMTYPE"})) {
        ValueChoicePicker (&TValueChoicePickers::SelectByPythonDialog)(
            5049, field, QStringLiteral("Выбор вида ранее представленного документа"), QString());
    } else if (is({u"DECL_G44G441", u"DTSDINFODINF01", u"DECL_G40G40_DOCTYP", u"KDT_G40G40_DOCTYP",
                   u"KDT_G44G441", u"DECL_G40TNVED", u"DECL_REGG30DOCMODECODE", u"DECL_G52DOCCODE"})) {
        // With no record there is no row to hold the code, so one is opened first. The state test
        // keeps a record that is already being entered from being followed by another.
        if (dataSet->IsEmpty() && !ValueChoiceEditing(dataSet))
            dataSet->Append();
        const QString title = QStringLiteral("Вид документа гр. 44");
        const bool docTyp = is({u"DECL_G40G40_DOCTYP", u"KDT_G40G40_DOCTYP"});
        QString code;
        // Three ways to a code. The two document type keys, and any key when condition 41 holds,
        // use the plain selection and write only the code. Otherwise DECL_G40TNVED is checked
        // without a window, and the remaining keys use the picker by group, which also fills the
        // document name.
        if (!DeclTypeHasCond(41) && !docTyp) {
            if (key == u"DECL_G40TNVED") {
                // What the user typed is checked, not chosen: a known code is written back
                // trimmed, an unknown one leaves the field alone. The date 0 makes the check use
                // the current moment.
                if (ValueChoicePicker(&TValueChoicePickers::TnvedCodeExists)(field->AsString(), 0, code))
                    SetFieldString(field, code);
            } else {
                ChoiceDataSet = dataSet;
                QString group;
                // Only these two tables supply a document group; for the other keys the picker
                // gets an empty one.
                if (tableName == u"DECL_G44" || tableName == u"KDT_G44")
                    if (TField *gr = dataSet->FindField(QStringLiteral("GR_DOC")))
                        group = gr->AsString();
                if (ValueChoicePicker(&TValueChoicePickers::PickG44DocCode)(title, field->AsString(), group,
                                                                            code)) {
                    UpdateFieldString(field, code);
                    // The name routine receives just the field, not the code, so the code has to
                    // be written first.
                    ValueChoicePicker (&TValueChoicePickers::FillG44DocName)(field);
                }
            }
        } else if (ValueChoicePicker(&TValueChoicePickers::SelectG44DocCode)(title, field->AsString(),
                                                                             code)) {
            UpdateFieldString(field, code);
        }
    } else if (fieldName == u"G44INDMARK") {
        serviceAt(5044, false);
    } else if (fieldName == u"VIDTRANS") {
        serviceAt(2004, false);
    } else if (fieldName == u"MTHTRANS") {
        serviceAt(5042, true);
    } else if (fieldName == u"MOVETRANS") {
        serviceAt(5043, true);
    } else if (named({u"G212", u"G44SFCNTRY", u"G291", u"G40_CNTRY", u"G212_1", u"G212_2"})) {
        // The field name changes only the window's title; in each case the country code alone is
        // stored.
        const QString title =
            fieldName == u"G44SFCNTRY" ? QStringLiteral("Выбор страны, в которой выдан сертификат")
            : named({u"G291", u"G40_CNTRY"}) ? QStringLiteral("Выбор страны таможенного органа")
                                             : QStringLiteral("Выбор страны транспортного средства");
        QString code, name;
        if (country(title, code, name))
            SetFieldString(field, code);
    } else if (is({u"DECL_DKDG29", u"KDT_DKDG29", u"DECL_G40G40_1", u"KDT_G40G40_1", u"DECL_G44G44_CUST",
                   u"KDT_G44G44_CUST", u"DECL_G52CUSTOMSCODE"}) ||
               (is({u"DECL_DKDNAMETRANS", u"KDT_DKDNAMETRANS"}) && kindIn({33, 174}))) {
        const QString title = is({u"DECL_G44G44_CUST", u"KDT_G44G44_CUST"})
                                  ? QStringLiteral("Выбор таможенного органа, загрегистривовшего документ")
                                  : QStringLiteral("Выбор таможни на границе");
        // For kinds 33 and 174 the code belongs in G29 and the customs name in NAMETRANS,
        // whichever of the two fields the user is in. The selection therefore starts from G29,
        // since the current field may hold a name. For other kinds the code goes into the field
        // itself.
        const bool transport = kindIn({33, 174});
        TField *g29 = transport ? dataSet->FindField(QStringLiteral("G29")) : nullptr;
        const QString start = g29 ? g29->AsString() : field->AsString();
        QString code, name;
        if (ValueChoicePicker(&TValueChoicePickers::SelectKtam)(title, start, ValueChoiceDeclDate(), code,
                                                                name)) {
            if (transport) {
                ValueChoiceWrite(g29, code, false);
                ValueChoiceWrite(dataSet->FindField(QStringLiteral("NAMETRANS")), name, false);
            } else {
                SetFieldString(field, code);
            }
        }
    } else if (named({u"OBEMC", u"PROBEGC", u"POWER1C", u"POWER2C"})) {
        serviceAt(2016, true, QStringLiteral("Выбор дополнительной единицы измерения"));
    } else if (named({u"CODE_EDI", u"CODE_EDI2", u"CODE_EDI3", u"UNIT"})) {
        // Each unit code has its own name column. CODE_EDI and UNIT share NAME_EDI.
        const QString nameFieldName = fieldName == u"CODE_EDI2"   ? QStringLiteral("NAME_EDI2")
                                      : fieldName == u"CODE_EDI3" ? QStringLiteral("NAME_EDI3")
                                                                  : QStringLiteral("NAME_EDI");
        TField *nameField = dataSet->FindField(nameFieldName);
        // The kind changes what these columns hold. Kinds 53 and 162 take a code from 5054 for
        // CODE_EDI2 or 5055 for the others and leave the name alone; kinds 121 and 208 take a
        // country; the rest take a unit of measure. The last two also write the name column.
        if (kindIn({53, 162})) {
            serviceAt(fieldName == u"CODE_EDI2" ? 5054 : 5055, true);
        } else if (kindIn({121, 208})) {
            QString code, name;
            if (country(QStringLiteral("Выбор страны назначения"), code, name)) {
                SetFieldString(field, code);
                ValueChoiceWrite(nameField, name, true);
            }
        } else {
            QString code, name;
            if (ValueChoiceClassifier(2016, field->AsString(),
                                      QStringLiteral("Выбор дополнительной единицы измерения"), code, name)) {
                UpdateFieldString(field, code);
                ValueChoiceWrite(nameField, name, true);
            }
        }
    } else if (fieldName == u"G31_10") {
        serviceAt(5013, false);
    } else if (is({u"DCLDINFOTYP_IZM", u"KDTDINFOTYP_IZM"})) {
        if (kindIn({53, 162}))
            list(QStringLiteral("G313"), QStringLiteral("Гр.31.3 Признак использования контейнера"), true);
        else
            serviceAt(5046, false);
    } else if (is({u"DCLMARKSLEVEL", u"KDTMARKSLEVEL"})) {
        serviceAt(5041, true, QStringLiteral("Выбор кодового обозначения уровня маркировки"));
    } else if (is({u"DCLMARKSCODE", u"KDTMARKSCODE"})) {
        serviceAt(5047, true);
    } else if (is({u"DCLDINFOIND_TEXT", u"KDTDINFOIND_TEXT"})) {
        TField *text2 = dataSet->FindField(QStringLiteral("TEXT2"));
        if (kindIn({52, 164})) {
            QString name;
            if (list(QStringLiteral("G318"), QStringLiteral("Информация по электроэнергии"), true, &name))
                ValueChoiceWrite(text2, name, true);
        } else if (kindIn({53, 162})) {
            // The classifier depends on the calculation date. The switch day itself already takes
            // 5056, while the day before still takes 2013.
            serviceAt(GetDeclCalcDate() >= QDate(2026, 10, 1) ? 5056 : 2013, true);
        } else if (kindIn({57, 169})) {
            serviceAt(5021, false);
        } else if (phrases(QStringLiteral("Идентификатор текста"), QStringLiteral("IND_TEXT"),
                           {QStringLiteral("F1"), QStringLiteral("F2")},
                           {QStringLiteral("Идентификатор"), QStringLiteral("Текст")})) {
            // Text(1) and Text(2) follow the order of the columns asked for, F1 and F2. The second
            // text is filled only when TEXT2 is null, so text already entered there survives a new
            // identifier.
            UpdateFieldString(field, LastChosenPhrase().Text(1));
            if (text2 && text2->IsNull())
                UpdateFieldString(text2, LastChosenPhrase().Text(2));
        }
    } else if (is({u"DCLDINFOTEXT1", u"KDTDINFOTEXT1"})) {
        if (kindIn({123, 210})) {
            // An empty field opens the selection at "02.2"; a filled one opens it at its own
            // value.
            const QString start = field->AsString().isEmpty() ? QStringLiteral("02.2") : field->AsString();
            service(5038, QString(), true, start);
        }
    } else if (is({u"DCLDINFOTEXT2", u"KDTDINFOTEXT2"})) {
        if (kindIn({53, 162}))
            serviceAt(5057, true);
    } else if (is({u"PKPKVID", u"KDT_PKPKVID"})) {
        if (const ComPtr<IZRNDataRecord> record = ValueChoiceSelectRecord(2013, field->AsString())) {
            // One chosen record feeds three fields, so the change lock is held over all three
            // writes. The guard releases it on leaving the block, by an exception as well, so push
            // and pop stay paired.
            if (dm)
                dm->PushChangeLock(true);
            const auto unlock = qScopeGuard([] {
                if (dm)
                    dm->PopChangeLock();
            });
            UpdateFieldString(field, ValueChoiceRecordText(record.get(), QStringLiteral("CODE")));
            ValueChoiceWrite(dataSet->FindField(QStringLiteral("PKCODE")),
                             ValueChoiceRecordText(record.get(), QStringLiteral("CODE_769")), true);
            ValueChoiceWrite(dataSet->FindField(QStringLiteral("PKGROUP")),
                             ValueChoiceRecordText(record.get(), QStringLiteral("GROUP_ECO")), true);
        }
    } else if (is({u"PKPKCODE", u"PKPKGROUP", u"KDT_PKPKCODE", u"KDT_PKPKGROUP"})) {
        // Either field opens the same selection, started from the group, and both are rewritten
        // together so that code and group come from one record. Here CODE goes to PKGROUP, while
        // in the branch above it goes to the field itself.
        TField *group = dataSet->FindField(QStringLiteral("PKGROUP"));
        if (const ComPtr<IZRNDataRecord> record =
                ValueChoiceSelectRecord(5031, group ? group->AsString() : QString())) {
            ValueChoiceWrite(group, ValueChoiceRecordText(record.get(), QStringLiteral("CODE")), true);
            ValueChoiceWrite(dataSet->FindField(QStringLiteral("PKCODE")),
                             ValueChoiceRecordText(record.get(), QStringLiteral("CODE_769")), true);
        }
    } else if (is({u"DECL_G44G4493", u"KDT_G44G4493"})) {
        serviceAt(5008, true);
    } else if ((tableName == u"DECL_AVT" || tableName == u"KDT_AVT") && named({u"KODMRK", u"MODEL"})) {
        // Asked from MODEL as well, the selection starts from KODMRK and writes KODMRK; MODEL
        // keeps its text.
        TField *kodmrk = dataSet->FindField(QStringLiteral("KODMRK"));
        QString code, name;
        if (kodmrk && ValueChoiceClassifier(2025, kodmrk->AsString(), QString(), code, name))
            UpdateFieldString(kodmrk, code);
    } else if (fieldName == u"PKSIGN") {
        serviceAt(5040, true);
    } else if (key == u"DTSGINFONPOZ") {
        // The second test reads the field after the list has written the new value, so the order
        // matters. Choosing "7B", for example, also sets G32 to "0"; a cancelled choice or a
        // number outside that set leaves G32 alone.
        if (list(QStringLiteral("DTSN"), QStringLiteral("Выбор номера графы"), true) &&
            IsDtsDeclarationWideGraph(field->AsString()))
            ValueChoiceWrite(dataSet->FindField(QStringLiteral("G32")), QStringLiteral("0"), false);
    } else if (key == u"DTSGINFOKINDCODE") {
        serviceAt(5048, false);
    } else if (key == u"DTSDINFOTERMS") {
        serviceAt(5021, false);
    } else if (is({u"DECL_G44G442SIMP", u"KDT_G44G442SIMP"})) {
        serviceAt(5009, true);
    } else if (is({u"DECL_AVTPRICEVAL", u"KDT_AVTPRICEVAL"})) {
        QString code;
        if (ValueChoicePicker(&TValueChoicePickers::SelectValutaCode)(field->AsString(),
                                                                      ValueChoiceDeclDate(), code))
            SetFieldString(field, code);
    } else if (key == u"DECL_G52CC") {
        QString code;
        if (ValueChoicePicker(&TValueChoicePickers::SelectValutaLetterCode)(field->AsString(),
                                                                            ValueChoiceDeclDate(), code))
            SetFieldString(field, code);
    } else if (key == u"DECL_G52METHODCODE") {
        serviceAt(2018, true);
    } else if (ValueChoiceIsDate(field)) {
        TDateTime chosen = 0;
        // Picking the date the field already has does nothing, so the record is not put into edit
        // for no change. A null field opens the calendar with 0 and takes any date chosen.
        if (ValueChoicePicker(&TValueChoicePickers::SelectDate)(field->IsNull() ? 0 : field->AsDateTime(),
                                                                chosen) &&
            (field->IsNull() || field->AsDateTime() != chosen)) {
            if (!ValueChoiceEditing(dataSet))
                dataSet->Edit();
            field->SetAsDateTime(chosen);
        }
    } else if (is({u"DECL_DKDKINDCODE", u"KDT_DKDKINDCODE"})) {
        // The picker writes the code and also puts its name into NAMETRANS of the same record.
        ValueChoicePicker (&TValueChoicePickers::SelectByPythonDialog)(
            2024, field, QStringLiteral("Выбор типа транспортного средства"), QStringLiteral("NAMETRANS"));
    } else if (is({u"DECL_DKDMARKCODE", u"KDT_DKDMARKCODE"})) {
        // The call inside the condition does the work. It returns true once the field is mapped,
        // even if the user cancelled, so a second window does not open after the first was closed.
        serviceAt(2025, true);
    } else if (!FillFromPhrases(component, dataSet, node)) {
        // The component may be the grid or an editor inside it; both go by the grid's selected
        // field, whose column caption joins the window's title. A control outside a grid uses its
        // own field and has no caption.
        if (auto *grid = qobject_cast<TDBGridEh *>(component))
            ChooseGridFieldValue(grid, node);
        else if (auto *gridOfEditor = GridOfControl(qobject_cast<QWidget *>(component)))
            ChooseGridFieldValue(gridOfEditor, node);
        else {
            QVariant value;
            if (ChooseFieldValue(field, node, value, QString())) {
                // Edit comes only after a value was chosen, so a cancelled window leaves the
                // record's state as it was.
                if (!ValueChoiceEditing(dataSet))
                    dataSet->Edit();
                field->SetAsVariant(value);
            }
        }
    }
}

// --- phrases, calendar and calculator ----------------------------------------------------------

bool Tdm_out::ChooseFieldValue(TField *field, const TNodeData *node, QVariant &value, const QString &caption)
{
    // Chooses by the field's type and returns the value without writing it: calendar for dates,
    // calculator for numbers, phrase window for the rest. On false the caller must not use the
    // value.
    if (!field)
        return false;
    if (ValueChoiceIsDate(field)) {
        TDateTime chosen = 0;
        if (!ValueChoicePicker(&TValueChoicePickers::SelectDate)(field->IsNull() ? 0 : field->AsDateTime(),
                                                                 chosen))
            return false;
        value = DateTimeToQDateTime(chosen);
        return true;
    }
    if (field->IsNumeric()) {
        // With the calculator switched off a numeric field offers nothing; it does not fall
        // through to the phrases.
        if (CfgHideCalculator())
            return false;
        double number = field->IsNull() ? 0 : field->AsFloat();
        if (!ValueChoicePicker(&TValueChoicePickers::ShowCalculator)(number))
            return false;
        value = number;
        return true;
    }
    const QString name = field->FieldName().toUpper();
    const QString title = node ? node->Title : QString();
    QString group;
    QString hint;
    // These two fields have one phrase group each, whatever node they are on. AddToPhrases repeats
    // the same two names, and the pairs must stay equal or added phrases would not be offered
    // here.
    if (name == u"G312C") {
        group = QStringLiteral("CTG312");
        hint = title;
    } else if (name == u"G40_DOCTYP") {
        group = QStringLiteral("T_DOC");
        hint = QStringLiteral("Тип предшествующего документа");
    } else {
        // Without a node the bare field name serves as the group.
        group = node ? GetPhraseGroupForKey(node->MakeFieldKey(field->FieldName())) : field->FieldName();
        // A column caption is appended to the node's title, as in "Title - Caption".
        hint = caption.isEmpty() ? title : title + QStringLiteral(" - ") + caption;
    }
    if (!ValueChoiceChosen(ValueChoicePicker(&TValueChoicePickers::ShowPhrases)(
            hint, group, {QStringLiteral("F1")}, {QStringLiteral("Фраза")})))
        return false;
    // The window was asked for the single column F1, so Text(1) is the whole phrase.
    value = LastChosenPhrase().Text(1);
    return true;
}

void Tdm_out::ChooseGridFieldValue(TDBGridEh *grid, const TNodeData *node)
{
    TField *field = grid ? grid->SelectedField() : nullptr;
    if (!field)
        return;
    const int index = grid->SelectedIndex();
    // The index is checked against the column count because the grid may have no current column;
    // the caption is then empty and the title stands alone.
    const QString caption =
        index >= 0 && index < grid->ColumnCount() ? grid->Column(index)->TitleCaption() : QString();
    QVariant value;
    if (!ChooseFieldValue(field, node, value, caption))
        return;
    TDataSet *ds = field->DataSet();
    if (!ValueChoiceEditing(ds))
        ds->Edit();
    field->SetAsVariant(value);
}

// The result says whether the field was handled here, not whether something was chosen. False
// means that the data set or field has no phrase mapping and the caller should try another way.
bool Tdm_out::FillFromPhrases(QObject *component, TDataSet *dataSet, const TNodeData *node)
{
    auto *table = qobject_cast<TcdsTable *>(dataSet);
    TField *field = component ? GetControlField(component) : nullptr;
    if (!table || !field || !ValueChoiceMapsField(table, field->FieldName()))
        return false;
    QStringList columns, titles;
    QList<std::pair<TField *, QString>> mapped;
    // Columns, titles and mapped grow together, so entry n of each is the same field. Fields the
    // table lacks or the node does not let the user edit are left out, which keeps them out of
    // both the window and the later writes.
    for (const auto &[name, column] : ValueChoicePhraseMap(table)) {
        TField *f = table->FindField(name);
        if (!f || (node && !node->IsFieldEditable(2, f->FieldName())))
            continue;
        columns.append(column);
        titles.append(ValueChoiceLabel(f));
        mapped.append({f, column});
    }
    const QString title = node ? node->Title : QString();
    // AddToPhrases builds the group in the same way for a table. The two must agree for saved
    // records to show up here.
    const QString group = node ? MakeNodeTableKey(node) : table->TableName;
    // Several phrases at once are allowed only for nodes of the G44 kinds, where each one becomes
    // a record of its own.
    const bool multi = node && IsG44OutType(node->Kind);
    QList<QStringList> chosen;
    if (!ValueChoiceChosen(ValueChoicePicker(&TValueChoicePickers::ChoosePhrases)(title, group, columns,
                                                                                  multi, chosen, titles)))
        return true;
    // One row's NAME=VALUE lines into the record's mapped fields.
    const auto fill = [&](const QStringList &row) {
        // For each field the first line with its column name is used and the rest of the row is
        // skipped. The split is at the first "=", so "F1=a=b" writes "a=b". A column missing from
        // the row leaves its field unchanged.
        for (const auto &[f, column] : mapped) {
            for (const QString &line : row) {
                const qsizetype eq = line.indexOf(u'=');
                if (eq > 0 && line.left(eq).compare(column, Qt::CaseInsensitive) == 0) {
                    SetFieldString(f, line.mid(eq + 1));
                    break;
                }
            }
        }
    };
    // A single phrase goes into the current record, overwriting the mapped fields, and is left
    // unposted here. A record is appended only when the table is empty and none is being entered.
    if (chosen.size() <= 1) {
        if (table->IsEmpty() && !ValueChoiceEditing(table))
            table->Append();
        // An accepted window may return no rows; the phrase last chosen is used then.
        fill(chosen.isEmpty() ? LastChosenPhrase().fields : chosen.first());
        return true;
    }
    // Several phrases do not touch the current record: each gets a new one. By the usual data set
    // rule Append posts the pending record, so of three rows the first two are posted by the next
    // Append and the third by the Post below.
    for (const QStringList &row : chosen) {
        table->Append();
        fill(row);
    }
    if (ValueChoiceEditing(table))
        table->Post();
    return true;
}

// --- adding to the phrase dictionary -----------------------------------------------------------

void Tdm_out::AddToPhrases(QObject *component, TDataSet *dataSet, const TNodeData *node)
{
    // Mapped fields save the whole record as a phrase, other fields only their own text. This
    // mirrors the split between FillFromPhrases and ChooseFieldValue.
    if (!dataSet)
        return;
    TField *field = component ? GetControlField(component) : nullptr;
    if (!field)
        return;
    auto *table = qobject_cast<TcdsTable *>(dataSet);
    const QString group = node ? MakeNodeTableKey(node) : (table ? table->TableName : QString());
    if (table && ValueChoiceMapsField(table, field->FieldName())) {
        auto *grid = qobject_cast<TDBGridEh *>(component);
        // When the command comes from an editor within a grid, that grid is looked up so that its
        // marked rows count.
        if (!grid)
            grid = GridOfControl(qobject_cast<QWidget *>(component));
        const QList<int> marked = grid ? grid->SelectedRecNos() : QList<int>{};
        // Only two or more marked rows start the batch. With one or none the current record is
        // saved, even if the marked row is a different one.
        if (marked.size() > 1) {
            int added = 0;
            {
                // Walking the marked rows moves the table's cursor, so the controls are frozen and
                // the row is remembered. The guard returns to that row before it unfreezes them,
                // and the inner block ends before the message, so the user reads it over the
                // restored view.
                table->DisableControls();
                const int current = table->RecNo();
                const auto restore = qScopeGuard([&] {
                    table->SetRecNo(current);
                    table->EnableControls();
                });
                for (const int recNo : marked) {
                    table->SetRecNo(recNo);
                    // The results are summed as the number of phrases added. With three rows
                    // marked and one already in the list the message reports two; a sum of 0 gives
                    // the warning instead.
                    added += AddRecordAsPhrase(group, table, 1);
                }
            }
            if (added == 0)
                ShowWarningMsg(QStringLiteral("Все записи уже находятся в списке фраз"));
            else
                ShowInfoMsg(QStringLiteral("%1 %2 добавлено в список").arg(added).arg(PluralRecords(added)));
        } else {
            AddRecordAsPhrase(group, table, 0);
        }
        return;
    }
    // From here on only the field's own text is saved. The group must come out the same as in
    // ChooseFieldValue, or the saved phrase would not appear in that field's list.
    const QString name = field->FieldName().toUpper();
    QString phraseGroup;
    if (name == u"G312C")
        phraseGroup = QStringLiteral("CTG312");
    else if (name == u"G40_DOCTYP")
        phraseGroup = QStringLiteral("T_DOC");
    else
        phraseGroup = GetPhraseGroupForKey(node ? node->MakeFieldKey(field->FieldName()).toUpper() : name);
    AddPhraseValues(phraseGroup, {field->AsString()}, 0);
}
