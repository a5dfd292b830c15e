// SPDX-License-Identifier: GPL-3.0-or-later
#include "printing/supplements/allprinttext.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/intf/dbtools.h"
#include "data/schema/schemasqlnames.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm.h"
#include "declaration/model/typeconditions.h"
#include "platform/db/field.h"
#include "printing/supplements/supplementsdb_p.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"
#include "services/config/settingsaccessors.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QHash>

namespace {

// Builds the supplement, one long text made of separate box print texts, and stores it in the
// OUTSIDE field of a declaration or a correction. A registry maps class names to factories; the
// document constructors draw their members from it, so a factory has to be installed before the
// document is constructed. The rebuild functions construct a whole document, read its text and
// store it with a digest of that text. The check function later recomputes the digest, so a stored
// text that was edited by hand can be told from a generated one.
const QString s_allTextGap = QStringLiteral("\r\n\r\n");

// The table lives inside the function so that it exists on the first call, even one made by
// another library during its start-up. Access is not locked.
QHash<QString, TSupplementPrintTextFactory> &AllTextFactories()
{
    static QHash<QString, TSupplementPrintTextFactory> s_factories;
    return s_factories;
}

// The gap goes between two non-empty parts and nowhere else: "A", "" and "B" give A, one empty
// line, B, with no gap at either end.
void AllTextAppend(QString &text, const QString &part)
{
    if (part.isEmpty())
        return;
    if (!text.isEmpty())
        text += s_allTextGap;
    text += part;
}

// A missing field and a null field both read as an empty text, so callers need no check of their
// own.
QString AllTextOf(const TField *field)
{
    return field && !field->IsNull() ? field->AsString() : QString();
}

bool AllTextHasRecord(TDataSet *table)
{
    return table && table->Active() && !table->IsEmpty();
}

// The digest kept beside a generated text, to tell it from one edited later.
QString AllTextDigest(const QString &text)
{
    // Hashes the UTF-8 bytes exactly as they stand, so a change of letter case or of a line break
    // is enough to give another digest.
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Writes the text and its digest; the text's table is posted, the digest's
// too unless the caller holds it in an edit.
void AllTextStore(TDataSet *textTable, TDataSet *digestTable, const QString &text)
{
    TField *outside = textTable->FindField(QStringLiteral("OUTSIDE"));
    if (!outside)
        return;
    UpdateFieldString(outside, text);
    // With no digest record the text is still stored, but IsOutsideTextGenerated will then treat a
    // non-empty text as edited.
    if (!AllTextHasRecord(digestTable)) {
        SupplementPostTogether({textTable});
        return;
    }
    // The state has to be read before the digest is written, because that write may itself put the
    // table into an edit and hide whether the caller had one open.
    const bool wasEditing = IsEditState(digestTable->State());
    // An empty text gets an empty digest; the check answers before reading the digest in that
    // case.
    UpdateFieldString(digestTable->FindField(QStringLiteral("OUTSIDEHASH")),
                      text.isEmpty() ? QString() : AllTextDigest(text));
    // both in one transaction of their database
    if (wasEditing)
        SupplementPostTogether({textTable});
    else
        SupplementPostTogether({textTable, digestTable});
}

} // namespace

TSupplementPrintTextFactory SetSupplementPrintTextFactory(const QString &className,
                                                          TSupplementPrintTextFactory factory)
{
    // Taking removes the old entry and yields an empty factory when there was none, so an empty
    // argument needs no further work. A caller can pass the returned factory back to restore the
    // earlier state.
    TSupplementPrintTextFactory previous = AllTextFactories().take(className);
    if (factory)
        AllTextFactories().insert(className, std::move(factory));
    return previous;
}

std::unique_ptr<TSupplementPrintText> CreateSupplementPrintText(const QString &className, const QString &nd,
                                                                int npp, int flags)
{
    const auto it = AllTextFactories().constFind(className);
    if (it == AllTextFactories().cend()) {
        // The missing class is logged and null is returned, which lets the document be built from
        // its remaining members.
        LogMissingReference(
            QStringLiteral("Текст для печати %1 (пока не входит в программу)").arg(className));
        return nullptr;
    }
    return it.value()(nd, npp, flags);
}

QString SupplementTextCased(const QString &text)
{
    return ListValue(ProgramSettings(), QStringLiteral("ПечатьЗаглавнымиБуквами")) == u"Да" ? text.toUpper()
                                                                                            : text;
}

// --- TSupplementPrintDoc ---------------------------------------------------------------------

TSupplementPrintDoc::TSupplementPrintDoc(const QString &nd, int npp, int flags)
    : ND(nd), NPP(npp), Flags(flags)
{}

void TSupplementPrintDoc::Add(const QString &className)
{
    // A null member is dropped before it reaches either list, so names and members stay aligned
    // index by index.
    if (std::unique_ptr<TSupplementPrintText> member = CreateSupplementPrintText(className, ND, NPP, Flags))
        Add(className, std::move(member));
}

void TSupplementPrintDoc::Add(const QString &className, std::unique_ptr<TSupplementPrintText> member)
{
    m_members.push_back(std::move(member));
    m_names.append(className);
}

QString TSupplementPrintDoc::GetHeading(int)
{
    return QString();
}

QString TSupplementPrintDoc::GetText(int item)
{
    QString text;
    // Members come already case-adjusted. GetTextCased adjusts the joined text again, which
    // changes nothing in them but also covers the heading.
    for (const std::unique_ptr<TSupplementPrintText> &member : m_members)
        AllTextAppend(text, member->GetTextCased(item));
    const QString heading = GetHeading(item);
    // The heading is dropped when no member produced text. It is put in front without a separator,
    // so an override has to bring its own line break.
    return heading.isEmpty() || text.isEmpty() ? text : heading + text;
}

QString TSupplementPrintDoc::GetTextCased(int item)
{
    return SupplementTextCased(GetText(item));
}

// --- TG32PrintText ---------------------------------------------------------------------------

TG32PrintText::TG32PrintText(const QString &nd, int npp, int flags) : TSupplementPrintDoc(nd, npp, flags)
{
    // The order of these calls is the order in the text. The box 47 setting is read here once, so
    // changing it does not affect a document already built.
    Add(QStringLiteral("TG31PrintText"));
    Add(QStringLiteral("TG40PrintText"));
    Add(QStringLiteral("TG44PrintText"));
    if (CfgG47Supplement())
        Add(QStringLiteral("TG47PrintText"));
    Add(QStringLiteral("TIPOPrintText"));
}

int TG32PrintText::GetItemCount()
{
    TcdsTable *goods = dm ? dm->Doblist : nullptr;
    if (!goods)
        return 0;
    // A stored table is counted by a query, which leaves the current goods record where it is.
    if (SupplementTableStored(goods)) {
        const TSchemaSqlNames names(goods);
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(goods);
        q->ConvertQuotes = false;
        q->SetSQLText(
            names.Text(QStringLiteral("SELECT COUNT(*) FROM %0 WHERE %1 = :ND"), {QStringLiteral("ND")}));
        q->ParamByName(QStringLiteral("ND"))->SetValue(ND);
        q->Open();
        return q->IsEmpty() ? 0 : q->Fields(0)->AsInteger();
    }
    // a memory table of the tests: its records of the declaration
    int n = 0;
    if (AllTextHasRecord(goods)) {
        // The scan moves the cursor of the shared goods table, so the position is saved and put
        // back afterwards.
        const QVariant position = goods->BeginKeepPosition();
        for (goods->First(); !goods->Eof(); goods->Next())
            if (AllTextOf(goods->FindField(QStringLiteral("ND"))) == ND)
                ++n;
        goods->EndKeepPosition(position);
    }
    return n;
}

// The item argument reaches the heading alone; the members are asked for items 1 to n. With
// members A and B and two items, the first branch gives A1 B1 A2 B2 and the second A1 A2 B1 B2.
QString TG32PrintText::GetText(int item)
{
    const int n = GetItemCount();
    QString text;
    if (CfgTurnoverAllByGoods()) {
        for (int i = 1; i <= n; ++i)
            for (const std::unique_ptr<TSupplementPrintText> &member : m_members)
                AllTextAppend(text, member->GetTextCased(i));
    } else {
        for (const std::unique_ptr<TSupplementPrintText> &member : m_members)
            for (int i = 1; i <= n; ++i)
                AllTextAppend(text, member->GetTextCased(i));
    }
    return text.isEmpty() ? text : GetHeading(item) + text;
}

// --- TAllPrintText ---------------------------------------------------------------------------

TAllPrintText::TAllPrintText(const QString &nd, int npp, int flags) : TSupplementPrintDoc(nd, npp, flags)
{
    for (const char *name : {"TVREMVVPrintText", "TG18PrintText", "TG21PrintText", "TG29PrintText",
                             "TG30PrintText", "TGBPrintText", "TG48PrintText"})
        Add(QLatin1String(name));
    if (IsDeclTypeCond24())
        for (const char *name : {"TEECG20PrintText", "TG52PrintText", "TG52PrintTextBack"})
            Add(QLatin1String(name));
    // The goods part is constructed directly instead of through the registry, so it is present
    // whatever factories are installed.
    Add(QStringLiteral("TG32PrintText"), std::make_unique<TG32PrintText>(nd, npp, flags));
}

QString TAllPrintText::GetText(int item)
{
    // Replacing tabs after the join covers the texts of all members at once.
    return TSupplementPrintDoc::GetText(item).replace(u'\t', u' ');
}

// --- the stored texts ------------------------------------------------------------------------

void RebuildDeclOutsideText(const QString &nd)
{
    if (!dm || !dm->Decl)
        return;
    // The declaration table moves when another declaration is current, and stays on the ND
    // afterwards.
    if (AllTextOf(dm->Decl->FindField(QStringLiteral("ND"))) != nd && !dm->LocateDecl(nd))
        return;
    if (dm->IsDeclBlocked()) // the current one, now the ND's
        return;
    // The inner block destroys the document and its members before the tables are written.
    QString text;
    {
        TAllPrintText document(nd, 0, SupplementPrintFlags);
        text = document.GetTextCased(0);
    }
    AllTextStore(dm->Decl, dm->decl_reg, text);
}

// Unlike the declaration's rebuild, this does not look for the ND: its declaration must already be
// current, or nothing happens. The correction is searched for by NPP, and the table stays on it.
void RebuildKdtOutsideText(const QString &nd, int npp)
{
    if (!dm || !AllTextHasRecord(dm->kdt) || AllTextOf(dm->Decl->FindField(QStringLiteral("ND"))) != nd ||
        dm->IsDeclBlocked())
        return;
    TField *current = dm->kdt->FindField(QStringLiteral("NPP"));
    if (current && current->AsInteger() != npp && !dm->kdt->Locate(QStringLiteral("NPP"), npp))
        return;
    QString text;
    {
        TAllPrintText document(nd, npp, SupplementPrintFlags);
        text = document.GetTextCased(0);
    }
    AllTextStore(dm->kdt, dm->kdt_reg, text);
}

// Answers true when there is no data, no record or an empty text, as no edited text could be lost.
// A non-empty text without a digest record counts as edited.
bool IsOutsideTextGenerated(bool adjustment)
{
    if (!dm)
        return true;
    TDataSet *textTable = adjustment ? static_cast<TDataSet *>(dm->kdt) : dm->Decl;
    TDataSet *digestTable = adjustment ? static_cast<TDataSet *>(dm->kdt_reg) : dm->decl_reg;
    if (!AllTextHasRecord(textTable))
        return true;
    const QString text = AllTextOf(textTable->FindField(QStringLiteral("OUTSIDE")));
    if (text.isEmpty())
        return true;
    return AllTextHasRecord(digestTable) &&
           AllTextOf(digestTable->FindField(QStringLiteral("OUTSIDEHASH"))) == AllTextDigest(text);
}
