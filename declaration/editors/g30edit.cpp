// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/editors/g30edit.h"

#include "data/client/cdstable.h"
#include "data/intf/dbtools.h"
#include "declaration/editors/addresses.h"
#include "declaration/editors/editorservices.h"
#include "declaration/editors/entityeditor.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/model/settingstypes.h"
#include "declaration/model/typeconditions.h"
#include "declaration/pickers/codenam.h"
#include "declaration/pickers/countries.h"
#include "declaration/windows/mdichild.h"
#include "declaration/windows/windowservices.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbcontrols.h"
#include "framework/windows/mdiframe.h"
#include "platform/db/dataset.h"
#include "platform/db/datasource.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "reference/classifiers/dm_nsi.h"

#include <QtCore/QPointer>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace {

// Edits the declaration's box 30, the place of the goods, and exchanges it with the directory
// dd->KL30. The kind code in G300 steers the window: its row in the kinds table carries SIGN, a
// set of bits that cbTypeChange uses to fill dependent fields, PrepareEdit to open or close
// controls and SelectDictValue to treat the date. FillG30FromKL30 and AddG30ToKL30 copy in
// opposite directions through one list of names. A change in Decl or decl_reg comes back through
// dataChanged, which prepares the controls again, with m_preparing holding off recursion.
QPointer<TDataSet> &G30KindsSlot()
{
    // The slot does not own the table. QPointer turns null when the table is destroyed, and
    // G30KindsTable then falls back to kl270.
    static QPointer<TDataSet> table;
    return table;
}

// The KL30 directory's duplicate key: the sheet's field and the directory's.
const std::pair<const char *, const char *> G30KeyFields[] = {
    {"G301", "G301"},       {"G301D", "G301D"},       {"G3010", "G3010"},
    {"G30DOCNAME", "NAME"}, {"G30CNTRY", "G30CNTRY"}, {"G30POST", "G30POST"},
    {"G30SUBD", "G30SUBD"}, {"G30CITY", "G30CITY"},   {"G30STREET", "G30STREET"}};

// Columns copied under the same name between the sheet and KL30, after the key.
const char *const G30SameFields[] = {"G30",
                                     "G30CNTRY",
                                     "G30POST",
                                     "G30SUBD",
                                     "G30CITY",
                                     "G30STREET",
                                     "G3012",
                                     "G30RWNAME",
                                     "G30ZONE",
                                     "G30KINDCODE",
                                     "G30DISTRICT",
                                     "G30TOWN",
                                     "G30HOUSE",
                                     "G30ROOM",
                                     "G30AOID",
                                     "G30AOGUID",
                                     "G30OKATO",
                                     "G30OKTMO",
                                     "G30POSTOFFICEBOXID",
                                     "G30DOCMODECODE",
                                     "G30STARTDATE",
                                     "G30VALIDITYDATE",
                                     "G30AEOOWNERCODE",
                                     "G30AEOCOUNTRYCODE",
                                     "G30AEODOCID",
                                     "G30AEOKINDCODE",
                                     "G30AEOREREGCODE"};

// The fields that EditAddress hands to the address dialog.
const char *const G30AddressFields[] = {"G30KINDCODE", "G30POST",     "G30CNTRY", "G30CNTRYN",
                                        "G30SUBD",     "G30DISTRICT", "G30TOWN",  "G30CITY",
                                        "G30STREET",   "G30HOUSE",    "G30ROOM",  "G30AOID",
                                        "G30AOGUID",   "G30OKATO",    "G30OKTMO", "G30POSTOFFICEBOXID"};

// The control and the sign flag that lets it be filled.
const std::pair<const char *, int> G30ControlFlags[] = {{"ctG30", g30PlaceName},
                                                        {"ctG30DOCNAME", g30DocumentName},
                                                        {"ctG30DOCMODECODE", g30DocumentName},
                                                        {"ctG3010", g30DocumentName},
                                                        {"ctG301", g30DocumentNumber},
                                                        {"ctG301D", g30DocumentNumber},
                                                        {"ctG30STARTDATE", g30DocumentNumber},
                                                        {"ctG30VALIDITYDATE", g30DocumentNumber},
                                                        {"ctG30RWNAME", g30Station},
                                                        {"ctG30ZONE", g30Zone},
                                                        {"ctG30AEODOCID", g30AeoNumber}};

// Tells G30CopyValue which fields to compare as date values instead of as text.
bool G30IsDate(const TField *field)
{
    const TFieldType type = field->DataType();
    return type == ftDate || type == ftDateTime || type == ftTimeStamp;
}

// `source` into `target`, only when it differs; an empty value clears.
void G30CopyValue(const TField *source, TField *target)
{
    if (!source || !target)
        return;
    // Both sides must be dates for this branch; a date paired with a text column is copied as text
    // further down.
    if (G30IsDate(source) && G30IsDate(target)) {
        if (source->IsNull()) {
            // The data set is put into edit state just before a real write, so copying equal
            // values does not open an edit on the record.
            if (!target->IsNull()) {
                if (!IsEditState(target->DataSet()->State()))
                    target->DataSet()->Edit();
                target->Clear();
            }
        } else if (target->IsNull() || target->AsDateTime() != source->AsDateTime()) {
            if (!IsEditState(target->DataSet()->State()))
                target->DataSet()->Edit();
            target->SetAsDateTime(source->AsDateTime());
        }
        return;
    }
    SetFieldValueIfChanged(target, source->AsString());
}

// A field that is not found reads as an empty string, so callers can't tell it from an empty one.
QString G30SheetText(int sheetKind, const char *name)
{
    const TField *field = FindSheetField(sheetKind, QLatin1String(name), false);
    return field ? field->AsString() : QString();
}

void G30PostSheet()
{
    // The casts give the list one element type. Tables that are null, closed or not being edited
    // are passed over, since Post needs an open edit.
    for (TDataSet *table : {static_cast<TDataSet *>(dm->kdt), static_cast<TDataSet *>(dm->Decl),
                            static_cast<TDataSet *>(dm->decl_reg)})
        if (table && table->Active() && IsEditState(table->State()))
            table->Post();
}

// Answers the directory ready for reading, or null after the user has been told that there is
// none; the callers then just stop.
TcdsTable *G30OpenDirectory()
{
    if (!dd || !dd->KL30) {
        ShowInfoMsg(QStringLiteral("Справочник местонахождения товаров пока не входит в программу."));
        return nullptr;
    }
    TcdsTable *kl = dd->KL30;
    // A directory that is already open is refreshed, so the search and the duplicate test don't
    // run over an old set of rows.
    if (kl->Active())
        kl->RefreshTable(true);
    else
        kl->Open();
    return kl;
}

} // namespace

// ---- the kinds ----

void SetG30KindsTable(TDataSet *table)
{
    // The caller keeps the ownership; passing null brings back the kl270 table.
    G30KindsSlot() = table;
}

// A table set by SetG30KindsTable takes precedence over the classifier. Null when there is
// neither.
TDataSet *G30KindsTable()
{
    if (TDataSet *table = G30KindsSlot())
        return table;
    return dm_nsi ? dm_nsi->Table(QStringLiteral("kl270")) : nullptr;
}

// Looks one column up in the kinds table. A blank code, no table, an unknown column and a code
// that isn't found all give an empty string, so the callers need no tests of their own.
QString G30KindField(const QString &code, const QString &fieldName)
{
    TDataSet *kinds = G30KindsTable();
    if (code.trimmed().isEmpty() || !kinds)
        return QString();
    if (!kinds->Active())
        kinds->Open();
    if (!kinds->FindField(fieldName))
        return QString();
    // TYPE is part of the key, so the same code under another TYPE is not taken. The code is
    // trimmed on the way in: " 11 " finds "11".
    const QVariant value = kinds->Lookup(QStringLiteral("TYPE;CODE"),
                                         QVariantList{QStringLiteral("30"), code.trimmed()}, fieldName);
    return value.isNull() ? QString() : value.toString();
}

int GetG30LocationSign(const QString &code)
{
    // An empty text converts to 0, so an unknown or blank code has the sign 0. PrepareEdit and
    // SelectDictValue read 0 as no restriction.
    return G30KindField(code, QStringLiteral("SIGN")).toInt();
}

bool IsG30LicenceKind(const QString &code)
{
    // The whole mask has to be present. For a mask of several bits a plain non-zero test would
    // accept a part of it: with mask 6 and sign 2 the result is 2, which is not 6.
    return (GetG30LocationSign(code) & g30Licence) == g30Licence;
}

bool IsG30CertificateKind(const QString &code)
{
    return (GetG30LocationSign(code) & g30Certificate) == g30Certificate;
}

bool G30NumberNotFromRegister(const QString &code)
{
    // Unlike the two tests above, a single common bit is enough here. A blank code gives false, so
    // its number counts as coming from the register.
    return GetG30LocationSign(code) & g30NotFromRegister;
}

// Names the fields that are picked from and added to KL30, in either letter case. G301 is one of
// them, which is why SelectDictValue asks for warehouse numbers first.
bool IsG30Field(const TField *field)
{
    if (!field)
        return false;
    static const QStringList names = {"G30",     "G301",    "G30CNTRY",  "G30CNTRYN", "G30DOCNAME", "G30POST",
                                      "G30SUBD", "G30CITY", "G30STREET", "G30ZONE",   "G30RWNAME"};
    return names.contains(field->FieldName(), Qt::CaseInsensitive);
}

// Tells whether the field holds a number picked from the warehouse register. That depends on the
// column, on the table it sits in and on the kind code of the same sheet.
bool IsG30WarehouseNumberField(const TField *field)
{
    if (!field || !field->DataSet())
        return false;
    // Tables are told apart by object name, so renaming these data sets would turn the test off
    // without an error.
    const QString table = field->DataSet()->objectName().toLower();
    const QString name = field->FieldName().toUpper();
    const bool number = (name == u"G301" && (table == u"decl_reg" || table == u"kdt")) ||
                        (name == u"G30AEODOCID" && (table == u"decl_reg" || table == u"kdt_reg"));
    if (!number)
        return false;
    // The prefix covers both kdt and kdt_reg. For G301 in kdt the kind is read from sheet 21, for
    // G301 in decl_reg from sheet 0.
    const int sheet = table.startsWith(u"kdt") ? 21 : 0;
    return !G30NumberNotFromRegister(G30SheetText(sheet, "G300"));
}

// Copies a chosen directory row into the sheet. True means that a row was chosen and copied; every
// earlier way out leaves the sheet unchanged.
bool FillG30FromKL30(int sheetKind)
{
    if (!dm)
        return false;
    TcdsTable *kl = G30OpenDirectory();
    if (!kl)
        return false;
    if (SelectFromCodenam(kl, G30SheetText(sheetKind, "G300"),
                          QStringLiteral("Справочник местонахождения товаров"), {}, QString(),
                          QStringLiteral("G301;G301D;G3010;NAME;G30CNTRY;G30POST;G30SUBD;G30CITY;G30STREET"),
                          false, false) != 1)
        return false;
    if (kl->IsEmpty())
        return false;
    const auto sheet = [sheetKind](const char *name) {
        return FindSheetField(sheetKind, QLatin1String(name), false);
    };
    const auto column = [kl](const char *name) { return kl->FindField(QLatin1String(name)); };
    // A null CODE leaves the sheet's kind as it is, and a null G3010 below does the same for the
    // type. The other columns are copied even when empty and then clear the sheet's value.
    if (const TField *code = column("CODE"); code && !code->IsNull())
        G30CopyValue(code, sheet("G300"));
    G30CopyValue(column("NAME"), sheet("G30DOCNAME"));
    G30CopyValue(column("G301"), sheet("G301"));
    G30CopyValue(column("G301D"), sheet("G301D"));
    if (const TField *type = column("G3010"); type && !type->IsNull())
        G30CopyValue(type, sheet("G3010"));
    // A name missing on either side gives a null pointer, which G30CopyValue skips, so one list
    // serves sheets with different columns.
    for (const char *name : G30SameFields)
        G30CopyValue(column(name), sheet(name));
    // The country's name is not among the copied columns, so it is derived from the country code
    // of the directory row.
    if (TField *countryName = sheet("G30CNTRYN"))
        SetFieldValueIfChanged(countryName,
                               GetCountryField(kl->FieldByName(QStringLiteral("G30CNTRY"))->AsString(),
                                               QStringLiteral("KRNAIM"), QString()));
    // The copies above leave the changed tables in edit state; this saves them together once all
    // values are in.
    G30PostSheet();
    return true;
}

// Adds the sheet's place to the directory unless a row with the same key is there. All nine key
// fields must match for a row to count as a duplicate.
void AddG30ToKL30(int sheetKind)
{
    if (!dm)
        return;
    TcdsTable *kl = G30OpenDirectory();
    if (!kl)
        return;
    kl->SetTableIndexFields(
        QStringLiteral("G301;G301D;G3010;NAME;G30CNTRY;G30POST;G30SUBD;G30CITY;G30STREET"));
    // the same key is the same place; an empty value matches an empty field
    QStringList key;
    // The sheet's side of the key is read once, before the walk, in the order of G30KeyFields.
    for (const auto &[sheetField, klField] : G30KeyFields)
        key << G30SheetText(sheetKind, sheetField);
    for (kl->First(); !kl->Eof(); kl->Next()) {
        bool same = true;
        int i = 0;
        // The index runs along with the pairs: key 0 is compared with G301, key 3, the sheet's
        // G30DOCNAME, with the directory's NAME. A column missing in the directory counts as
        // empty.
        for (const auto &[sheetField, klField] : G30KeyFields) {
            const TField *field = kl->FindField(QLatin1String(klField));
            if ((field ? field->AsString() : QString()) != key.at(i++)) {
                same = false;
                break;
            }
        }
        if (same) {
            ShowInfoMsg(QStringLiteral("Уже в списке"));
            return;
        }
    }
    // Reached when the place is new; a duplicate leaves the sheet's open edits as they were.
    G30PostSheet();
    const auto sheet = [sheetKind](const char *name) {
        return FindSheetField(sheetKind, QLatin1String(name), false);
    };
    const auto column = [kl](const char *name) { return kl->FindField(QLatin1String(name)); };
    // Kept outside the try block, so Cancel below runs just for a row that was really begun.
    kl->Append();
    try {
        G30CopyValue(sheet("G300"), column("CODE"));
        G30CopyValue(sheet("G30DOCNAME"), column("NAME"));
        for (const char *name : {"G301", "G301D", "G3010"})
            G30CopyValue(sheet(name), column(name));
        for (const char *name : G30SameFields)
            G30CopyValue(sheet(name), column(name));
        kl->Post();
    } catch (...) {
        // Drops the half-filled row, so the directory is not left in insert state, and lets the
        // caller see the error.
        kl->Cancel();
        throw;
    }
}

void RegisterG30ControlNames()
{
    // Makes repeated calls harmless. It is a plain flag without a lock, so the calls belong on one
    // thread.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    TfrMDIFrame::RegisterControlNames(
        {QStringLiteral("G30"), QStringLiteral("G30SUBD"), QStringLiteral("G30CITY"),
         QStringLiteral("G30STREET"), QStringLiteral("G300"), QStringLiteral("G3012"), QStringLiteral("G301"),
         QStringLiteral("G3010"), QStringLiteral("G301D")},
        QStringLiteral("fmGtd"), QStringLiteral("G30"));
}

// ---- TfmG30Edit ----

TfmG30Edit::TfmG30Edit(QWidget *owner, TMDIChildForm *ownerWindow) : TfmGEdit(owner, ownerWindow)
{
    setObjectName(QStringLiteral("fmG30Edit"));
    setWindowTitle(QStringLiteral("30. Местонахождение товаров"));
    dsDecl = new TDataSource(this);
    dsDecl->setObjectName(QStringLiteral("dsDecl"));
    dsDecl_reg = new TDataSource(this);
    dsDecl_reg->setObjectName(QStringLiteral("dsDecl_reg"));
    // Without dm the sources stay without a data set, and the form is still built.
    if (dm) {
        dsDecl->SetDataSet(dm->Decl);
        dsDecl_reg->SetDataSet(dm->decl_reg);
    }
    // The sources must have their data sets by now, because bindControl looks in them to decide
    // where a field lives.
    buildForm();
    AfterConstruction();
    // Shows the name of the stored kind without touching any field.
    cbTypeChange(false);
    // Attached last, so that binding the controls does not run dataChanged on a half-built form.
    dsDecl->OnDataChange = [this](TDataSource *, TField *) { dataChanged(); };
    dsDecl_reg->OnDataChange = [this](TDataSource *, TField *) { dataChanged(); };
}

TfmG30Edit::~TfmG30Edit()
{
    // The sources are children of the form and are deleted after this class's part is gone.
    // Clearing the handlers keeps a late data change from calling into it.
    dsDecl->OnDataChange = nullptr;
    dsDecl_reg->OnDataChange = nullptr;
}

// Finds a control by object name, which here is mostly "ct" and the field name, as in ctG301. Null
// when there is none.
QWidget *TfmG30Edit::Control(const QString &name) const
{
    return findChild<QWidget *>(name);
}

void TfmG30Edit::bindControl(QWidget *control, const QString &field)
{
    // A widget that is not data-aware is left unbound.
    auto *bound = dynamic_cast<TDBControl *>(control);
    if (!bound)
        return;
    // the name of the place lives in Decl, the rest of the box in decl_reg
    TDataSource *source = dsDecl_reg;
    // Decl is taken just when decl_reg is there without the field and Decl has it. A field found
    // in both tables, or in neither, stays with decl_reg.
    if (dsDecl_reg->DataSet() && !dsDecl_reg->DataSet()->FindField(field) && dsDecl->DataSet() &&
        dsDecl->DataSet()->FindField(field))
        source = dsDecl;
    bound->SetDataSource(source);
    bound->SetDataField(field);
}

void TfmG30Edit::buildForm()
{
    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    layout->addLayout(grid);
    int row = 0;
    // Makes a bound edit whose double click opens the picker. The object name matters:
    // SelectDictValue and PrepareEdit recognise controls by it.
    const auto edit = [this](const char *name, const char *field) {
        auto *e = new TDBEdit(this);
        e->setObjectName(QLatin1String(name));
        bindControl(e, QLatin1String(field));
        BindPickOnDoubleClick(e);
        return e;
    };
    // Puts a caption and its control side by side. Captions stand in columns 0, 2 and 4, so a span
    // of 5 stretches a control over columns 1 to 5. The row is read by reference and has to be
    // advanced by the caller.
    const auto line = [&](const QString &caption, QWidget *control, int column = 0, int span = 1) {
        grid->addWidget(new QLabel(caption, this), row, column);
        grid->addWidget(control, row, column + 1, 1, span);
    };
    auto *kind = edit("ctG300", "G300");
    kind->setMaximumWidth(60);
    lbKindName = new QLabel(this);
    lbKindName->setObjectName(QStringLiteral("lbKindName"));
    line(QStringLiteral("Вид документа"), kind);
    grid->addWidget(lbKindName, row++, 2, 1, 4);
    // Qt emits textEdited for typing but not for setText, so showing another record does not
    // overwrite the fields that depend on the kind.
    connect(kind, &QLineEdit::textEdited, this, [this] { cbTypeChange(true); });

    // The first list is what the user sees, the second what is stored, matched by position:
    // "2-Свидетельство" writes "2". The empty first entry clears the field.
    auto *type =
        new TDBKeyComboBox(this, {QString(), QStringLiteral("1-Лицензия"), QStringLiteral("2-Свидетельство")},
                           {QString(), QStringLiteral("1"), QStringLiteral("2")});
    type->setObjectName(QStringLiteral("ctG3010"));
    bindControl(type, QStringLiteral("G3010"));
    line(QStringLiteral("Тип документа"), type);
    line(QStringLiteral("Код вида документа"), edit("ctG30DOCMODECODE", "G30DOCMODECODE"), 2);
    ++row;
    line(QStringLiteral("Наим. документа"), edit("ctG30DOCNAME", "G30DOCNAME"), 0, 5);
    ++row;
    line(QStringLiteral("Номер"), edit("ctG301", "G301"));
    line(QStringLiteral("Номер св-ва СВХ, ТС"), edit("ctG30AEODOCID", "G30AEODOCID"), 2);
    line(QStringLiteral("Дата выдачи"), edit("ctG301D", "G301D"), 4);
    ++row;
    line(QStringLiteral("Дата начала срока"), edit("ctG30STARTDATE", "G30STARTDATE"));
    line(QStringLiteral("Дата окончания срока"), edit("ctG30VALIDITYDATE", "G30VALIDITYDATE"), 2);
    ++row;
    line(QStringLiteral("Наименование"), edit("ctG30", "G30"), 0, 5);
    ++row;
    auto *url = CreateEditorLink(this, "URLAddress", QStringLiteral("Адрес"));
    auto *address = edit("ctG30Addr", "G30Addr");
    address->setReadOnly(true); // composed by the address dialog
    grid->addWidget(url, row, 0);
    grid->addWidget(address, row++, 1, 1, 5);
    connect(url, &QLabel::linkActivated, this, [this] { EditAddress(); });
    line(QStringLiteral("Код таможенного органа"), edit("ctG3012", "G3012"));
    line(QStringLiteral("Код страны таможенного органа"), edit("ctG30121", "G30121"), 2);
    ++row;
    line(QStringLiteral("Ж/д станция, порт"), edit("ctG30RWNAME", "G30RWNAME"), 0, 3);
    line(QStringLiteral("№ зоны там. контроля"), edit("ctG30ZONE", "G30ZONE"), 4);
    ++row;
    auto *aeo = new QGroupBox(QStringLiteral(" Уполномоченный экономический оператор "), this);
    aeo->setObjectName(QStringLiteral("gbAEO"));
    auto *aeoGrid = new QGridLayout(aeo);
    const auto aeoLine = [&](int r, int c, const QString &caption, QWidget *control) {
        // edit() gives the control the form as its parent; it moves into the box so that it is
        // shown and laid out with it.
        control->setParent(aeo);
        aeoGrid->addWidget(new QLabel(caption, aeo), r, c);
        aeoGrid->addWidget(control, r, c + 1);
    };
    aeoLine(0, 0, QStringLiteral("Код типа реестра УЭО"), edit("ctG30AEOOWNERCODE", "G30AEOOWNERCODE"));
    aeoLine(0, 2, QStringLiteral("Код страны УЭО"), edit("ctG30AEOCOUNTRYCODE", "G30AEOCOUNTRYCODE"));
    aeoLine(1, 0, QStringLiteral("Код типа св-ва УЭО"), edit("ctG30AEOKINDCODE", "G30AEOKINDCODE"));
    aeoLine(1, 2, QStringLiteral("Признак перерегистрации УЭО"),
            edit("ctG30AEOREREGCODE", "G30AEOREREGCODE"));
    aeoLine(2, 0, QStringLiteral("Код вида документа"), edit("ctG30AEODOCKINDCODE", "G30AEODOCKINDCODE"));
    layout->addWidget(aeo);
    layout->addWidget(HintLabel);
    resize(720, sizeHint().height());
}

bool TfmG30Edit::GetHelpTopic(QString &topic)
{
    topic = QStringLiteral("%1_30").arg(GetDocumentType());
    return true;
}

// Tells the text updates after a change which box they are for; the KDT mode has its own code.
int TfmG30Edit::printCode() const
{
    return GetKdtMode() ? 160 : 30;
}

// Follows a change of the kind code. The kind's name is shown in each case; the name and type of
// the document are set just after a user's change in a visible window that may be edited.
void TfmG30Edit::cbTypeChange(bool byUser)
{
    TField *kind = FindField(QStringLiteral("G300"));
    QString code = kind ? kind->AsString().trimmed() : QString();
    // While the user is typing, the new code may be in the edit and not yet in the field, so the
    // edit's text is preferred.
    if (auto *edit = qobject_cast<QLineEdit *>(Control(QStringLiteral("ctG300"))); byUser && edit)
        code = edit->text().trimmed();
    lbKindName->setText(code.isEmpty() ? QString() : G30KindField(code, QStringLiteral("NAME")));
    if (!byUser || !isVisible() || IsReadOnly())
        return;
    const int sign = GetG30LocationSign(code);
    // The document name follows the kind even when one was entered before: it becomes the kind's
    // KRNAME, or empty when the sign asks for that or there is no code.
    if (TField *name = FindField(QStringLiteral("G30DOCNAME")))
        SetFieldValueIfChanged(name, (sign & g30ClearName) || code.isEmpty()
                                         ? QString()
                                         : G30KindField(code, QStringLiteral("KRNAME")));
    if (TField *type = FindField(QStringLiteral("G3010"))) {
        if ((sign & g30ClearType) || code.isEmpty())
            SetFieldValueIfChanged(type, QString());
        else if (type->AsString().isEmpty()) {
            // a licence kind is tested first
            if ((sign & g30Licence) == g30Licence)
                SetFieldValueIfChanged(type, QStringLiteral("1"));
            else if ((sign & g30Certificate) == g30Certificate)
                SetFieldValueIfChanged(type, QStringLiteral("2"));
        }
    }
}

// Lets the base set up the controls, then narrows them by the kind code. The narrowing applies to
// the declaration itself and not in the all-fields mode.
bool TfmG30Edit::PrepareEdit(bool allFields)
{
    // Setting up the controls can change data and so call dataChanged, which would start this
    // method again; the flag breaks that circle.
    m_preparing = true;
    const bool result = TfmGEdit::PrepareEdit(allFields);
    if (!allFields && OwnerWindow() && !GetKdtMode() && dm && dm->decl_reg && dm->decl_reg->Active()) {
        const bool readOnly = OwnerWindow()->IsDeclBlocked();
        const TField *kind = dm->decl_reg->FindField(QStringLiteral("G300"));
        const int sign = GetG30LocationSign(kind ? kind->AsString() : QString());
        // Sign 0 opens every control of the table. Otherwise one common bit is enough: a sign of
        // just g30Zone opens ctG30ZONE and closes the controls whose flags share no bit with it.
        for (const auto &[name, flag] : G30ControlFlags)
            ApplyControlState(Control(QLatin1String(name)), readOnly, sign == 0 || (sign & flag));
    }
    m_preparing = false;
    return result;
}

// Brings the controls in line when the record or its kind changes. Calls made from within
// PrepareEdit are ignored.
void TfmG30Edit::dataChanged()
{
    if (m_preparing || !OwnerWindow() || GetKdtMode())
        return;
    PrepareEdit(OwnerWindow()->IsAllFieldsMode());
}

// Chooses the dictionary by going from the narrow cases to the broad ones, so the order of the
// tests matters. Control names come first, then the warehouse number, then the KL30 fields, and
// what remains goes to the base.
void TfmG30Edit::SelectDictValue(QWidget *control, TField *field)
{
    const QString name = control ? control->objectName() : QString();
    // Tested before the read-only case, so the address dialog is reached from a read-only window
    // too.
    if (name == u"ctG30Addr") {
        EditAddress();
        return;
    }
    if (IsReadOnly()) {
        TfmGEdit::SelectDictValue(control, field);
        return;
    }
    QString code, chosen;
    if (name == u"ctG3012" && field) {
        // The offices are offered as of the date in G542; with Decl closed an empty date is
        // passed.
        const QDate date = dm && dm->Decl && dm->Decl->Active()
                               ? DateTimeToQDate(dm->Decl->FieldByName(QStringLiteral("G542"))->AsDateTime())
                               : QDate();
        if (DeclWindowServices().PickValue({TDeclWindowServices::pkOffice, QString(),
                                            QStringLiteral("Выбор таможни"), field->AsString(), date},
                                           code, chosen))
            UpdateFieldString(field, code);
        return;
    }
    if (name == u"ctG30RWNAME") {
        // The control shows the station's name, but the choice starts from its code. Both fields
        // are written together so that code and name keep describing the same station.
        TField *rwCode = FindField(QStringLiteral("G30RWCODE"));
        TField *rwName = FindField(QStringLiteral("G30RWNAME"));
        if (BoxEditorServices().SelectCode(5017, rwCode ? rwCode->AsString() : QString(), code, chosen)) {
            UpdateFieldString(rwCode, code);
            UpdateFieldString(rwName, chosen);
        }
        return;
    }
    if (name == u"ctG300" && field) {
        if (BoxEditorServices().SelectCode(5053, field->AsString(), code, chosen)) {
            UpdateFieldString(field, code);
            // A value set by the program does not emit textEdited, so the fields that depend on
            // the kind have to be updated from here.
            cbTypeChange(true);
        }
        return;
    }
    // Two fields share this dictionary: one is recognised by its control, the other by its field
    // name.
    if (field && (name == u"ctG30AEODOCKINDCODE" ||
                  field->FieldName().compare(u"G30DOCMODECODE", Qt::CaseInsensitive) == 0)) {
        if (BoxEditorServices().SelectG44DocCode(QStringLiteral("Вид документа гр. 44"), field->AsString(),
                                                 code))
            UpdateFieldString(field, code);
        return;
    }
    // Has to stand before the IsG30Field test: G301 passes both, and would otherwise be looked up
    // in KL30 instead of the warehouse register.
    if (IsG30WarehouseNumberField(field)) {
        if (!DeclWindowServices().PickValue({TDeclWindowServices::pkWarehouse, QString(),
                                             QStringLiteral("Справочник складов (мест доставки)"),
                                             field->AsString(), GetDeclCalcDate()},
                                            code, chosen))
            return;
        UpdateFieldString(field, code);
        const int sign = GetG30LocationSign(
            FindField(QStringLiteral("G300")) ? FindField(QStringLiteral("G300"))->AsString() : QString());
        // The picker's second value goes into the date field. It is written when the sign is 0 or
        // allows a document number; for other kinds the date is cleared, so none is left over from
        // an earlier number.
        if (TField *date = FindField(QStringLiteral("G301D")))
            UpdateFieldString(date, sign == 0 || (sign & g30DocumentNumber) ? chosen : QString());
        return;
    }
    if (IsG30Field(field)) {
        // The field's own table decides which sheet is filled. The composed address texts are
        // renewed just when a row was really taken over.
        if (FillG30FromKL30(GetTableDocKind(field)))
            BoxEditorServices().UpdateAddressTexts(printCode());
        return;
    }
    TfmGEdit::SelectDictValue(control, field);
}

// The warehouse test is not made here, so a G301 that is picked from the register is still added
// to KL30.
void TfmG30Edit::AppendToDict(QWidget *control, TField *field)
{
    if (IsG30Field(field)) {
        AddG30ToKL30(GetTableDocKind(field));
        return;
    }
    TfmGEdit::AppendToDict(control, field);
}

void TfmG30Edit::EditAddress()
{
    if (!dm)
        return;
    // The dialog works on the data sources, so what has been entered in this window must be in
    // them before it opens.
    PostChanges();
    QStringList fields;
    for (const char *name : G30AddressFields)
        fields << QLatin1String(name);
    // The KDT mode edits the dm sources of its own pair of tables, the declaration the two sources
    // of this form.
    const QList<TDataSource *> sources = GetKdtMode() ? QList<TDataSource *>{dm->dsKdt, dm->dsKdt_reg}
                                                      : QList<TDataSource *>{dsDecl_reg, dsDecl};
    if (EditAddressFields(this, QStringLiteral("G30_ADDR"), UseFieldSettings(), fields, sources))
        BoxEditorServices().UpdateAddressTexts(printCode());
}

void TfmG30Edit::FormCloseQuery()
{
    // Edits are posted first, so that the print texts are composed from the final values. A
    // read-only window leaves those texts alone.
    PostEdits();
    if (!IsReadOnly())
        BoxEditorServices().UpdatePartyPrintTexts(printCode(), false);
}

void TfmG30Edit::done(int result)
{
    // The closing work runs once, even if done is called again while FormCloseQuery is still busy.
    // The flag is set before that call for this reason.
    if (!m_closing) {
        m_closing = true;
        FormCloseQuery();
    }
    TfmGEdit::done(result);
}
