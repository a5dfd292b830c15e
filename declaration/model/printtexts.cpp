// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/printtexts.h"

#include "declaration/model/dm.h"
#include "declaration/model/dtssettingstypes.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/settingstypes.h"
#include "declaration/model/typeconditions.h"
#include "framework/jobs/zrn_log.h"
#include "framework/util/strutils.h"
#include "platform/com/comptr.h"
#include "platform/db/field.h"
#include "platform/modulekit/zrn_tlb.h"
#include "services/config/neighbourservices.h"
#include "services/config/settingsaccessors.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QHash>
#include <QtCore/QScopeGuard>
#include <QtCore/QThread>

#include <unordered_map>

namespace {

// Turns the rows of a table into the box texts of a declaration and makes the shortened print
// copies of single fields. GeneratePrintTexts walks the table once and files each usable row by
// group number in the pool, by kind in a TPunkt and there as a TSimpleDoc with its items.
// FillFromTable later renders the points and joins their texts. A point renders once and keeps its
// result flags, so all documents must be in place before the first rendering. The print copy
// routines at the end work on table fields directly and share just the supplement mark with the
// pool.
bool printTextsIsTransport(int kind)
{
    return kind == 31 || kind == 32 || kind == 33 || kind == 172 || kind == 173 || kind == 174;
}

// The transport kinds whose texts join with ";" (box 18 and 21).
bool printTextsIsTransport1821(int kind)
{
    return kind == 31 || kind == 32 || kind == 172 || kind == 173;
}

bool printTextsIsPackage(int kind)
{
    return kind == 70 || (kind >= 101 && kind <= 105) || (kind >= 111 && kind <= 115);
}

// Several out types gather in one point: the box-44 types become 130, and 285 and 295 become 280.
// The field plans in GeneratePrintTexts are still kept by the raw out type.
int printTextsNormalKind(int outType)
{
    if (IsG44OutType(outType))
        return 130;
    if (outType == 285 || outType == 295)
        return 280;
    return outType;
}

// Field names are mostly upper-case ASCII already.
bool printTextsIsUpperName(const QString &name)
{
    for (const QChar c : name)
        if (c.unicode() >= 0x80 || (c >= u'a' && c <= u'z'))
            return false;
    return true;
}

// A value other than the four codes is returned as it stands, so a text entered by hand is still
// printed.
QString printTextsPipeMethod(const QString &value)
{
    if (value == u"1")
        return QStringLiteral("газопровод");
    if (value == u"2")
        return QStringLiteral("нефтепровод");
    if (value == u"3")
        return QStringLiteral("нефтепродуктопровод");
    if (value == u"4")
        return QStringLiteral("линии электропередачи");
    return value;
}

// The date for which AppendTo looks up a customs office name: G542 of the current declaration row,
// or today when there is no such row or the field is null.
QDate printTextsBorderDate()
{
    if (!dm || !dm->Decl->Active() || dm->Decl->IsEmpty())
        return QDate::currentDate();
    TField *g542 = dm->Decl->FindField(QStringLiteral("G542"));
    return g542 && !g542->IsNull() ? g542->AsVariant().toDate() : QDate::currentDate();
}

void printTextsOrderMissing()
{
    // positionOf can come here for each added document, so the flag keeps the log to one line per
    // program run.
    static bool logged = false;
    if (!logged) {
        logged = true;
        LogError(
            QStringLiteral("Порядок печати документов гр. 44 не подключён: документы печатаются в порядке "
                           "ввода."),
            0);
    }
}

// The inner progress line of the application when on the main thread.
class TPrintTextsProgress
{
public:
    TPrintTextsProgress(int count)
    {
        // On a worker thread m_progress stays empty, and Step and the destructor then do nothing.
        if (QCoreApplication::instance() &&
            QThread::currentThread() != QCoreApplication::instance()->thread())
            return;
        ComPtr<IUnknown> server;
        GetServerService(server);
        if (!server)
            return;
        m_progress = server.As<IZRNProgress2>();
        // Dropping the interface after a failed start keeps the destructor from ending a progress
        // line that never began.
        if (m_progress && m_progress->InitProgress(QStringLiteral("Генерация..."), count) != S_OK)
            m_progress.reset();
    }
    ~TPrintTextsProgress()
    {
        if (m_progress)
            m_progress->DeinitProgress();
    }
    void Step()
    {
        if (m_progress)
            m_progress->StepProgress();
    }

private:
    ComPtr<IZRNProgress2> m_progress;
};

} // namespace

// --- snapshots ------------------------------------------------------------------------------

QString GetRecordValue(const TDatasetRecord &record, const QString &name)
{
    // The "=" belongs to the head, so asking for "G44" does not match a line "G441=...". The first
    // matching line wins, and a missing name gives an empty text just as an empty value does.
    const QString head = name + u'=';
    for (const QString &line : record.Values)
        if (line.startsWith(head, Qt::CaseInsensitive))
            return line.mid(head.size());
    return QString();
}

int CountRecordsWithValue(const TRecords &records, const QString &name, const QString &value)
{
    // GetRecordValue of every record, the head made once
    const QString head = name + u'=';
    int count = 0;
    for (const TDatasetRecord &r : records) {
        QStringView found;
        for (const QString &line : r.Values)
            if (line.startsWith(head, Qt::CaseInsensitive)) {
                found = QStringView(line).mid(head.size());
                break;
            }
        // A record without the name leaves found empty, so it is counted when the value asked for
        // is empty, in step with GetRecordValue.
        if (found == value)
            ++count;
    }
    return count;
}

// --- items and documents ----------------------------------------------------------------------

QString TDocItem::Render(bool printMode, bool showCaption, bool firstOfGroup) const
{
    QString text;
    AppendTo(text, printMode, showCaption, firstOfGroup);
    return text;
}

// Appends one item's text to out. The special cases are tried in order and the first that fits
// decides, so a branch for a narrower set of kinds must stay ahead of the general group-field
// branch. An empty value adds nothing, not even its prefix.
void TDocItem::AppendTo(QString &out, bool printMode, bool showCaption, bool firstOfGroup) const
{
    if (Value.isEmpty())
        return;
    bool selector = false, placeholder = false;
    for (qsizetype i = 0; i < Prefix.size(); ++i) {
        const QChar c = Prefix[i];
        if (c == u'|')
            selector = true;
        else if (c == u'%' && i + 1 < Prefix.size() && Prefix[i + 1] == u's')
            placeholder = true;
    }
    if (selector)
        return; // a selector list: no routine answers its selector
    const qsizetype start = out.size();
    // A "%s" prefix is a complete pattern: the value replaces each "%s", and neither the caption
    // nor the rules by kind apply. Prefix "(%s)", value "12" and suffix ";" give "(12);".
    if (placeholder) {
        QString text = Prefix;
        out += text.replace(QStringLiteral("%s"), Value);
        out += Suffix;
        return;
    }
    const bool withCaption = !printMode && showCaption && !Caption.isEmpty();
    const auto plain = [&] {
        out += Prefix;
        if (withCaption) {
            out += Caption;
            out += QStringLiteral(": ");
        }
        out += Value;
    };
    const int kind = Point ? Point->Kind : 0;
    // A null upperName means that FieldName can be used as it is, without a copy. The reference
    // below binds to one of the two, so both must outlive the branches.
    const QString upperName = printTextsIsUpperName(FieldName) ? QString() : FieldName.toUpper();
    const QString &name = upperName.isNull() ? FieldName : upperName;
    const QString groupField = Point ? Point->GetGroupField() : QString();
    // These two keys print the value followed by the office name for the border date. The first
    // does so just outside print mode, the second in both modes but only under declaration
    // condition 41.
    if ((!printMode && Key == QLatin1StringView("G29:29")) ||
        (Key == QLatin1StringView("G533:53") && DeclTypeHasCond(41))) {
        plain();
        out += u' ';
        out += GetCustomsOfficeName(Value, QString(), printTextsBorderDate());
    } else if ((kind == 53 || kind == 162) && name == u"TYP_IZM") {
        // Another value adds nothing, and the length test at the end then leaves out the suffix
        // too.
        if (Value == u"2") {
            out += Prefix;
            out += QStringLiteral("часть");
        }
    } else if ((kind == 53 || kind == 162) && !groupField.isEmpty() && name == groupField) {
        // The first document of a group prints the heading with the number of documents that share
        // its group value: value "A" with three such documents gives "A 3:". The later ones print
        // nothing for this field.
        if (firstOfGroup) {
            int count = 0;
            for (const auto &doc : Point->Documents)
                if (doc->GroupValue == Document->GroupValue)
                    ++count;
            out += QStringLiteral("%1 %2:").arg(Value).arg(count);
        }
    } else if (!groupField.isEmpty() && name == groupField) {
        // The group value is printed once, at the start of its group. Kinds 57 and 169 set a "-"
        // between it and what follows; a box-44 point prints none here.
        if (!IsG44OutType(kind) && firstOfGroup) {
            out += Value;
            if (kind == 57 || kind == 169)
                out += u'-';
        }
    } else if ((kind == 54 || kind == 163) && name == u"KOLVO") {
        out += Prefix;
        out += Value;
        out += QStringLiteral("шт");
    } else if ((kind == 120 || kind == 207) && name == u"TYP_IZM") {
        out += Value;
        out += u':';
    } else if ((kind == 69 || kind == 120 || kind == 205 || kind == 207) && name == u"KOLVO") {
        out += Value;
        out += u':';
    } else if ((kind == 70 || (kind >= 101 && kind <= 105) || (kind >= 111 && kind <= 115)) &&
               name == u"PKSIGN") {
        // not printed
    } else if (printTextsIsTransport(kind) && name == u"MTHTRANS") {
        out += Prefix;
        out += printTextsPipeMethod(Value);
    } else {
        plain();
    }
    // The suffix follows only when a branch has added something, so no stray punctuation is left
    // by suppressed items.
    if (out.size() > start)
        out += Suffix;
}

QString TSimpleDoc::Render(const TSimpleDoc *previous, bool firstOfGroup)
{
    QString text;
    RenderTo(text, previous, firstOfGroup);
    return std::move(text).trimmed();
}

void TSimpleDoc::RenderTo(QString &text, const TSimpleDoc *previous, bool firstOfGroup)
{
    const TPrintText *owner = Owner ? Owner->Owner : nullptr;
    const bool printMode = owner && owner->PrintMode;
    // A document without a point reads the caption setting itself; otherwise the point's Render
    // has set it beforehand.
    bool showCaption = Owner ? Owner->ShowCaption : CfgFullPrint();
    const bool suppress = Owner && printTextsIsTransport(Owner->Kind) && !printMode && Owner->SuppressRepeats;
    // An estimate to avoid repeated growth: the 3 leaves room for the ": " after a caption and one
    // more character. Longer additions, such as an office name, still fit because the string
    // grows.
    qsizetype length = text.size();
    for (const TDocItem &item : Items)
        length += item.Prefix.size() + item.Caption.size() + item.Value.size() + item.Suffix.size() + 3;
    if (text.capacity() < length)
        text.reserve(length);
    for (const TDocItem &item : Items) {
        if (item.Value.isEmpty() || (printMode && item.ShortPrintSkip))
            continue;
        if (suppress) {
            const QString seen = item.Key + u'=' + item.Value;
            // The entry is recorded before the comparison, even if the item is then skipped. With
            // the same value in documents 1, 2 and 3, the second skips it but still records it, so
            // the third finds it in the second and skips it as well.
            Seen.append(seen);
            // Items whose key starts with NTRANS are printed even when repeated. After the first
            // skipped item the rest of this document goes without captions.
            if (previous && previous->Seen.contains(seen) && !item.Key.startsWith(u"NTRANS")) {
                showCaption = false;
                continue;
            }
        }
        item.AppendTo(text, printMode, showCaption, firstOfGroup);
    }
}

// --- points -------------------------------------------------------------------------------------

QString TPunkt::GetGroupField() const
{
    // An empty answer means that the kind has no groups: Render then treats each document as the
    // first of its group and joins them with one separator.
    if (Kind == 53 || Kind == 57 || Kind == 162 || Kind == 169)
        return QStringLiteral("IND_TEXT");
    if (IsG44OutType(Kind))
        return QStringLiteral("GR_DOC");
    if (Kind == 204 || Kind == 234 || Kind == 244 || Kind == 254)
        return QStringLiteral("TERMS");
    return QString();
}

TG44PrintOrderHooks &G44PrintOrderHooks()
{
    static TG44PrintOrderHooks hooks;
    return hooks;
}

// Gives the index, from 0 to the document count, at which the new document is inserted. Its keys
// must already be set; its items are not looked at.
int TPunkt::positionOf(const TSimpleDoc &added) const
{
    const int count = int(Documents.size());
    if (count == 0)
        return 0;
    // Gives the index just behind the last match, so that equal documents keep the order in which
    // they came, or -1 without a match.
    const auto lastWith = [this](auto &&test) {
        for (int i = int(Documents.size()) - 1; i >= 0; --i)
            if (test(*Documents[std::size_t(i)]))
                return i + 1;
        return -1;
    };
    // Render sees a group as a run of neighbours, so equal IND_TEXT values are kept together: with
    // groups A, A, B another A goes to index 2. A new value goes to the end.
    if (Kind == 53 || Kind == 162) {
        const QString &ind = added.GroupValue; // IND_TEXT
        const int after = lastWith([&](const TSimpleDoc &d) { return d.GroupValue == ind; });
        return after >= 0 ? after : count;
    }
    if (!IsG44OutType(Kind))
        return count;
    const TG44PrintOrderHooks &hooks = G44PrintOrderHooks();
    // The three hooks are used together, so if one is missing the documents keep the order of
    // entry.
    if (!hooks.FindPoint || !hooks.IsDefaultOrder || !hooks.TrimOrder) {
        printTextsOrderMissing();
        return count;
    }
    const QString &code = added.Code;
    const QString prefix = code.size() >= 2 ? code.left(2) : QString();
    const QString &grDoc = added.GrDoc;
    const int point = prefix.isEmpty() ? 0 : hooks.FindPoint(prefix);
    // A point with its own order places the document behind the nearest listed code already
    // present, searching the list from its end. With the list a, b, c and documents a, a, x,
    // neither c nor b is found, and the last a gives index 2.
    if (IsG44OutType(point) && !hooks.IsDefaultOrder(point)) {
        const QStringList order = hooks.TrimOrder(point, code);
        for (qsizetype i = order.size() - 1; i >= 0; --i) {
            const int after = lastWith([&](const TSimpleDoc &d) { return d.Code == order[i]; });
            if (after >= 0)
                return after;
        }
        // No listed code is present yet, so the document goes in front of the first one whose
        // GR_DOC equals the code's prefix. Without one, the order of the groups below decides.
        for (int i = 0; i < count; ++i)
            if (Documents[std::size_t(i)]->GrDoc == prefix)
                return i;
    }
    // The same search one level up: behind the last document of the same group, else behind the
    // nearest listed group already present, else to the front.
    if (!hooks.IsDefaultOrder(130)) {
        const int after = lastWith([&](const TSimpleDoc &d) { return d.GrDoc == grDoc; });
        if (after >= 0)
            return after;
        const QStringList order = hooks.TrimOrder(130, grDoc);
        for (qsizetype i = order.size() - 1; i >= 0; --i) {
            const int at = lastWith([&](const TSimpleDoc &d) { return d.GrDoc == order[i]; });
            if (at >= 0)
                return at;
        }
        return 0;
    }
    return count;
}

// Looks up the key fields by name on each call. GeneratePrintTexts finds them once and uses the
// overload that takes a plan.
TSimpleDoc *TPunkt::AddDocument(TPunktProps props, TDataSet *dataSet)
{
    const QString groupField = GetGroupField();
    TField *group = groupField.isEmpty() ? nullptr : dataSet->FindField(groupField);
    TField *grDoc = groupField == u"GR_DOC" ? group : dataSet->FindField(QStringLiteral("GR_DOC"));
    return AddDocument(std::move(props),
                       ReadDocumentKeys(group, dataSet->FindField(QStringLiteral("G441")), grDoc));
}

TSimpleDoc *TPunkt::AddDocument(const TPunktPropsPlan &plan, TPunktKeys *lastKeys, TDocumentKeys keys)
{
    // The document is inserted by its keys alone and filled afterwards. It is held by unique_ptr,
    // so the address stored in each item stays valid when later insertions move the vector's
    // elements.
    TSimpleDoc *doc = AddDocument(TPunktProps(), std::move(keys));
    doc->Items.reserve(plan.Fields.size());
    FillPunktEntries(plan, lastKeys, [this, doc]() -> TPunktField & {
        TDocItem &item = doc->Items.emplace_back();
        item.Point = this;
        item.Document = doc;
        return item;
    });
    return doc;
}

TDocumentKeys TPunkt::ReadDocumentKeys(const TField *group, const TField *g441, const TField *grDoc)
{
    TDocumentKeys keys;
    if (group)
        keys.GroupValue = group->AsString().trimmed();
    if (g441)
        keys.Code = g441->AsString().trimmed();
    // When GR_DOC is itself the group field, its trimmed text is reused instead of being read
    // again.
    if (grDoc)
        keys.GrDoc = grDoc == group ? keys.GroupValue : grDoc->AsString().trimmed();
    return keys;
}

TSimpleDoc *TPunkt::AddDocument(TPunktProps props, TDocumentKeys keys)
{
    auto doc = std::make_unique<TSimpleDoc>(this);
    doc->GroupValue = std::move(keys.GroupValue);
    doc->Code = std::move(keys.Code);
    doc->GrDoc = std::move(keys.GrDoc);
    // The keys must be moved into the document before this call, which compares them with those of
    // the documents already held.
    const int position = positionOf(*doc);
    doc->Items.reserve(std::size_t(props.size()));
    for (TPunktField &p : props) {
        if (p.Break)
            continue;
        TDocItem &item = doc->Items.emplace_back();
        // The cast assigns just the TPunktField part; the links to the point and the document are
        // set separately below.
        static_cast<TPunktField &>(item) = std::move(p);
        item.Point = this;
        item.Document = doc.get();
    }
    TSimpleDoc *made = doc.get();
    Documents.insert(Documents.begin() + position, std::move(doc));
    return made;
}

QString TPunkt::Render()
{
    // A point gives its text once. A second call answers empty, so a caller must keep the first
    // result.
    if (Rendered)
        return QString();
    Rendered = true;
    const bool printMode = Owner && Owner->PrintMode;
    TPunkts *punkts = Punkts();
    // The item under the remapped identifier has precedence over the one under the kind itself.
    // With neither, both limits are 0, and a single document already counts as overflow.
    const TPunktItem *item = punkts ? punkts->ById(RemapOutTypeId(Kind)) : nullptr;
    if (!item && punkts)
        item = punkts->ById(Kind);
    const int rcount = item ? item->RCount : 0;
    const int maxPrinted = item ? item->MaxPrinted : 0;
    const int count = int(Documents.size());
    const bool overflow = rcount < count;
    const TPrintTextPool::TSettings settings =
        Owner && Owner->Pool ? Owner->Pool->Settings()
                             : TPrintTextPool::TSettings{CfgFullPrint(), CfgSuppressRepeats(),
                                                         CfgPrintFirstDocNumber(), CfgPrintG18InColumn()};
    const bool firstNumber = settings.PrintFirstDocNumber;
    ShowCaption = settings.FullPrint;
    SuppressRepeats = printTextsIsTransport(Kind) && settings.SuppressRepeats;
    const QString groupField = GetGroupField();

    // the documents' texts joined as they come: by ", " (";" for the
    // transport of boxes 18 and 21), in print by lines for box 44 and 40; by
    // group with "/" between the groups of 57 and 169
    const bool column = !printMode && settings.PrintG18InColumn;
    const bool plainJoin = groupField.isEmpty() || IsG44OutType(Kind);
    QString separator;
    if (printMode && (Kind == 43 || Kind == 178 || IsG44OutType(Kind)))
        separator = QStringLiteral("\r\n");
    else if (printTextsIsTransport1821(Kind))
        separator = column ? QStringLiteral("; \r\n") : QStringLiteral(";");
    else
        separator = column ? QStringLiteral(", \r\n") : QStringLiteral(", ");
    const bool slash = Kind == 57 || Kind == 169;
    QString result;
    // An empty text brings no separator with it. For kind 57 without column layout, the texts
    // "A-1", "2" and "B-3" become "A-1,2/B-3": "," within a group and "/" before the next one.
    const auto add = [&](QStringView text, bool first) {
        text = text.trimmed();
        if (text.isEmpty())
            return;
        if (!result.isEmpty()) {
            if (plainJoin) {
                result += separator;
            } else {
                result += first ? (slash ? QStringLiteral("/") : QStringLiteral(", "))
                                : (slash ? QStringLiteral(",") : QStringLiteral(", "));
                if (column)
                    result += QStringLiteral("\r\n");
            }
        }
        result += text;
    };
    QString text; // one document's, its room kept for the next
    for (int i = 0; i < count; ++i) {
        TSimpleDoc *doc = Documents[std::size_t(i)].get();
        // Only the preceding document is compared, so a group value that returns after another
        // group starts a new group.
        const bool first =
            groupField.isEmpty() || i == 0 || Documents[std::size_t(i - 1)]->GroupValue != doc->GroupValue;
        text.resize(0);
        bool keep = false;
        bool stop = false;
        // On overflow the two modes complement each other when the first numbers are printed. With
        // RCount 3, MaxPrinted 2 and five documents, print mode keeps documents 1 and 2 and stops,
        // while the other mode leaves out those two and keeps 3 to 5. Without that setting, print
        // mode keeps no document and gives just the mark.
        if (i < maxPrinted) {
            // The document is rendered even where its text is then dropped, because this fills
            // Seen, which later documents are compared with.
            doc->RenderTo(text, i > 0 ? Documents[std::size_t(i - 1)].get() : nullptr, first);
            keep = true;
            if (overflow && printMode) {
                if (firstNumber)
                    stop = i + 1 >= maxPrinted;
                else {
                    keep = false;
                    stop = true;
                }
            } else if (overflow && !printMode && firstNumber) {
                keep = false;
            }
        } else if (maxPrinted > 0 || !printMode) {
            ++Owner->SupplementCount;
            // Documents past the limit are compared with the first document of the point, not with
            // their neighbour.
            doc->RenderTo(text, Documents.front().get(), first);
            keep = true;
        }
        if (keep)
            add(text, first);
        if (stop)
            break;
    }
    if (overflow && printMode) {
        QString outAll;
        if (dm && dm->decl_reg->Active() && !dm->decl_reg->IsEmpty())
            if (TField *f = dm->decl_reg->FindField(QStringLiteral("out_all")))
                outAll = f->AsString().trimmed();
        // The mark stands for the documents left out of the box. A non-empty out_all of the
        // declaration's register row replaces the standard one.
        add(outAll.isEmpty() ? SupplementMark() : outAll, true);
        Owner->HasSupplement = true;
    }
    result = std::move(result).trimmed();
    // Leaving here keeps HasText unset and prevents a title without content.
    if (result.isEmpty())
        return result;
    HasText = true;
    // A title goes on its own line above these texts, but in print mode the text stands alone. The
    // box 18 and 21 transport kinds below have no title in either mode.
    if (IsDtsOutType(Kind))
        return printMode ? result : Title + QStringLiteral("\r\n") + result + QStringLiteral("\r\n\r\n");
    if (printTextsIsTransport1821(Kind))
        return result;
    return Title + result;
}

// --- print texts and the pool -----------------------------------------------------------------

TPunkt *TPrintText::FindByKind(int kind) const
{
    for (const auto &p : Points)
        if (p->Kind == kind)
            return p.get();
    return nullptr;
}

TPunkt *TPrintText::AddPoint(int kind, const QString &title)
{
    // Points are rendered in the order in which they are added. The returned pointer stays valid
    // when the vector grows, since the points are held by unique_ptr.
    Points.push_back(std::make_unique<TPunkt>(this, kind, title));
    return Points.back().get();
}

QString TPrintText::FillFromTable(TPrintText *printText, const TCallback &callback, TDataSet *table,
                                  QString &text, int onlyKind)
{
    text.clear();
    // Without an entry the callback still runs, with no records, so that the table can be updated
    // for an empty group too.
    if (!printText) {
        if (callback)
            callback({}, table);
        return text;
    }
    // This must precede the rendering, because the points and documents read the mode from their
    // owner.
    printText->PrintMode = true;
    auto &points = printText->Points;
    // Moves the point of kind 102, then that of 112, to the end, while the others keep their
    // order: 102, 112, 104 becomes 104, 102, 112. The kind of the first point decides whether this
    // is done.
    if (!points.empty() && printTextsIsPackage(points.front()->Kind))
        for (int kind : {102, 112}) {
            auto it =
                std::find_if(points.begin(), points.end(), [kind](const auto &p) { return p->Kind == kind; });
            if (it != points.end())
                std::rotate(it, it + 1, points.end());
        }
    bool numbered = false;
    for (const auto &point : points) {
        if (onlyKind != -1 && point->Kind != onlyKind)
            continue;
        QString part = point->Render();
        if (part.isEmpty())
            continue;
        // The number goes to the first non-empty text of kind 102 or 112, so it appears at most
        // once per call.
        if (!numbered && (point->Kind == 102 || point->Kind == 112)) {
            numbered = true;
            part = QStringLiteral("2.1 ") + part;
        }
        if (text.isEmpty())
            text = part;
        else
            text +=
                (point->Kind == 104 || point->Kind == 114 ? QStringLiteral(", ") : QStringLiteral("\r\n")) +
                part;
    }
    if (callback)
        callback(printText->Records, table);
    text = std::move(text).trimmed();
    return text;
}

TPrintTextPool::TPrintTextPool()
{
    // The settings are read once here, so the points of one pool render alike even if the
    // configuration changes in between.
    m_settings.FullPrint = CfgFullPrint();
    m_settings.SuppressRepeats = CfgSuppressRepeats();
    m_settings.PrintFirstDocNumber = CfgPrintFirstDocNumber();
    m_settings.PrintG18InColumn = CfgPrintG18InColumn();
}
TPrintTextPool::~TPrintTextPool() = default;

// Creates the entry, and the block around it, on first use, so scattered group numbers take memory
// just for the blocks they touch. A number outside 0 to kPrintTextPoolHigh gives nullptr.
TPrintText *TPrintTextPool::At(int group)
{
    if (group < 0 || group > kPrintTextPoolHigh)
        return nullptr;
    auto &block = m_blocks[std::size_t(group / kBlock)];
    if (!block)
        block = std::make_unique<TBlock>();
    auto &slot = (*block)[std::size_t(group % kBlock)];
    if (!slot)
        slot = std::make_unique<TPrintText>(this, group);
    return slot.get();
}

// Unlike At, this creates nothing: a group without rows gives nullptr, which FillFromTable turns
// into an empty text.
TPrintText *TPrintTextPool::Find(int group) const
{
    if (group < 0 || group > kPrintTextPoolHigh)
        return nullptr;
    const auto &block = m_blocks[std::size_t(group / kBlock)];
    return block ? (*block)[std::size_t(group % kBlock)].get() : nullptr;
}

std::unique_ptr<TPrintTextPool> CreatePrintTextPool()
{
    return std::make_unique<TPrintTextPool>();
}

void FreePrintTextPool(std::unique_ptr<TPrintTextPool> &pool)
{
    pool.reset();
}

QString RenderPoolEntry(TPrintTextPool &pool, int group, TDataSet *table,
                        const TPrintText::TCallback &callback, int onlyKind)
{
    QString text;
    return TPrintText::FillFromTable(pool.Find(group), callback, table, text, onlyKind);
}

// --- generation ---------------------------------------------------------------------------------

void GeneratePrintTexts(const QString &tableName, TDataSet *table, TPrintTextPool &pool, QString &text,
                        const QList<int> *outTypeList, const QStringList &names, int declType)
{
    text.clear();
    if (!table || !table->Active())
        return;
    TOutTypeMatchScope scope;
    // The pass moves the table's own cursor and leaves it at the end; a caller that needs the
    // current row must restore it.
    table->First();
    TPrintTextsProgress progress(table->RecordCount());

    // The first of G32, TYP_NGR and NGR that exists gives the group number, and only G32 counts as
    // grouping by goods. If none exists, all rows go to group 0.
    TField *groupField = table->FindField(QStringLiteral("G32"));
    const bool groupedByGoods = groupField != nullptr;
    if (!groupField)
        groupField = table->FindField(QStringLiteral("TYP_NGR"));
    if (!groupField)
        groupField = table->FindField(QStringLiteral("NGR"));
    QList<TField *> snapshotFields;
    for (const QString &name : names)
        if (TField *f = table->FindField(name))
            snapshotFields.append(f);

    TPunkts *punkts = Punkts();
    const TPunktMatcher matcher(punkts, table, outTypeList);
    std::unordered_map<int, TPunktPropsPlan> plans; // one per out type for the whole pass
    std::unordered_map<int, QString> titles;        // of the points, by out type
    // the fields of the documents' keys, found once
    TField *g441 = table->FindField(QStringLiteral("G441"));
    TField *grDoc = table->FindField(QStringLiteral("GR_DOC"));
    std::unordered_map<int, TField *> groupFields; // by point kind
    TPunktKeys lastKeys;
    int outside = 0;
    const bool groupIsInteger =
        groupField && (groupField->DataType() == ftInteger || groupField->DataType() == ftSmallint);
    for (; !table->Eof(); table->Next(), progress.Step()) {
        bool ok = true;
        int group = 0;
        if (groupIsInteger)
            group = groupField->IsNull() ? 0 : groupField->AsInteger();
        else if (groupField)
            group = groupField->AsString().trimmed().toInt(&ok);
        // A text that is not a whole number counts as group 0: " 12 " gives 12, but "12a" gives 0.
        // Rows with a negative number are left out altogether.
        const int g = ok ? group : 0;
        if (g < 0)
            continue;
        TPrintText *printText = pool.At(g);
        if (!printText) {
            ++outside;
            continue;
        }
        // Without G32 the entry carries group 1, whatever pool index it was filed under.
        printText->Group = groupedByGoods ? g : 1;
        printText->GroupedByGoods = groupedByGoods;
        // The snapshot is taken before the row is matched, so a row that fits no out type still
        // appears in the records handed to the callback.
        TDatasetRecord record;
        record.Values.reserve(snapshotFields.size());
        for (TField *f : std::as_const(snapshotFields))
            record.Values.append(f->FieldName() + u'=' + f->AsString());
        printText->Records.append(std::move(record));

        const TPunktItem *item = matcher.Find();
        if (!item)
            continue;
        const int outType = item->Id;
        const int kind = printTextsNormalKind(outType);
        TPunkt *point = printText->FindByKind(kind);
        if (!point) {
            auto title = titles.find(outType);
            if (title == titles.end()) {
                // The title comes from the item of the common kind, or from the matched item if
                // there is none. The out type that first creates the point settles its title.
                const TPunktItem *kindItem = punkts->ById(kind);
                title = titles.emplace(outType, GetPunktTitle(kindItem ? kindItem : item)).first;
            }
            point = printText->AddPoint(kind, title->second);
        }
        auto plan = plans.find(outType);
        if (plan == plans.end()) {
            // The plan is built at the first row of its out type and reused for the rest of the
            // pass. The kind follows from the out type, so removing the group field here holds for
            // all rows that use the plan.
            TPunktPropsPlan made = GetPunktPropsPlan(tableName, table, declType, outType);
            // a box-44 point prints its group field (GR_DOC) in no document
            // (but through a "%s" prefix): its documents need no item of it
            if (IsG44OutType(kind)) {
                const QString name = point->GetGroupField();
                std::erase_if(made.Fields, [&name](const TPunktFieldPlan &p) {
                    return p.Field && p.Name == name && !p.Prefix.contains(u'%');
                });
            }
            plan = plans.emplace(outType, std::move(made)).first;
        }
        auto groupOf = groupFields.find(kind);
        if (groupOf == groupFields.end()) {
            const QString name = point->GetGroupField();
            // A null pointer is stored as well, so a kind without a group field is not looked up
            // again for each row.
            groupOf = groupFields.emplace(kind, name.isEmpty() ? nullptr : table->FindField(name)).first;
        }
        TField *keyGroup = groupOf->second;
        TDocumentKeys keys =
            TPunkt::ReadDocumentKeys(keyGroup, g441, point->GetGroupField() == u"GR_DOC" ? keyGroup : grDoc);
        point->AddDocument(plan->second, &lastKeys, std::move(keys));
    }
    // Rows above the pool's limit are counted during the pass and reported in one line instead of
    // one per row.
    if (outside > 0)
        LogError(QStringLiteral("%1: %2 записей с номером группы больше %3 не вошли в тексты для печати")
                     .arg(tableName)
                     .arg(outside)
                     .arg(kPrintTextPoolHigh),
                 0);
}

// --- print copies -------------------------------------------------------------------------------

bool IsPrintLimitedField(int settingsType, const QString &name)
{
    const QString upper = name.toUpper();
    if (settingsType == 2001 || settingsType == 2010)
        return upper == u"D08C" || upper == u"D09C" || upper == u"D09D" || upper == u"D09E";
    if (settingsType == 2002 || settingsType == 2011)
        return upper == u"D07C";
    return false;
}

bool FindPrintCopyField(TField *field, TField *&copy)
{
    // The copy of D08C is D08C_PRINT in the same table. On failure copy is set to null, so no old
    // pointer remains.
    copy = field && field->DataSet()
               ? field->DataSet()->FindField(field->FieldName() + QStringLiteral("_PRINT"))
               : nullptr;
    return copy != nullptr;
}

QString CutTextForPrint(const QString &text, int maxLen)
{
    // A limit of 0 or less means no limit. A text that fits is returned unchanged, whereas a cut
    // one has its runs of spaces reduced to one.
    if (maxLen <= 0 || maxLen >= text.size())
        return text;
    const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
    QStringList taken;
    int length = 0;
    for (const QString &word : words) {
        // The 2 covers the space before the word and the one before the mark. With a limit of 12
        // and a mark of 3 characters, "one two three" takes "one" (8) and "two" (11) but not
        // "three" (17), so the result has 11 characters.
        if (length + word.size() + SupplementMark().size() + 2 > maxLen)
            break;
        taken.append(word);
        length = int(taken.join(u' ').size());
    }
    // If not even the first word fits, the mark alone remains.
    return taken.isEmpty() ? SupplementMark() : taken.join(u' ') + u' ' + SupplementMark();
}

QString GetFieldTextForPrint(int settingsType, TField *field, QString &text)
{
    text = field ? CutTextForPrint(field->AsString(), GetFieldPrintLen(settingsType, field->FieldName()))
                 : QString();
    return text;
}

void UpdatePrintCopyFields(int settingsType, TDataSet *table)
{
    if (!table || !table->Active() || table->IsEmpty())
        return;
    for (const char *name : {"D08C", "D09C", "D09D", "D09E", "D07C"}) {
        if (!IsPrintLimitedField(settingsType, QLatin1String(name)))
            continue;
        TField *field = table->FindField(QLatin1String(name));
        TField *copy = nullptr;
        if (!field || !FindPrintCopyField(field, copy))
            continue;
        QString text;
        GetFieldTextForPrint(settingsType, field, text);
        // An unchanged copy is passed over, so the table is not put into edit state and posted for
        // nothing.
        if (copy->AsString() == text)
            continue;
        // Edit and Post are paired here only if the table was not being edited. An edit begun by
        // the caller stays open, with the caller to post or cancel it.
        const bool browsing = !IsEditState(table->State());
        if (browsing)
            table->Edit();
        copy->SetAsString(text);
        if (browsing)
            table->Post();
    }
}

void UpdateDtsPrintFields()
{
    if (!dm || dm->IsDeclBlocked() || !dm->dts->Active() || dm->dts->IsEmpty())
        return;
    TField *form = dm->dts->FindField(QStringLiteral("Form"));
    // The form number selects the settings type, and that decides which of the fields are limited;
    // a missing field counts as form 0.
    UpdatePrintCopyFields(GetDtsKindSettingsType(form ? form->AsInteger() : 0), dm->dts);
}

QString GetG312WithoutSupplement(QString &text)
{
    text.clear();
    if (!dm || !dm->Doblist->Active() || dm->Doblist->IsEmpty())
        return text;
    TField *g312c = dm->Doblist->FindField(QStringLiteral("G312C"));
    TField *outside = dm->Doblist->FindField(QStringLiteral("G312OUTSIDE"));
    const QString full = g312c ? g312c->AsString() : QString();
    // The text from the mark onwards is dropped and G312OUTSIDE, if not empty, is added on a new
    // line. Without a mark G312C is taken whole.
    const qsizetype mark = full.indexOf(SupplementMark());
    text = mark >= 0 ? full.left(mark).trimmed() : full;
    const QString extra = outside ? outside->AsString().trimmed() : QString();
    if (!extra.isEmpty())
        text += QStringLiteral("\r\n") + extra;
    return text;
}
