// SPDX-License-Identifier: GPL-3.0-or-later
// The seven delivery-journal windows over the window base: the journal each
// binds, its statistics and the labels it keeps current.
#include "documents/journals/mzform.h"

#include "data/client/cdstable.h"
#include "declaration/editors/editorservices.h"
#include "declaration/editors/valuechoice.h"
#include "declaration/model/dd.h"
#include "declaration/main/windowclasses.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/phrases.h"
#include "declaration/pickers/dictgroups.h"
#include "declaration/pickers/g44pref.h"
#include "declaration/pickers/linkobj.h"
#include "declaration/windows/windowservices.h"
#include "declaration/pickers/countries.h"
#include "documents/journals/dm_deliverylogs.h"
#include "documents/transport/cmrwindows.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/gridutils.h"
#include "framework/grids/zrn_grid.h"
#include "framework/menus/tbitem.h"
#include "framework/util/strutils.h"
#include "platform/db/datasource.h"
#include "platform/db/dberrors.h"
#include "platform/db/field.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <optional>

namespace {

// A null data set, a field the table lacks and a null value all give the same empty string, so
// callers need no checks of their own but cannot tell these cases apart.
QString MzText(TDataSet *ds, const char *name)
{
    TField *f = ds ? ds->FindField(QLatin1String(name)) : nullptr;
    return f && !f->IsNull() ? f->AsString() : QString();
}

// The same lookup for amounts: whatever is absent counts as 0.0 and so adds nothing to the
// statistics.
double MzNumber(TDataSet *ds, const char *name)
{
    TField *f = ds ? ds->FindField(QLatin1String(name)) : nullptr;
    return f && !f->IsNull() ? f->AsFloat() : 0.0;
}

// The cross rate of `from` to `to` on the day; a missing rate warns (once a
// run for a currency) and counts as 1.
double MzRateSafe(const QString &from, const QString &to, const QDate &date)
{
    std::optional<double> rate;
    // The rate source is an optional service; when it is not set, `rate` stays empty and is
    // treated exactly like a rate that was not found.
    if (DeliveryLogServices().CrossRate)
        rate = DeliveryLogServices().CrossRate(from, to, date);
    if (rate)
        return *rate;
    // The key holds the currency but not the day, so a second date without a rate for the same
    // currency shares the warning of the first.
    ShowWarningOncePerSession(QStringLiteral("Не найден курс валюты %1 на %2")
                                  .arg(from, date.toString(QStringLiteral("dd.MM.yyyy"))),
                              QStringLiteral("VALUTA_NOT_FOUND_") + from);
    // A factor of 1 lets the callers go on calculating: an amount of 250 in such a currency then
    // counts as 250 in the target currency.
    return 1.0;
}

// An absent date comes back as a null QDate, which UpdateLabels recognises with isValid() before
// it asks for a rate.
QDate MzDate(TDataSet *ds, const char *name)
{
    TField *f = ds ? ds->FindField(QLatin1String(name)) : nullptr;
    return f && !f->IsNull() ? DateTimeToQDate(f->AsDateTime()) : QDate();
}

// Puts a label (or two) in the row after the control's row of its form.
void MzLabelsAfter(QWidget *control, const QList<QLabel *> &labels)
{
    if (!control)
        return;
    auto *form =
        control->parentWidget() ? qobject_cast<QFormLayout *>(control->parentWidget()->layout()) : nullptr;
    // Only a QFormLayout has rows to insert into. For a control in another layout, or without a
    // parent, nothing is inserted.
    if (!form)
        return;
    int row = -1;
    QFormLayout::ItemRole role;
    // The position has to be read before the insert: a control in row 4 puts the holder into row 5
    // and moves the later rows down by one.
    form->getWidgetPosition(control, &row, &role);
    auto *holder = new QWidget(control->parentWidget());
    auto *h = new QHBoxLayout(holder);
    h->setContentsMargins(0, 0, 0, 0);
    // Adding a label to this layout makes it a child of the holder, although it was created as a
    // child of the window.
    for (QLabel *label : labels)
        h->addWidget(label);
    // The stretch takes up the spare width, so the labels stay together at the left under the
    // control.
    h->addStretch();
    form->insertRow(row + 1, QString(), holder);
}

// --- the pickers behind the journal forms' controls ---
// One row: the forms (comma-separated, "*" every form), the controls (names
// separated by blanks, "=FIELD" for a field whatever its control), the
// picker: R register (arg: kind), C country, V currency, O customs office,
// W warehouse, S selection service (arg: classifier), P the document-type
// phrases "T_DOC", T the commodity nomenclature of today (the code as it
// keeps it), K the carriers' directory; the caption; what the
// choice fills ("FIELD=COLUMN:key" separated by blanks; "" the field itself);
// the rule on the entry's type G011: 'S' not "ИМ", 'R' "ИМ".
struct TMzPicker
{
    // Split at commas without trimming, so a blank after a comma would become part of the form's
    // name and the row would no longer match.
    const char *forms;
    // Control names are compared with their case, which is why both "mzGa3" and "mzGA3" are
    // listed; the "=FIELD" names are compared without it.
    const char *controls;
    char kind;
    // Read for the kinds R and S only; rows of the other kinds keep 0.
    int arg;
    // UTF-8 text. Only the kinds R, C and O hand it to their dialog.
    const char *caption;
    // Used by R, O and K, and by MzAddCarrier, which reads the K row backwards. The kinds C, V, S,
    // T and P write the control's own field, and W has its four targets in the code.
    const char *fills;
    // 0 means that the row applies whatever the entry's type is.
    char typeRule;
};

// The order matters, because MzFindPicker takes the first row that fits: a row for a particular
// form has to stand before a "*" row that covers the same field, or it would not be reached.
const TMzPicker s_mzPickers[] = {
    {"fmPril6", "=G182_212 =TC_ABC2_D", 'C', 0, "Выбор страны регистрации транспортного средства", "", 0},
    {"fmPril6", "mzG022 mzG023", 'R', 32, "Выбор отправителя",
     "G022=ZAYV:mzG022 G023=ADRESS:mzG023 OGRN=OGRN:mzOGRN CODEOKPO=NOMR3:mzCODEOKPO INN=INN:mzINN", 'S'},
    {"fmPril6", "mzG082 mzG083", 'R', 16, "Выбор получателя",
     "G082=ZAYV:mzG082 G083=ADRESS:mzG083 OGRNR=OGRN:mzOGRNR CODEOKPOR=NOMR3:mzCODEOKPOR INNR=INN:mzINNR",
     'R'},
    {"fmPril6", "mzG221 mzG221_DELIV", 'V', 0, "", "", 0},
    {"fmTir6", "mzG022 mzG023", 'R', 32, "Выбор отправителя",
     "G022=ZAYV:mzG022 G023=ADRESS:mzG023 OGRN=OGRN:mzOGRN", 'S'},
    {"fmTir6", "mzG082 mzG083", 'R', 16, "Выбор получателя",
     "G082=ZAYV:mzG082 G083=ADRESS:mzG083 INNR=INN:mzINNR OGRNR=OGRN:mzOGRNR", 'R'},
    {"fmTir6", "mzG082S mzG083S", 'R', 16, "Выбор получателя 2", "G082S=ZAYV:mzG082S G083S=ADRESS:mzG083S",
     'R'},
    {"fmTir6", "mzG082T mzG083T", 'R', 16, "Выбор получателя 3", "G082T=ZAYV:mzG082T G083T=ADRESS:mzG083T",
     'R'},
    {"fmTir6,fmTir_ek,fmTir_im,fmTir_tr,fmTir_pr", "mzG221_D mzG221_DELIV", 'V', 0, "", "", 0},
    {"fmTir6", "=TC_COUNTRY =TC_ABC2_D", 'C', 0, "Выбор страны регистрации транспортного средства", "", 0},
    {"fmTir_ek,fmTir_im,fmTir_tr,fmTir_pr", "=TC_COUNTRY", 'C', 0,
     "Выбор страны регистрации транспортного средства", "", 0},
    {"fmTir_ek,fmTir_im,fmTir_tr,fmTir_pr", "mzG531", 'O', 0, "Выбор таможни назначения", "", 0},
    {"fmTir_ek", "mzG022 mzG023", 'R', 16, "Выбор отправителя",
     "G022=ZAYV:mzG022 G023=ADRESS:mzG023 OGRN=OGRN:mzOGRN", 0},
    {"fmTir_ek,fmTir_im,fmTir_tr,fmTir_pr", "mzCUSTOMPOST", 'O', 0, "Выбор поста оформления", "", 0},
    {"fmTir_ek", "mzGa3 mzGa1 mzGA3 mzGA1", 'O', 0, "Выбор места доставки",
     "GA3=CODE:mzGA3 GA1=ADR_DOST:mzGA1", 0},
    {"fmTir_im", "mzG082 mzG083 mzG084C mzG087 mzG086A", 'R', 0, "Выбор получателя",
     "G082=ZAYV:mzG082 G083=ADRESS:mzG083 INNR=INN:mzG084C KPP_RECEIV=KPP:mzG087 ITN_RECEIV=REGNUM:mzG086A "
     "OGRNR=OGRN:mzOGRNR",
     0},
    {"fmTir_im,fmTir_pr", "mzG082S mzG083S", 'R', 0, "Выбор получателя 2",
     "G082S=ZAYV:mzG082S G083S=ADRESS:mzG083S GINNS=INN:mzG084CS GKPPS=KPP:mzG087S", 0},
    {"fmTir_im", "mzG082T mzG083T", 'R', 0, "Выбор получателя 3",
     "G082T=ZAYV:mzG082T G083T=ADRESS:mzG083T GINNT=INN:mzG084CT GKPPT=KPP:mzG087T", 0},
    {"fmTir_pr", "mzG022 mzG023", 'R', 0, "Выбор отправителя",
     "G022=ZAYV:mzG022 G023=ADRESS:mzG023 OGRN=OGRN:mzOGRN", 0},
    {"fmTir_pr", "mzG082 mzG083", 'R', 0, "Выбор получателя",
     "G082=ZAYV:mzG082 G083=ADRESS:mzG083 INNR=INN:mzG084C KPP_RECEIV=KPP:mzG087 OGRNR=OGRN:mzOGRNR", 0},
    {"fmPril6,fmTir6,fmTir_im,fmTir_tr,fmTir_pr", "mzGa3 mzGA3", 'O', 0, "Выбор поста места доставки", "", 0},
    {"fmPril6,fmTir6,fmTir_im,fmTir_tr,fmTir_pr", "mzGa1 mzGA1 mzA_NLIC mzA_DLIC", 'W', 0, "", "", 0},
    {"fmPril6,fmTir6,fmTir_im,fmTir_tr", "mzG15C", 'C', 0, "Выбор страны отправления", "", 0},
    {"fmPril6,fmTir6,fmTir_ek,fmTir_tr", "mzG17C", 'C', 0, "Выбор страны назначения", "", 0},
    {"fmPril6,fmTir6,fmTir_im,fmTir_tr", "ctG34", 'C', 0, "Выбор страны происхождения", "", 0},
    {"fmGTD_OUT", "mzG022 mzG023 mzG021 mzG024A mzG024B mzG024C mzKPP", 'R', 0, "Выбор отправителя",
     "G022=ZAYV:mzG022 G023=ADRESS:mzG023 G021=INN:mzG021 G024A=NOMR1:mzG024A G024B=NOMR2:mzG024B "
     "G024C=NOMR3:mzG024C KPP=KPP:mzKPP",
     0},
    {"fmGTD_OUT", "=G41A", 'S', 2016, "Выбор дополнительной единицы измерения", "", 0},
    {"fmGTD_OUT", "mzG17C mzG17A", 'C', 0, "Выбор страны назначения", "", 0},
    {"fmGTD_OUT", "=TC_COUNTRY", 'C', 0, "Выбор страны регистрации транспортного средства", "", 0},
    {"fmGTD_OUT", "=VIDTRANS", 'S', 2004, "", "", 0},
    {"fmGTD_OUT", "mzCUSTOM_OUT mzCUSTOM_LNP", 'O', 0, "Выбор таможни", "", 0},
    {"fmTir6", "ctG40T", 'P', 0, "", "", 0},
    {"fmTir_im,fmTir_tr", "mzG40T1", 'P', 0, "", "", 0},
    {"fmGTD_OUT", "=TPREVIOUS", 'P', 0, "", "", 0},
    // the base's rows, after every form's own
    {"*", "=G317C", 'S', 2016, "Выбор дополнительной единицы измерения", "", 0},
    {"*", "=DESIGN_PPP =DELIV_PPP", 'S', 5018, "", "", 0},
    {"*", "=G26 =G26_D", 'S', 2004, "", "", 0},
    {"*", "=G52CODE", 'S', 5025, "", "", 0},
    {"*", "=KODT_OTPR", 'O', 0, "Выбор таможни отправления", "", 0},
    {"*", "=DREAM_G531", 'O', 0, "Выбор таможни предписания", "", 0},
    {"*", "=CNTRYDRIVE", 'C', 0, "Выбор страны перевозчика", "", 0},
    {"*", "=G33 =G33_DELIV", 'T', 0, "", "", 0},
    // the carrier's group "DOV": every field of the group from the chosen carrier
    {"*",
     "=INN_DRIVER =DRIVEROGRN =G501 =G502 =DRIVER_FIO =DRIVERPASS =DRIVERTYPE =FAGENTNAME =FAGENTADDR "
     "=HOLDERIDN",
     'K', 0, "",
     "INN_DRIVER=INN:mzINN_DRIVER DRIVEROGRN=OGRN:mzDRIVEROGRN G501=NAIM:mzG501 G502=ADRES:mzG502 "
     "CNTRYDRIVE=COUNTRYCOD:mzCNTRYDRIVE DRIVER_FIO=FIO:mzDRIVER_FIO DRIVERPASS=Pasport:mzDRIVERPASS "
     "DRIVERTYPE=TYP:mzDRIVERTYPE FAGENTNAME=FAGENTNAME:mzFAGENTNAME FAGENTADDR=FAGENTADDR:mzFAGENTADDR "
     "HOLDERIDN=HOLDERIDN:mzHOLDERIDN",
     0},
};

// Tells whether a row covers both the form and the control. Form names are compared whole, and a
// single hit among the row's control names is enough.
bool MzPickerMatches(const TMzPicker &row, const QString &form, const QString &control, const QString &field)
{
    const QStringList forms = QString::fromLatin1(row.forms).split(u',');
    if (!forms.contains(u"*") && !forms.contains(form))
        return false;
    // "=G33" is compared with the field's name from its second character on, so it fits whatever
    // control shows G33; "mzG022" has to equal the control's object name.
    for (const QString &name : QString::fromLatin1(row.controls).split(u' ', Qt::SkipEmptyParts))
        if (name.startsWith(u'=') ? name.mid(1).compare(field, Qt::CaseInsensitive) == 0 : name == control)
            return true;
    return false;
}

// Writes a chosen value: only when the key allows automatic filling and the value differs.
void MzWriteChoice(int type, TField *field, const QString &key, const QString &value)
{
    // An empty key stands for the field the user is choosing a value for, and skips the test. A
    // filled key names a control whose setting for this document type may forbid automatic
    // filling. A null field is a target the table does not have.
    if (!field || (!key.isEmpty() && !IsFieldAutoFill(type, key)))
        return;
    // Leaving an equal value alone keeps the record out of edit state, so choosing the same value
    // again leaves nothing to post. A null field is written in any case.
    if (!field->IsNull() && field->AsString() == value)
        return;
    TDataSet *ds = field->DataSet();
    // Only a browsing record has to be put into edit; one already being edited or inserted simply
    // takes the value along. Nothing is posted here, so the choice stays part of the pending edit.
    if (ds->State() == dsBrowse)
        ds->Edit();
    field->SetAsString(value);
}

// Finds the picker for a control by its object name or its field, or null when no row fits.
// SelectOwnValue runs the row that is found, and AppendToDict only looks at its kind.
static const TMzPicker *MzFindPicker(const QString &form, QWidget *control, TField *field, TDataSet *master)
{
    const QString name = control ? control->objectName() : QString();
    const QString fieldName = field ? field->FieldName() : QString();
    // Without a G011 field, or with any other text in it, the entry counts as not "ИМ": the 'S'
    // rows then apply and the 'R' rows are passed over.
    const bool im = master && master->FindField(QStringLiteral("G011")) &&
                    master->FieldByName(QStringLiteral("G011"))->AsString().trimmed() == u"ИМ";
    for (const TMzPicker &row : s_mzPickers) {
        if (!MzPickerMatches(row, form, name, fieldName))
            continue;
        // On fmPril6 with "ИМ", mzG082 gets its receiver row, while mzG022 loses its sender row
        // and ends with null, as no later row names it. With another type it is the other way
        // round.
        if ((row.typeRule == 'S' && im) || (row.typeRule == 'R' && !im))
            continue; // goes on down the table
        return &row;
    }
    return nullptr;
}

// Runs one row's picker and writes the result through MzWriteChoice. True means that the control
// has been dealt with, also when the user cancelled or nothing was found; false is left for a kind
// the switch does not know.
static bool MzRunPicker(const TMzPicker &row, int type, TField *field, TDataSet *master)
{
    const QString caption = QString::fromUtf8(row.caption);
    const QString start = field && !field->IsNull() ? field->AsString() : QString();
    // The day for the currency picker is the entry's G542, or today when that is missing or null.
    // Countries and offices are picked as of today instead.
    const QDate date = [&] {
        TField *g542 = master ? master->FindField(QStringLiteral("G542")) : nullptr;
        return g542 && !g542->IsNull() ? DateTimeToQDate(g542->AsDateTime()) : QDate::currentDate();
    }();
    QString code, name;
    switch (row.kind) {
    case 'R': {
        if (!BoxEditorServices().RegisterAvailable())
            return true; // no register: nothing changes
        QString inn;
        // Only this form starts the register from the INN already in G021; elsewhere the search
        // value is empty. The comparison takes the whole list of forms, so it would stop working
        // if another form were added to that row.
        if (QString::fromLatin1(row.forms) == u"fmGTD_OUT" && master->FindField(QStringLiteral("G021")))
            inn = master->FieldByName(QStringLiteral("G021"))->AsString();
        TRegisterRecord record;
        // All writes come after this call, so cancelling leaves the entry as it was.
        if (!BoxEditorServices().SelectParticipant(inn, QString(), row.arg, caption, record))
            return true;
        for (const QString &fill : QString::fromLatin1(row.fills).split(u' ', Qt::SkipEmptyParts)) {
            // For "G022=ZAYV:mzG022" eq is 4 and colon is 9, which gives the target G022, the
            // register column ZAYV and the auto-fill key mzG022.
            const qsizetype eq = fill.indexOf(u'='), colon = fill.indexOf(u':');
            const QString target = fill.left(eq), column = fill.mid(eq + 1, colon - eq - 1),
                          key = fill.mid(colon + 1);
            // A column the chosen record does not carry leaves its field unchanged instead of
            // emptying it.
            if (record.Has(column))
                MzWriteChoice(type, master->FindField(target), key, record.Value(column).toString());
        }
        return true;
    }
    case 'C':
        if (BoxEditorServices().SelectCountry(caption, start, QDate::currentDate(), code, name))
            MzWriteChoice(type, field, QString(), code);
        return true;
    case 'V':
        if (BoxEditorServices().SelectCurrency(start, date, code))
            MzWriteChoice(type, field, QString(), code);
        return true;
    case 'S':
        if (BoxEditorServices().SelectCode(row.arg, start, code, name))
            MzWriteChoice(type, field, QString(), code);
        return true;
    case 'O':
        if (DeclWindowServices().PickValue({TDeclWindowServices::pkOffice, QString(), caption,
                                            start.isEmpty() ? QStringLiteral("10000000") : start,
                                            QDate::currentDate()},
                                           code, name)) {
            // Without a fill list the code goes into the control's own field. With one, that field
            // is written only if the list names it, as GA3=CODE does for fmTir_ek.
            if (!*row.fills || !master) {
                MzWriteChoice(type, field, QString(), code);
                return true;
            }
            // the office's code and its delivery address into the listed fields
            const TRefValue office = RefLookup(QStringLiteral("Ktam"), QStringLiteral("CODE"), code);
            for (const QString &fill : QString::fromLatin1(row.fills).split(u' ', Qt::SkipEmptyParts)) {
                const qsizetype eq = fill.indexOf(u'='), colon = fill.indexOf(u':');
                const QString column = fill.mid(eq + 1, colon - eq - 1);
                // The code comes from the choice itself and does not depend on the lookup. If the
                // office is not found in Ktam, the other columns are empty, which clears an
                // address left over from an earlier choice.
                const QString value = column == u"CODE" ? code
                                      : office.found()  ? office.text(column.toLatin1().constData())
                                                        : QString();
                MzWriteChoice(type, master->FindField(fill.left(eq)), fill.mid(colon + 1), value);
            }
        }
        return true;
    case 'W': {
        // filtered by the office GA3 and the licence A_NLIC, with no date
        TField *licence = master ? master->FindField(QStringLiteral("A_NLIC")) : nullptr;
        const QString from = licence && !licence->IsNull() ? licence->AsString() : QString();
        const QString office = MzText(master, "GA3");
        if (DeclWindowServices().PickValue(
                {TDeclWindowServices::pkWarehouse, office, QString(), from, QDate()}, code, name)) {
            // One choice sets four fields: the first two from the picker's results, GA3 and GA1
            // from SkladSelectedKodt and SkladAddress, which are read as they stand after the
            // choice. Each write has its own key, so the settings can hold back a single field.
            MzWriteChoice(type, licence, QStringLiteral("mzA_NLIC"), code);
            MzWriteChoice(type, master->FindField(QStringLiteral("A_DLIC")), QStringLiteral("mzA_DLIC"),
                          name);
            MzWriteChoice(type, master->FindField(QStringLiteral("GA3")), QStringLiteral("mzGa3"),
                          SkladSelectedKodt);
            MzWriteChoice(type, master->FindField(QStringLiteral("GA1")), QStringLiteral("mzGa1"),
                          SkladAddress);
        }
        return true;
    }
    case 'T': {
        QString stored;
        const auto &exists = ValueChoicePickers().TnvedCodeExists;
        // No list opens here: the code already in the field is looked up and replaced by its
        // stored form. An empty field, an unset service or an unknown code changes nothing.
        if (!start.trimmed().isEmpty() && exists && exists(start, 0, stored))
            MzWriteChoice(type, field, QString(), stored);
        return true;
    }
    case 'K': {
        // The chooser answers only whether a carrier was chosen. The choice itself is the current
        // record of dd->Dov, so that table must not be moved before the loop below has read it.
        if (!master || !dd || !CarrierChooser()(nullptr))
            return true;
        TcdsTable *carriers = dd->Dov;
        for (const QString &fill : QString::fromLatin1(row.fills).split(u' ', Qt::SkipEmptyParts)) {
            const qsizetype eq = fill.indexOf(u'='), colon = fill.indexOf(u':');
            const QString target = fill.left(eq), column = fill.mid(eq + 1, colon - eq - 1);
            TField *source = carriers->FindField(column);
            if (!source)
                continue;
            // the directory keeps the numeric country code, the journal the letters
            const QString value =
                target == u"CNTRYDRIVE" ? CountryCodeToAbc2(source->AsString()) : source->AsString();
            MzWriteChoice(type, master->FindField(target), fill.mid(colon + 1), value);
        }
        return true;
    }
    case 'P': {
        QStringList chosen;
        const int answer =
            DictPhraseList().Show(QStringLiteral("Тип предшествующего документа"), QStringLiteral("T_DOC"),
                                  {QStringLiteral("F1")}, {QStringLiteral("Вид")}, chosen);
        // Only the answers 1 and 8 write a phrase. Its text is taken from LastChosenPhrase(), not
        // from `chosen`.
        if (answer == 1 || answer == 8)
            MzWriteChoice(type, field, QString(), LastChosenPhrase().Text(1));
        return true;
    }
    default:
        return false;
    }
}

// Adds the entry's carrier to the carriers' directory: the fields the
// directory fills, the other way round.
void MzAddCarrier(TDataSet *master)
{
    // The K row serves as the field map in both directions, so a pair added to it is filled by the
    // picker and also saved to the directory. The table has to keep a K row, because the result is
    // used without a test.
    const TMzPicker *row = std::find_if(std::begin(s_mzPickers), std::end(s_mzPickers),
                                        [](const TMzPicker &r) { return r.kind == 'K'; });
    if (!master || !dd)
        return;
    // The carrier's name travels as the first argument; the callback supplies the remaining
    // columns.
    AddCarrierToDirectory(MzText(master, "G501"), [&](TcdsTable *carriers) {
        for (const QString &fill : QString::fromLatin1(row->fills).split(u' ', Qt::SkipEmptyParts)) {
            const qsizetype eq = fill.indexOf(u'='), colon = fill.indexOf(u':');
            const QString source = fill.left(eq);
            TField *from = master->FindField(source);
            TField *to = carriers->FindField(fill.mid(eq + 1, colon - eq - 1));
            // Null fields of the entry are passed over, so they put no empty text into the
            // directory's record. G501 is left out because its text was already handed over above.
            if (!from || !to || from->IsNull() || source == u"G501")
                continue;
            // The reverse of the conversion in MzRunPicker: the journal's letters go back to the
            // numeric code that the directory keeps.
            to->SetAsString(source == u"CNTRYDRIVE" ? CountryAbc2ToCode(from->AsString()) : from->AsString());
        }
    });
}

// The fixed data of one journal window. `kind` finds the row and its tables, `formName` selects
// the layout and the picker rows, and `documentType` decides which labels, commands and statistics
// the window gets.
struct TMzJournal
{
    int kind;
    const char *className;
    const char *formName;
    int documentType;
    const char *caption;
    int helpContext;
};

// Each kind here needs its case in MzTables: one without a case would get the default pair GTD_OUT
// and GDS_OUT.
const TMzJournal s_mzJournals[] = {
    {120, "TfmPril6", "fmPril6", 3001, "Журнал учета поступления товаров по ДКД (PRIL6.DBF)", 4250},
    {121, "TfmTir6", "fmTir6", 3003, "Журнал учета поступления товаров по МДП (TIR6.DBF)", 4300},
    {122, "TfmTir_ek", "fmTir_ek", 3004, "Журнал регистрации МДП - экспорт (TIR_EK.DBF)", 4400},
    {123, "TfmTir_im", "fmTir_im", 3005, "Журнал регистрации МДП - импорт (TIR_IM.DBF)", 4450},
    {124, "TfmTir_tr", "fmTir_tr", 3006, "Журнал регистрации транзита (МДП) (TIR_TR.DBF)", 4500},
    {125, "TfmTir_pr", "fmTir_pr", 3007, "Журнал регистрации МДП - прочие виды (TIR_PR.DBF)", 4050},
    {126, "TfmGTD_OUT", "fmGTD_OUT", 3008, "Журнал учета вывоза по ГТД (GTD_OUT.DBF)", 4050},
};

// The journal windows: the one class of the seven, told apart by its journal.
class TMzJournalWindow : public TFormMagaz
{
public:
    // Only stores what Construct() will need. CreateJournalWindow calls Construct() and then
    // AddLabels() once the object exists, and both rely on the names set here.
    TMzJournalWindow(const TMzJournal &journal, TcdsTable *master, TcdsTable *goods)
        : TFormMagaz(nullptr, nullptr), m_journal(journal)
    {
        SetJournal(QLatin1String(journal.formName), master, goods, journal.documentType,
                   QString::fromUtf8(journal.caption), journal.helpContext);
        // The same name under which InstallJournalWindows registers the window's factory.
        setProperty("WindowClass", QLatin1String(journal.className));
    }

    void BindDataSets() override
    {
        MasterDataSource->SetDataSet(m_master);
        DetailDataSource->SetDataSet(m_goods);
    }

    // True for the five TIR journals, 3003 to 3007, whose goods are totalled by their own currency
    // G221. PRIL6 and GTD_OUT fall outside the range and get neither the rate labels nor the
    // amounts by currency.
    bool currencies() const { return m_journal.documentType >= 3003 && m_journal.documentType <= 3007; }
    // The four types whose forms also offer the origin country picker on ctG34: PRIL6, TIR6,
    // TIR_IM and TIR_TR.
    bool countryLabel() const
    {
        const int t = m_journal.documentType;
        return t == 3001 || t == 3003 || t == 3005 || t == 3006;
    }

    // Adds what differs from journal to journal. It has to run after Construct(), because it looks
    // up finished controls with FieldControl and puts its grid into DetailPanel.
    void AddLabels()
    {
        if (currencies()) {
            lblKurs = new QLabel(QStringLiteral("Курс ?.????"), this);
            lblKurs->setObjectName(QStringLiteral("lblKurs"));
            lbl42USD = new QLabel(QStringLiteral("= ?.?? USD"), this);
            lbl42USD->setObjectName(QStringLiteral("lbl42USD"));
            MzLabelsAfter(FieldControl('D', QStringLiteral("G221")), {lblKurs, lbl42USD});
        }
        if (countryLabel()) {
            lblG34 = new QLabel(this);
            lblG34->setObjectName(QStringLiteral("lblG34"));
            MzLabelsAfter(FieldControl('D', QStringLiteral("KODS_PT")), {lblG34});
        }
        // GTD_OUT gets a second view in the goods panel, the grid of previous documents. It starts
        // hidden with GoodsItem checked, the state GoodsItemClick expects. Without the data module
        // neither the grid nor its two commands are made.
        if (m_journal.documentType == 3008 && dmDeliveryLogs) {
            dsBDC_OUT = new TDataSource(this);
            dsBDC_OUT->setObjectName(QStringLiteral("dsBDC_OUT"));
            dsBDC_OUT->SetDataSet(dmDeliveryLogs->BDC_OUT);
            ctBDC_OUT = new TZRNGrid(DetailPanel);
            ctBDC_OUT->setObjectName(QStringLiteral("ctBDC_OUT"));
            ctBDC_OUT->SetDataSource(dsBDC_OUT);
            ctBDC_OUT->ClearColumns();
            for (const TMagazLayoutItem &item : MagazLayout(m_formName))
                if (item.area == 'B')
                    ctBDC_OUT->AddColumn(item.field, item.label, 90);
            ctBDC_OUT->hide();
            DetailPanel->layout()->addWidget(ctBDC_OUT);
            GoodsItem = addItem(ToolbarItems(), QStringLiteral("GoodsItem"), QStringLiteral("Товары"),
                                [this] { GoodsItemClick(); });
            GoodsItem->SetHint(QStringLiteral("Редактирование информации по товару"));
            GoodsItem->SetChecked(true);
            G40Item = addItem(ToolbarItems(), QStringLiteral("G40Item"),
                              QStringLiteral("Пред. док-ты по товару"), [this] { GoodsItemClick(); });
            G40Item->SetHint(QStringLiteral("Редактирование списка предшествующих документов по товару"));
        }
        // The name also decides whether the command exists: the types 3001, 3003 and 3008 get null
        // and so no XML export.
        const char *xml = m_journal.documentType == 3004   ? "get_import_tir_ek"
                          : m_journal.documentType == 3005 ? "get_import_pi_tir"
                          : m_journal.documentType == 3006 ? "get_import_tir_tr"
                          : m_journal.documentType == 3007 ? "get_import_tir_pr"
                                                           : nullptr;
        if (xml) {
            const QString function = QLatin1String(xml);
            TTBCustomItem *item = addItem(
                ToolbarItems(),
                m_journal.documentType == 3005 ? QStringLiteral("ExportToXml") : QStringLiteral("TBItem1"),
                QStringLiteral("Экспортировать данные в XML документ"), [this, function] {
                    // Pending edits are posted first, so that the export works on tables that
                    // already hold what was just typed.
                    PostPending();
                    XmlDocsImport(function, m_master, m_goods);
                });
            const bool offered = XmlDocsHasFunction(function);
            // Where the function is not offered, the TIR_EK window hides the command and the other
            // three show it disabled.
            if (m_journal.documentType == 3004)
                item->SetVisible(offered);
            else
                item->SetEnabled(offered);
        }
        // Latin and Cyrillic letters are separate keys, because the list looks for the stored text
        // exactly: an entry that holds the Cyrillic "П" would not be found under the Latin "P".
        if (m_journal.documentType == 3003)
            keyedCombo(QStringLiteral("UNLOADSIGN"), {{QStringLiteral("F - полная"), QStringLiteral("F")},
                                                      {QStringLiteral("P - частичная"), QStringLiteral("P")},
                                                      {QStringLiteral("N - нет"), QStringLiteral("N")},
                                                      {QStringLiteral("П - полная"), QStringLiteral("П")},
                                                      {QStringLiteral("Ч - частичная"), QStringLiteral("Ч")},
                                                      {QStringLiteral("Н - нет"), QStringLiteral("Н")}});
        if (m_journal.documentType == 3008)
            keyedCombo(QStringLiteral("GTD_CUSTOM"),
                       {{QStringLiteral("Да"), QStringLiteral("T")}, {QStringLiteral("Нет"), QString()}});
        // The labels did not exist while Construct() ran, so they need this first full update to
        // show the current goods item.
        UpdateLabels(nullptr, true);
    }

    // A coded list in place of the field's edit: shows the item whose key is
    // the field's text, writes the chosen item's key.
    void keyedCombo(const QString &fieldName, const QList<QPair<QString, QString>> &items)
    {
        QWidget *edit = FieldControl('M', fieldName);
        // The replacement works on the rows of a QFormLayout. If the field has no control, or its
        // control sits elsewhere, the plain edit stays in use.
        auto *form = edit && edit->parentWidget()
                         ? qobject_cast<QFormLayout *>(edit->parentWidget()->layout())
                         : nullptr;
        if (!form || !m_master)
            return;
        auto *combo = new QComboBox(edit->parentWidget());
        for (const auto &[text, key] : items)
            combo->addItem(text, key);
        combo->setCurrentIndex(-1); // a null field shows no item
        // The combo takes over the edit's name, so that a lookup by object name, such as the one
        // in MzFindPicker, treats it as the same control.
        combo->setObjectName(edit->objectName());
        combo->setProperty("mzField", fieldName.toUpper());
        // The label's buddy has to be moved while the edit still exists, so that the label's
        // shortcut goes on leading to the field.
        for (QLabel *label : findChildren<QLabel *>())
            if (label->buddy() == edit)
                label->setBuddy(combo);
        // replaceWidget returns the layout item that held the edit, and the caller owns it.
        // Deleting the item does not delete the edit, which is why a second delete follows.
        delete form->replaceWidget(edit, combo);
        delete edit;
        // The closure is kept in m_comboShows after this call, so it holds the table through a
        // QPointer, which turns null if the table is destroyed.
        QPointer<TcdsTable> master = m_master;
        const auto show = [combo, master, fieldName] {
            TField *f = master ? master->FindField(fieldName) : nullptr;
            if (!f || f->IsNull())
                return;
            const int index = combo->findData(f->AsString());
            if (index >= 0)
                combo->setCurrentIndex(index);
        };
        show();
        m_comboShows.append(show);
        // `activated` comes only from a choice by the user. The setCurrentIndex in `show`
        // therefore does not write the value back and does not put the entry into edit.
        connect(combo, &QComboBox::activated, this, [this, combo, fieldName](int index) {
            guarded([&] {
                TField *f = m_master ? m_master->FindField(fieldName) : nullptr;
                // An empty table has no record to write to. Otherwise the entry must be in edit
                // before the value is set, as in MzWriteChoice.
                if (!f || m_master->IsEmpty())
                    return;
                if (m_master->State() == dsBrowse)
                    m_master->Edit();
                f->SetAsString(combo->itemData(index).toString());
            });
        });
    }

    // "Товары" and "Пред. док-ты по товару" switch to the other view.
    void GoodsItemClick()
    {
        // Both commands call this one method, and GoodsItem's check mark is the only record of the
        // view that is on. With it set, the previous documents come up and the mark moves to
        // G40Item; the next call goes back.
        if (GoodsItem->Checked()) {
            ctBDC_OUT->show();
            DetailGrid->hide();
            DetailScrollBox->hide();
            ctBDC_OUT->setFocus();
            GoodsItem->SetChecked(false);
            G40Item->SetChecked(true);
        } else {
            ctBDC_OUT->hide();
            // The goods have two forms of display, so the way back has to ask the list button
            // whether the grid or the single item's fields were in use.
            QWidget *shown = GoodsListSpeedButton->isChecked() ? static_cast<QWidget *>(DetailGrid)
                                                               : static_cast<QWidget *>(DetailScrollBox);
            shown->show();
            shown->setFocus();
            G40Item->SetChecked(false);
            GoodsItem->SetChecked(true);
        }
    }

    // "Добавить в справочник" on a carrier's field adds the carrier to the directory.
    void AppendToDict(QWidget *control) override
    {
        TField *field = nullptr;
        // Only controls bound to the entry are looked up here. Goods fields leave `row` null and
        // go to the base class, as do the entry's fields whose picker is not the carriers'
        // directory.
        const TMzPicker *row =
            control && TryGetControlField(control, field) && field && field->DataSet() == m_master
                ? MzFindPicker(m_formName, control, field, m_master)
                : nullptr;
        if (row && row->kind == 'K') {
            guarded([this] { MzAddCarrier(m_master); });
            return;
        }
        TFormMagaz::AppendToDict(control);
    }

    // Looks up the row and runs it. A cancelled picker still counts as handled, so false is
    // returned only for controls without a row of their own.
    bool SelectOwnValue(QWidget *control, TField *field) override
    {
        const TMzPicker *row = MzFindPicker(m_formName, control, field, m_master);
        return row && MzRunPicker(*row, GetDocumentType(), field, m_master);
    }

    void DetailDataSourceDataChange(TField *field) override
    {
        if (suppressed())
            return;
        // The base handler runs first and the labels follow. A null field, meaning that more than
        // one value may have changed, makes UpdateLabels refresh them all.
        TFormMagaz::DetailDataSourceDataChange(field);
        UpdateLabels(field, false);
    }

    void MasterDataSourceDataChange(TField *field) override
    {
        if (suppressed())
            return;
        // The combos are not bound to the data source, so each one is set again here from the
        // entry's current value.
        for (const auto &show : std::as_const(m_comboShows))
            show();
        TFormMagaz::MasterDataSourceDataChange(field);
        // G542 is the day of the rates, so changing it alters the rate and the dollar amount
        // although the goods item stays the same.
        if (currencies() && field && field->FieldName().toUpper() == u"G542")
            UpdateLabels(nullptr, true);
    }

    // Refreshes the labels that depend on `field`, or all of them for a null field or with `whole`
    // set. Windows without a label have a null pointer here and skip its part.
    void UpdateLabels(TField *field, bool whole)
    {
        const QString name = field ? field->FieldName().toUpper() : QString();
        whole = whole || !field;
        if (lblKurs && (whole || name == u"G42" || name == u"G221")) {
            const QString currency = MzText(m_goods, "G221");
            const QDate date = MzDate(m_master, "G542");
            TField *value = m_goods ? m_goods->FindField(QStringLiteral("G42")) : nullptr;
            // The currency, the date and the amount are all needed. If one is missing, the
            // placeholders return and no rate is asked for, so an item still being filled in
            // causes no warning.
            if (!currency.isEmpty() && date.isValid() && value && !value->IsNull()) {
                // With G42 at 200, a rate of 98.76543 and a dollar rate of 1.1, the labels read
                // "Курс 98.7654" and "= 220.00 USD". A missing rate counts as 1, so the dollar
                // label then repeats the amount.
                const double rate = MzRateSafe(currency, QStringLiteral("643"), date);
                const double usd = value->AsFloat() * MzRateSafe(currency, QStringLiteral("840"), date);
                lblKurs->setText(QStringLiteral("Курс ") + QString::number(rate, 'f', 4));
                lbl42USD->setText(QStringLiteral("= ") + QString::number(usd, 'f', 2) +
                                  QStringLiteral(" USD"));
            } else {
                lblKurs->setText(QStringLiteral("Курс ?.????"));
                lbl42USD->setText(QStringLiteral("= ?.?? USD"));
            }
        }
        if (lblG34 && (whole || name == u"KODS_PT")) {
            const QString country = MzText(m_goods, "KODS_PT");
            // An empty code, or no hook to look it up with, blanks the label, so the name of the
            // previous item does not stay on screen.
            lblG34->setText(country.isEmpty()               ? QString()
                            : MagazHooks().CountryShortName ? MagazHooks().CountryShortName(country)
                                                            : QString());
        }
    }

    // AddToStatistics adds to whatever the totals hold, so this has to come before the first goods
    // item of each run.
    void ResetStatistics() override
    {
        m_weight = m_value = m_usd = m_arithmetic = m_net = 0;
        m_amounts.clear();
    }

    // Adds one goods item to the totals that ShowStatistics prints; the same split by document
    // type in both decides which totals are in use.
    void AddToStatistics(TDataSet *goods) override
    {
        if (m_journal.documentType == 3008) {
            m_weight += MzNumber(goods, "G35");
            m_net += MzNumber(goods, "G38");
            m_value += MzNumber(goods, "G45");
            return;
        }
        m_weight += MzNumber(goods, "G35");
        const double value = MzNumber(goods, "G42");
        // PRIL6 adds all its amounts into one sum without looking at an item's currency;
        // ShowStatistics labels that sum with the entry's G221_DELIV.
        if (!currencies()) {
            m_value += value;
            return;
        }
        const QString currency = MzText(goods, "G221");
        // Amounts are kept by currency in the order in which the currencies first appear. Items of
        // 100 in "840", 50 in "978" and 25 in "840" give 125 for "840" and 50 for "978". Items
        // without a currency share an entry with an empty code.
        auto found = std::find_if(m_amounts.begin(), m_amounts.end(),
                                  [&currency](const auto &pair) { return pair.first == currency; });
        if (found == m_amounts.end())
            m_amounts.append({currency, value});
        else
            found->second += value;
        // The plain sum adds amounts of different currencies as bare numbers, and the dollar sum
        // converts each first. For 100 at a rate of 1 and 50 at a rate of 1.1 they come to 150 and
        // 155.
        m_arithmetic += value;
        m_usd += value * MzRateSafe(currency, QStringLiteral("840"), MzDate(m_master, "G542"));
    }

    // Only formats what has been gathered. Each text is filled by a single arg() call, so a
    // percent sign in the window's title is not taken for a further placeholder.
    void ShowStatistics() override
    {
        const QString caption = windowTitle();
        if (m_journal.documentType == 3008) {
            ShowInfoMsg(
                QStringLiteral("Статистика пo \"%1\".\r\n\r\nОбщий вес брутто %2 кг)\r\nОбщий вес нетто %3 "
                               "кг)\r\nОбщая таможенная стоимость %4")
                    .arg(caption, FormatFloat(QStringLiteral("#,##0"), m_weight),
                         FormatFloat(QStringLiteral("#,##0"), m_net),
                         FormatFloat(QStringLiteral("#,##0"), m_value)));
        } else if (!currencies()) {
            ShowInfoMsg(
                QStringLiteral("Статистика пo \"%1\".\r\n\r\nОбщий вес %2 (кг)\r\nОбщая фактурная стоимость "
                               "%3 %4")
                    .arg(caption, FormatFloat(QStringLiteral("#,##0"), m_weight),
                         FormatFloat(QStringLiteral("#,##0.00"), m_value),
                         MagazHooks().CurrencyShortName(MzText(m_master, "G221_DELIV"))));
        } else {
            // The leading line break puts the first amount below the heading, and each currency
            // then gets a line of its own.
            QString lines = QStringLiteral("\r\n");
            for (const auto &[currency, amount] : std::as_const(m_amounts))
                lines += FormatFloat(QStringLiteral("#,##0.00"), amount) + u' ' +
                         MagazHooks().CurrencyShortName(currency) + QStringLiteral("\r\n");
            ShowInfoMsg(
                QStringLiteral("Статистика пo \"%1\".\r\n\r\nОбщий вес %2 (кг)\r\nОбщая фактурная стоимость "
                               "%3\r\nИтого в Долларах США %4\r\nИтого (арифм.) %5")
                    .arg(caption, FormatFloat(QStringLiteral("#,##0"), m_weight), lines,
                         FormatFloat(QStringLiteral("#,##0"), m_usd),
                         FormatFloat(QStringLiteral("#,##0"), m_arithmetic)));
        }
    }

    // These four are set only in the GTD_OUT window with its data module present. GoodsItemClick
    // uses them without a test, which holds because its two commands are made in the same block.
    TDataSource *dsBDC_OUT = nullptr;
    TZRNGrid *ctBDC_OUT = nullptr;
    TTBCustomItem *GoodsItem = nullptr;
    TTBCustomItem *G40Item = nullptr;

private:
    // A reference into the static table of journals, which lives as long as the program; a
    // temporary row passed to the constructor would leave it dangling.
    const TMzJournal &m_journal;
    double m_weight = 0, m_value = 0, m_usd = 0, m_arithmetic = 0, m_net = 0;
    // A list and not a hash, so that the statistics show the currencies in the order of the goods.
    QList<QPair<QString, double>> m_amounts;
    // One refresh closure for each combo made by keyedCombo, run when the entry's data change.
    QList<std::function<void()>> m_comboShows;
};

// The entry table and its goods table for a window kind. The data module must exist, which
// CreateJournalWindow checks before it calls this.
QPair<TcdsTable *, TcdsTable *> MzTables(int kind)
{
    TdmDeliveryLogs *d = dmDeliveryLogs;
    switch (kind) {
    case 120:
        return {d->Pril6, d->Pril6_D};
    case 121:
        return {d->Tir6, d->Tir6_D};
    case 122:
        return {d->Tir_ek, d->Tir_ek_D};
    case 123:
        return {d->Tir_im, d->Tir_im_D};
    case 124:
        return {d->Tir_tr, d->Tir_tr_D};
    case 125:
        return {d->Tir_pr, d->Tir_pr_D};
    default:
        return {d->GTD_OUT, d->GDS_OUT};
    }
}

} // namespace

// Makes one window in a fixed order: tables, object, Construct(), AddLabels(). Without the data
// module it throws EZRNError; an empty pointer is the answer to a kind that is not in the table.
ComPtr<TFormMagaz> CreateJournalWindow(int kind)
{
    if (!dmDeliveryLogs)
        throw EZRNError(QStringLiteral("Журналы по доставке не открыты."));
    for (const TMzJournal &journal : s_mzJournals) {
        if (journal.kind != kind)
            continue;
        const auto [master, goods] = MzTables(kind);
        // The tables are opened before the window is built on them, and only if they are not
        // active, so one already in use is left as it is.
        for (TcdsTable *t : {master, goods})
            if (!t->Active())
                t->Open();
        ComPtr<TMzJournalWindow> window(new TMzJournalWindow(journal, master, goods));
        window->Construct();
        window->AddLabels();
        return ComPtr<TFormMagaz>(window.get());
    }
    return {};
}

void InstallJournalWindows()
{
    // The country lookup is only a default: a hook that was set before this call stays in place.
    if (!MagazHooks().CountryShortName)
        MagazHooks().CountryShortName = [](const QString &code) {
            return GetCountryField(code, QStringLiteral("KRNAIM"), QString());
        };
    for (const TMzJournal &journal : s_mzJournals) {
        // The factory runs long after this loop, so it captures its own copy of the number.
        const int kind = journal.kind;
        // Registering creates no window and opens no table. The data module has to exist only when
        // a window is requested, and the exception for a missing one comes out of the factory at
        // that moment.
        RegisterWindowClass(QLatin1String(journal.className), [kind](int) {
            ComPtr<TFormMagaz> window = CreateJournalWindow(kind);
            return ComPtr<IZRNWindow>(static_cast<IZRNWindow *>(window.get()));
        });
    }
}
