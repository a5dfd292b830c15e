// SPDX-License-Identifier: GPL-3.0-or-later
// The rules of the transport rows, the documents of boxes 40 and 44, the
// inventories of documents, box A and the representative's document of box 54.
#include "declaration/model/transportrules.h"

#include "data/client/cdstable.h"
#include "data/intf/dbtools.h"
#include "declaration/model/currentrow_p.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm.h"
#include "declaration/model/dm_p.h"
#include "declaration/model/dmhelpers.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/mainsheetrules.h"
#include "declaration/model/ruleguards_p.h"
#include "declaration/model/settingstypes.h"
#include "declaration/model/typeconditions.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/util/docnumber.h"
#include "platform/db/field.h"

#include <QtCore/QScopeGuard>
#include <QtCore/QUuid>
#include <QtWidgets/QApplication>

// Checks and completes rows as the user edits them, through change rules on fields and event
// handlers on tables, which BindTransportRules attaches to the tables of Tdm. The handlers first
// ask shared guards, so that loading, copying or their own writes do not set them off. Lookups and
// larger steps go through replaceable functions in DeclRefData and TransportRuleServices, and one
// that is not set is logged. Inserting an inventory line takes two events: OpisBeforeInsert notes
// the section and last number, and OpisNewRecord builds the new line from them.
const char *const DuplicateVehicleWarningKey = "{09B50459-5AC0-4ED1-95C0-DD17A78EFBEC}";

namespace {

// Each flag is up while its handler runs, so that a change made inside does not start the handler
// again. The flags are shared by the tables bound to one handler, such as Decl_dkd and kdt_dkd for
// G29.
bool s_transportG29 = false;
bool s_transportG212 = false;
bool s_transportG44Post = false;
bool s_transportOpisG40 = false;
int s_transportOpisSection = 1; // the section and last line number taken before an insert
QString s_transportOpisLast;

void transportError(const QString &text)
{
    QApplication::beep();
    ShowErrorMsg(text);
}

// Calls a service if one is set; otherwise logs its name and lets the caller go on, so a missing
// service does not stop the edit or the post.
template <typename Handler, typename... Args>
void transportService(const Handler &handler, const char *name, Args &&...args)
{
    if (handler) {
        handler(std::forward<Args>(args)...);
        return;
    }
    LogMissingReference(QStringLiteral("%1 (пока не входит в программу)").arg(QLatin1String(name)));
}

QDate transportDeclDate()
{
    TField *g542 = CurrentField(dm->Decl, "G542");
    return g542 && !g542->IsNull() ? DateTimeToQDate(g542->AsDateTime()) : QDate();
}

// The customs office's name valid on the declaration's date; empty when there is none.
QString transportOfficeName(const QString &code)
{
    if (!DeclRefData().CustomsOfficeName) {
        LogMissingReference(QStringLiteral("CustomsOfficeName"));
        return QString();
    }
    return DeclRefData().CustomsOfficeName(code, transportDeclDate());
}

} // namespace

// The one set of services, created at the first call. It is returned writable, so that the
// functions can be put in from outside.
TTransportRuleServices &TransportRuleServices()
{
    static TTransportRuleServices s_services;
    return s_services;
}

// --- T1: transport rows ----------------------------------------------------------------------

void Tdm::Decl_dkdNewRecord(TDataSet *dataSet)
{
    if (!RuleFlagsClear())
        return;
    // A new row starts with a definite false instead of null.
    if (TField *vtt = dataSet->FindField(QStringLiteral("VTT")))
        vtt->SetAsBoolean(false);
}

void Tdm::Decl_dkdBeforePost(TDataSet *dataSet)
{
    if (!RuleFlagsClear())
        return;
    transportService(TransportRuleServices().CheckDuplicateTransportNumbers,
                     "CheckDuplicateTransportNumbers");
    transportService(TransportRuleServices().UpdateTransportKindCode, "UpdateTransportKindCode", dataSet);
}

void Tdm::Decl_dkdNTRANSChange(TField *sender)
{
    if (!RuleGuard(sender) || sender->AsString().isEmpty())
        return;
    TRuleTag tag(sender);
    auto *table = qobject_cast<TcdsTable *>(sender->DataSet());
    // The check needs SQL, so a table without a database is not checked.
    if (!table || !dmsql::HasDatabase(table))
        return;
    // the stored rows of the same declaration and box with that number
    const int others =
        dmsql::Scalar(
            table,
            dmsql::Text(
                table,
                QStringLiteral("SELECT COUNT(*) FROM %0 WHERE %1 = :ND AND %2 = :NGR AND %3 = :NTRANS"),
                {"ND", "NGR", "NTRANS"}),
            {{QStringLiteral("ND"), CurrentText(table->FindField(QStringLiteral("ND")))},
             {QStringLiteral("NGR"), CurrentText(table->FindField(QStringLiteral("NGR")))},
             {QStringLiteral("NTRANS"), sender->AsString()}})
            .toInt();
    // The number stays in the field; the user is just warned.
    if (others > 0)
        ShowWarningOnce(QStringLiteral("Запись с таким номером транспортного средства уже существует!"),
                        QLatin1String(DuplicateVehicleWarningKey));
}

void Tdm::Decl_dkdG29Change(TField *sender)
{
    if (s_transportG29 || !RuleFlagsClear() || sender->AsString().isEmpty())
        return;
    TRuleFlag flag(s_transportG29);
    // An unknown code is reported but not removed, and the country is then left as it was.
    if (transportOfficeName(sender->AsString()).isEmpty()) {
        transportError(QStringLiteral("Код таможни не найден в справочнике!"));
        return;
    }
    // 33 is the out type of transport graph 29, as in GetDkdGraphCode. Unless 33 is remapped,
    // declaration type 40 asks the settings type 100000 + 33 × 1000 + 40 = 133040.
    if (!IsFieldAutoFill(GetDeclFormSettingsType(33),
                         MakeDkdFieldKey(QStringLiteral("29"), QStringLiteral("G291"))))
        return;
    TField *g291 = sender->DataSet()->FindField(QStringLiteral("G291"));
    if (!g291)
        return;
    if (!DeclRefData().CustomsOfficeCountry) {
        LogMissingReference(QStringLiteral("CustomsOfficeCountry"));
        return;
    }
    // An office without a known country leaves G291 unchanged.
    if (const std::optional<QString> country = DeclRefData().CustomsOfficeCountry(sender->AsString()))
        UpdateFieldStringEdit(g291, *country);
}

void Tdm::Decl_dkdG212Change(TField *sender)
{
    if (s_transportG212 || !RuleFlagsClear())
        return;
    TRuleFlag flag(s_transportG212);
    // An empty value is passed on as well, unlike in the rules of NTRANS and G29, so the service
    // has to cope with it.
    transportService(TransportRuleServices().CountryFieldToAbc2, "CountryFieldToAbc2", sender);
}

void Tdm::Decl_dkdG212_1Change(TField *sender)
{
    if (!RuleGuard(sender))
        return;
    TRuleTag tag(sender);
    QString name;
    // The call is made for its check of the code; the name it returns is not used here.
    CheckCountryCode(sender, name);
}

// --- T2: documents of boxes 44 and 40 -----------------------------------------------------

void Tdm::Decl_G44BeforePost(TDataSet *dataSet)
{
    if (s_transportG44Post || !RuleFlagsClear())
        return;
    // The calls below may change the row that is being posted; the flag keeps a post they might
    // cause from running these steps again.
    TRuleFlag flag(s_transportG44Post);
    CheckGoodsNumber(dataSet);
    SetG44DocGroup(dataSet);
}

void Tdm::Decl_G44G441Change(TField *sender)
{
    // The rule is bound to fields of several tables, among them G40_DOCTYP and DINF01, so the
    // service has to work from the field it is given and not from a fixed table.
    if (RuleFlagsClear())
        transportService(TransportRuleServices().FillG44DocName, "FillG44DocName", sender);
}

// --- T3: inventories of documents -------------------------------------------------------------

bool Tdm::OpisOpensWithHeader() const
{
    // opis_hAfterOpen and OpenCompanions both ask this test, so what is announced as a companion
    // is what the header really opens.
    return !Copying() && opis_h->OpenLinkedOnOpen && !Opis->Active() && dmsql::HasDatabase(Opis);
}

void Tdm::opis_hAfterOpen(TDataSet *)
{
    if (OpisOpensWithHeader())
        Opis->Open();
}

void Tdm::opis_hBeforeClose(TDataSet *)
{
    // The lines are closed before their header, so they do not stay open without the row they
    // belong to.
    if (!Copying() && Opis->Active())
        Opis->Close();
}

void Tdm::opis_hBeforeDelete(TDataSet *dataSet)
{
    if (Copying())
        return;
    // The key is read while the header row still exists, since the deletion of its lines depends
    // on it.
    const QString nd = CurrentText(dataSet->FindField(QStringLiteral("ND")));
    const QString list = CurrentText(dataSet->FindField(QStringLiteral("TLIST")));
    if (!dmsql::HasDatabase(Opis)) {
        Opis->DeleteAll(true);
        return;
    }
    RunDeletion([&](TDeletion &d) {
        // The lines are deleted in the database by the header's key, so they go whether or not
        // they are loaded in Opis at the moment.
        d.Exec(Opis,
               dmsql::Text(Opis, QStringLiteral("DELETE FROM %0 WHERE %1 = :ND AND %2 = :TLIST"),
                           {"ND", "TLIST"}),
               {{QStringLiteral("ND"), nd}, {QStringLiteral("TLIST"), list}});
    });
}

void Tdm::opis_hL51Change(TField *sender)
{
    FillDocKindName(sender, sender->DataSet()->FindField(QStringLiteral("L51A")));
}

void Tdm::OpisBeforeInsert(TDataSet *dataSet)
{
    if (!RuleFlagsClear())
        return;
    // This has to happen before the insert, while the current line can still be read: the new line
    // joins that line's section. With no line, or a section of 0 or below, section 1 is used.
    const int section = CurrentInt(CurrentField(dataSet, "typ"), 0);
    s_transportOpisSection = section > 0 ? section : 1;
    s_transportOpisLast.clear();
    const QString nd = CurrentText(CurrentField(opis_h, "ND"));
    const QString list = CurrentText(CurrentField(opis_h, "TLIST"));
    if (dmsql::HasDatabase(Opis)) {
        const QVariant last = dmsql::Scalar(
            Opis,
            dmsql::Text(Opis,
                        QStringLiteral("SELECT MAX(%4) FROM %0 WHERE %1 = :ND AND %2 = :TLIST AND %3 = :TYP"),
                        {"ND", "TLIST", "typ", "Npp"}),
            {{QStringLiteral("ND"), nd},
             {QStringLiteral("TLIST"), list},
             {QStringLiteral("TYP"), s_transportOpisSection}});
        // MAX gives null for a section without lines; the text then stays empty and the new line
        // gets number 1. Stored numbers 1, 2 and 5 give "5", so the new line becomes 6 and gaps
        // are not filled.
        if (!last.isNull())
            s_transportOpisLast = last.toString();
        return;
    }
    // a table without a database: its own rows
    int last = 0;
    // The walk moves the cursor, so the place is kept in a bookmark and the controls are disabled
    // meanwhile; the insert then starts from the row where the user was.
    const TBookmark mark = dataSet->GetBookmark();
    dataSet->DisableControls();
    for (dataSet->First(); !dataSet->Eof(); dataSet->Next())
        if (CurrentInt(dataSet->FindField(QStringLiteral("typ")), 0) == s_transportOpisSection)
            last = std::max(last, CurrentInt(dataSet->FindField(QStringLiteral("Npp")), 0));
    if (dataSet->BookmarkValid(mark))
        dataSet->GotoBookmark(mark);
    dataSet->EnableControls();
    if (last > 0)
        s_transportOpisLast = QString::number(last);
}

void Tdm::OpisNewRecord(TDataSet *dataSet)
{
    if (!RuleFlagsClear())
        return;
    // The lock keeps the assignments below from running the change rules of the fields. The scope
    // guard releases it on an exception too.
    PushChangeLock(true);
    const auto unlock = qScopeGuard([this] { PopChangeLock(); });
    const auto set = [dataSet](const char *name, const QVariant &value) {
        if (TField *f = dataSet->FindField(QLatin1String(name)))
            f->SetAsVariant(value);
    };
    // A declaration number that the row already has is kept; the fields set after it are
    // overwritten without such a test.
    if (CurrentText(dataSet->FindField(QStringLiteral("ND"))).isEmpty())
        set("ND", CurrentText(CurrentField(opis_h, "ND")));
    set("TLIST", CurrentText(CurrentField(opis_h, "TLIST")));
    bool ok = false;
    // An empty text does not convert, and `ok` then selects number 1.
    const int last = s_transportOpisLast.toInt(&ok);
    set("Npp", ok ? last + 1 : 1);
    set("typ", s_transportOpisSection);
    set("InvLineId", QUuid::createUuid().toString(QUuid::WithoutBraces));
    set("STATUS", OpisNewLineStatus);
}

void Tdm::OpisBeforeEdit(TDataSet *dataSet)
{
    if (!RuleFlagsClear())
        return;
    // The number and section are noted before the edit starts, while the fields still hold their
    // old values.
    OpisEditedNpp = CurrentInt(dataSet->FindField(QStringLiteral("Npp")), 0);
    OpisEditedSection = CurrentInt(dataSet->FindField(QStringLiteral("typ")), 0);
}

void Tdm::OpisG40Change(TField *sender)
{
    if (s_transportOpisG40 || !RuleFlagsClear())
        return;
    TRuleFlag flag(s_transportOpisG40);
    const QString number = sender->AsString().trimmed();
    // Just a number with a slash, a customs code and a tail is taken as a customs document number.
    // Anything else passes without a message, since it is not meant to have that form.
    if (!number.contains(u'/') || DocNumberCustomsCode(number).isEmpty() ||
        DocNumberTail(number, false).isEmpty())
        return;
    if (DocNumberDate(number).isNull())
        ShowWarningMsg(QStringLiteral("Внимание! Номер \"%1\" (опись документов) не может быть правильно "
                                      "преобразован для выгрузки данных")
                           .arg(number));
}

void Tdm::OpisLSTATDOCChange(TField *sender)
{
    if (!RuleGuard(sender))
        return;
    TRuleTag tag(sender);
    // The result goes back into the field whose change is being handled; the tag set above marks
    // the field so that RuleGuard can stop a second round.
    UpdateFieldString(sender, NormalizeSignLetter(sender->AsString()));
}

// --- T4: box A ----------------------------------------------------------------------------

void Tdm::DeclGA1Change(TField *sender)
{
    if (!IsDeclTypeCond7() || !RuleGuard(sender) || sender->AsString().isEmpty())
        return;
    TRuleTag tag(sender);
    const QString code = sender->AsString();
    const QString name = transportOfficeName(code);
    const int type = GetDeclType();
    if (!name.isEmpty()) {
        // Name and address have separate settings, so either can be filled without the other. Both
        // are written in upper case.
        if (IsFieldAutoFill(type, QStringLiteral("ctGA2")))
            UpdateFieldStringEdit(CurrentField(Decl, "GA2"), name.toUpper());
        if (IsFieldAutoFill(type, QStringLiteral("ctGA2A"))) {
            const TRefValue office =
                RefLookup(QStringLiteral("Ktam"),
                          code.size() == 8 ? QStringLiteral("CODE") : QStringLiteral("KODT"), code);
            // If the office has a name but no row in Ktam, the address is cleared, so that the
            // address of an earlier office does not stay.
            const QString address =
                office.found() ? office.text(IsDeclTypeCond2() ? "ADRTAM" : "ADR_DOST") : QString();
            UpdateFieldStringEdit(CurrentField(Decl, "GA2A"), address.toUpper());
        }
        return;
    }
    // a railway station is a valid box A too: nothing to fill
    if (RefLookup(QStringLiteral("RWStat"), QStringLiteral("CODE"), code).found())
        return;
    transportError(QStringLiteral("Код таможни не найден в справочнике!"));
}

// --- T5: the representative's document ---------------------------------------------------------

void Tdm::G54POnChange(TField *sender)
{
    // The field may belong to Decl or decl_reg, as the bindings show, while the link to the
    // archive is kept in decl_reg in both cases.
    if (!RuleFlagsClear() || !RuleStateOk(sender))
        return;
    const QVariant old = sender->OldValue();
    const QVariant now = sender->IsNull() ? QVariant() : sender->AsVariant();
    // Two nulls count as equal, and so do two values with the same text. A step between null and a
    // value is a change and drops the link.
    if (old.isNull() == now.isNull() && (old.isNull() || old.toString() == now.toString()))
        return; // the same document typed again
    // the document's link to the electronic archive no longer holds
    for (const char *name : {"G54DOCID_P", "G54DOCIDTYPE_P"})
        if (TField *f = CurrentField(decl_reg, name); f && !f->IsNull())
            UpdateFieldStringEdit(f, QString());
}

// --- binding -------------------------------------------------------------------------------

void Tdm::BindTransportRules()
{
    BindFieldRule(this, Decl_dkd, "NTRANS", &Tdm::Decl_dkdNTRANSChange);
    // The adjustment table kdt_dkd shares the customs office rule with Decl_dkd; the other
    // transport rules are bound for the declaration's table alone.
    for (TcdsTable *t : {Decl_dkd, kdt_dkd})
        BindFieldRule(this, t, "G29", &Tdm::Decl_dkdG29Change);
    BindFieldRule(this, Decl_dkd, "G212", &Tdm::Decl_dkdG212Change);
    for (const char *name : {"G212_1", "G212_2"})
        BindFieldRule(this, Decl_dkd, name, &Tdm::Decl_dkdG212_1Change);
    for (TcdsTable *t : {Decl_G44, kdt_g44})
        BindFieldRule(this, t, "G441", &Tdm::Decl_G44G441Change);
    BindFieldRule(this, Decl_g40, "G40_DOCTYP", &Tdm::Decl_G44G441Change);
    BindFieldRule(this, DtsDInfo, "DINF01", &Tdm::Decl_G44G441Change);
    BindFieldRule(this, opis_h, "L51", &Tdm::opis_hL51Change);
    BindFieldRule(this, Opis, "G40", &Tdm::OpisG40Change);
    BindFieldRule(this, Opis, "LSTATDOC", &Tdm::OpisLSTATDOCChange);
    BindFieldRule(this, Decl, "GA1", &Tdm::DeclGA1Change);
    for (const char *name : {"G5452", "G5453"})
        BindFieldRule(this, Decl, name, &Tdm::G54POnChange);
    BindFieldRule(this, decl_reg, "G54521", &Tdm::G54POnChange);

    // Turns a member function into the callback form of the tables. The callback holds a plain
    // `this`, so the tables must not raise these events after the Tdm is gone.
    const auto bind = [this](void (Tdm::*handler)(TDataSet *)) {
        return [this, handler](TDataSet *ds) { (this->*handler)(ds); };
    };
    Decl_dkd->OnNewRecord = bind(&Tdm::Decl_dkdNewRecord);
    Decl_dkd->BeforePost = bind(&Tdm::Decl_dkdBeforePost);
    for (TcdsTable *t : {Decl_G44, kdt_g44})
        t->BeforePost = bind(&Tdm::Decl_G44BeforePost);
    opis_h->AfterOpen = bind(&Tdm::opis_hAfterOpen);
    opis_h->BeforeClose = bind(&Tdm::opis_hBeforeClose);
    // what opis_hAfterOpen opens, so that the start's open can wait for the first use
    opis_h->OpenCompanions = [this] {
        return OpisOpensWithHeader() ? QList<TDataSet *>{Opis} : QList<TDataSet *>();
    };
    opis_h->BeforeDelete = bind(&Tdm::opis_hBeforeDelete);
    // These two work as a pair: the first leaves the section and last number that the second
    // reads, so neither should be bound without the other.
    Opis->BeforeInsert = bind(&Tdm::OpisBeforeInsert);
    Opis->OnNewRecord = bind(&Tdm::OpisNewRecord);
    Opis->BeforeEdit = bind(&Tdm::OpisBeforeEdit);
}
