// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/engine/frxobjects.h"

#include "platform/error/zrnerror.h"
#include "report/engine/frxfunctions.h"
#include "report/engine/frxprepared.h"
#include "report/engine/frxdataset.h"
#include "report/engine/frxproperties_p.h"

#include <QtGui/QTextDocument>

#include <functional>

// ---- property texts ----

QString FrxNumberText(double v)
{
    // Twelve significant digits hide binary noise, so 0.1 + 0.2 gives "0.3", while digits past the
    // twelfth are lost. The text uses a point whatever the system locale, which is the form
    // FrxParseNumber reads back.
    return QString::number(v, 'g', 12);
}

double FrxParseNumber(const QString &name, const QString &value)
{
    bool ok = false;
    const double v = value.trimmed().toDouble(&ok);
    if (!ok)
        throw EZRNError(QStringLiteral("Неверное значение свойства %1: \"%2\"").arg(name, value));
    return v;
}

// Decimal whole numbers are taken; "3.0", an empty text or a value outside the int range raises
// the error. Integers written through FrxNumberText still fit here, because a 32-bit int has at
// most ten digits and so comes out without an exponent.
int FrxParseInt(const QString &name, const QString &value)
{
    bool ok = false;
    const int v = value.trimmed().toInt(&ok);
    if (!ok)
        throw EZRNError(QStringLiteral("Неверное значение свойства %1: \"%2\"").arg(name, value));
    return v;
}

// Accepts the words FrxBoolText writes, in any letter case, and also 1 and 0. Other texts, the
// empty one included, raise the error instead of counting as false.
bool FrxParseBool(const QString &name, const QString &value)
{
    const QString v = value.trimmed().toLower();
    if (v == QLatin1String("true") || v == QLatin1String("1"))
        return true;
    if (v == QLatin1String("false") || v == QLatin1String("0"))
        return false;
    throw EZRNError(QStringLiteral("Неверное значение свойства %1: \"%2\"").arg(name, value));
}

// The capitalised words are read back by FrxParseBool, which lowers the case before it compares.
QString FrxBoolText(bool v)
{
    return v ? QStringLiteral("True") : QStringLiteral("False");
}

QString FrxColorText(const QColor &c)
{
    // Zero alpha is tested first, so a fully transparent colour becomes "none" whatever its red,
    // green and blue parts; those parts do not survive a write and read.
    if (c.alpha() == 0)
        return QStringLiteral("none");
    // Opaque colours take the short form #rrggbb. Others put alpha in front: red with alpha 128
    // becomes "#80ff0000", which the QColor constructor in FrxParseColor understands.
    return c.alpha() == 255 ? c.name(QColor::HexRgb) : c.name(QColor::HexArgb);
}

QColor FrxParseColor(const QString &name, const QString &value)
{
    // "none" has to be caught before QColor sees the text, as it is not a colour name QColor
    // knows. It stands for the transparent colour, the counterpart of FrxColorText.
    if (value.trimmed().compare(QLatin1String("none"), Qt::CaseInsensitive) == 0)
        return QColor(Qt::transparent);
    QColor c(value.trimmed());
    // An empty or unknown text gives an invalid QColor, which is refused here so that it can't
    // reach a font, frame or fill.
    if (!c.isValid())
        throw EZRNError(QStringLiteral("Неверное значение свойства %1: \"%2\"").arg(name, value));
    return c;
}

// Returns the position of the value in the list. Callers cast that position straight to their enum
// or use it as a bit number, so the order of a name list is part of its meaning.
int FrxParseEnum(const QString &name, const QString &value, const QStringList &names)
{
    // Names are tried before numbers, without regard to case or outer blanks, so " HARIGHT " finds
    // haRight at position 1.
    for (int i = 0; i < names.size(); ++i)
        if (names[i].compare(value.trimmed(), Qt::CaseInsensitive) == 0)
            return i;
    // A plain number is accepted as the position itself: with the four haXxx names "2" means
    // haCenter, while "4" and "-1" fall through to the error.
    bool ok = false;
    const int n = value.toInt(&ok);
    if (ok && n >= 0 && n < names.size())
        return n;
    throw EZRNError(QStringLiteral("Неверное значение свойства %1: \"%2\"").arg(name, value));
}

namespace {

// Positions must match the numeric values of TfrxAlign, since the view casts in both directions.
// Insert a name only together with its enum value at the same place. The other name lists below
// follow the same rule, and in each the entry at position 0 is the one frxoAddEnum leaves out.
const QStringList &frxoAlignNames()
{
    static const QStringList names{QStringLiteral("baNone"),  QStringLiteral("baLeft"),
                                   QStringLiteral("baRight"), QStringLiteral("baCenter"),
                                   QStringLiteral("baWidth"), QStringLiteral("baBottom"),
                                   QStringLiteral("baClient")};
    return names;
}
const QStringList &frxoHAlignNames()
{
    static const QStringList names{QStringLiteral("haLeft"), QStringLiteral("haRight"),
                                   QStringLiteral("haCenter"), QStringLiteral("haBlock")};
    return names;
}
const QStringList &frxoVAlignNames()
{
    static const QStringList names{QStringLiteral("vaTop"), QStringLiteral("vaBottom"),
                                   QStringLiteral("vaCenter")};
    return names;
}
const QStringList &frxoStretchNames()
{
    static const QStringList names{QStringLiteral("smDontStretch"), QStringLiteral("smActualHeight"),
                                   QStringLiteral("smMaxHeight")};
    return names;
}
const QStringList &frxoFormatNames()
{
    static const QStringList names{QStringLiteral("fkText"), QStringLiteral("fkNumeric"),
                                   QStringLiteral("fkDateTime"), QStringLiteral("fkBoolean")};
    return names;
}
const QStringList &frxoShapeNames()
{
    static const QStringList names{QStringLiteral("skRectangle"), QStringLiteral("skRoundRectangle"),
                                   QStringLiteral("skEllipse")};
    return names;
}
const QStringList &frxoOrientationNames()
{
    static const QStringList names{QStringLiteral("poPortrait"), QStringLiteral("poLandscape")};
    return names;
}

// Pairs a band kind with its class name. One table serves both directions: CreateFrxComponent goes
// from name to kind, TfrxBand::ClassName from kind to name.
struct TfrxBandClass
{
    TfrxBandKind kind;
    const char *name;
};
// A new band kind needs a row here, or it can neither be created by name nor report a name that
// can be created again. Kinds and names must stay unique, because both searches stop at the first
// match.
const TfrxBandClass frxoBandClasses[] = {
    {TfrxBandKind::ReportTitle, "TfrxReportTitle"},
    {TfrxBandKind::ReportSummary, "TfrxReportSummary"},
    {TfrxBandKind::PageHeader, "TfrxPageHeader"},
    {TfrxBandKind::PageFooter, "TfrxPageFooter"},
    {TfrxBandKind::Header, "TfrxHeader"},
    {TfrxBandKind::Footer, "TfrxFooter"},
    {TfrxBandKind::MasterData, "TfrxMasterData"},
    {TfrxBandKind::DetailData, "TfrxDetailData"},
    {TfrxBandKind::SubdetailData, "TfrxSubdetailData"},
    {TfrxBandKind::GroupHeader, "TfrxGroupHeader"},
    {TfrxBandKind::GroupFooter, "TfrxGroupFooter"},
    {TfrxBandKind::Child, "TfrxChild"},
};

// Empty texts are left out, so this suits properties that start empty. One with a non-empty
// default, such as the font name, is compared by its caller instead; otherwise clearing it would
// be lost.
void frxoAddString(TfrxProperties &out, const char *name, const QString &value)
{
    if (!value.isEmpty())
        out.append({QString::fromLatin1(name), value});
}

// The given default must equal the value a freshly created object has: the entry is missing when
// they agree, and a reader then keeps what the constructor set.
void frxoAddBool(TfrxProperties &out, const char *name, bool value, bool def)
{
    if (value != def)
        out.append({QString::fromLatin1(name), FrxBoolText(value)});
}

// The comparison is exact, so a value that differs from the default by a rounding error is still
// written. Integer properties pass through here too, widened to double without loss.
void frxoAddNumber(TfrxProperties &out, const char *name, double value, double def)
{
    if (value != def)
        out.append({QString::fromLatin1(name), FrxNumberText(value)});
}

// Value 0 counts as the default and is skipped. The name list must cover every value of the enum,
// since a position beyond its end yields an empty text, which FrxParseEnum refuses on reading.
void frxoAddEnum(TfrxProperties &out, const char *name, int value, const QStringList &names)
{
    if (value != 0)
        out.append({QString::fromLatin1(name), names.value(value)});
}

} // namespace

// ---- TfrxComponent ----

TfrxComponent::~TfrxComponent() = default;

void TfrxComponent::SetBounds(double left, double top, double width, double height)
{
    m_left = left;
    m_top = top;
    m_width = width;
    m_height = height;
}

// The pointer is borrowed: the child stays owned by this component. A bad index raises EZRNError
// rather than giving null, so loops should run up to ChildCount.
TfrxComponent *TfrxComponent::Child(int index) const
{
    if (index < 0 || index >= ChildCount())
        throw EZRNError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return m_children[static_cast<size_t>(index)].get();
}

// Takes ownership and links the child to its new parent; the child must not be null. The returned
// pointer stays valid when more children are added, because the list holds pointers and growing it
// doesn't move the objects.
TfrxComponent *TfrxComponent::AddChild(std::unique_ptr<TfrxComponent> child)
{
    child->m_parent = this;
    m_children.push_back(std::move(child));
    return m_children.back().get();
}

// Searches the direct children, not deeper levels, and hands ownership to the caller. Null means
// the object was not found here. A caller that drops the result destroys the child with its whole
// subtree.
std::unique_ptr<TfrxComponent> TfrxComponent::TakeChild(TfrxComponent *child)
{
    for (auto it = m_children.begin(); it != m_children.end(); ++it) {
        if (it->get() == child) {
            // Ownership is moved out before the erase; erasing a slot that still held the object
            // would delete it.
            std::unique_ptr<TfrxComponent> out = std::move(*it);
            m_children.erase(it);
            // Without this the detached object would go on pointing at its former parent, and
            // Report would climb into a tree it no longer belongs to.
            out->m_parent = nullptr;
            return out;
        }
    }
    return nullptr;
}

// Lists all descendants depth first, each parent before its children, without the component
// itself. A page holding band A with memo M, then band B, gives A, M, B. The pointers are
// borrowed, and the list is a snapshot that later additions or removals don't update.
QList<TfrxComponent *> TfrxComponent::AllObjects() const
{
    QList<TfrxComponent *> out;
    // A std::function gives the lambda a name it can call itself by; it captures by reference, so
    // it must not outlive the call.
    std::function<void(const TfrxComponent *)> walk = [&](const TfrxComponent *c) {
        for (const auto &child : c->m_children) {
            out.append(child.get());
            walk(child.get());
        }
    };
    walk(this);
    return out;
}

// With duplicate names the first in AllObjects order wins. The component itself is not considered,
// and an empty name finds the first unnamed descendant. Each call builds the full list, so
// repeated lookups in a large report cost accordingly.
TfrxComponent *TfrxComponent::FindObject(const QString &name) const
{
    for (TfrxComponent *c : AllObjects())
        if (c->Name().compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return nullptr;
}

// Climbs to the topmost parent and checks whether that is a report. For a page or view not yet
// placed in a report, such as a new clone, the answer is null, so callers have to test it.
TfrxReport *TfrxComponent::Report() const
{
    const TfrxComponent *c = this;
    while (c->m_parent)
        c = c->m_parent;
    return dynamic_cast<TfrxReport *>(const_cast<TfrxComponent *>(c));
}

// Appends what differs from the defaults as name and text pairs. Overrides call their base first,
// so common properties precede the special ones. A property added here needs its counterpart in
// ReadProperty, or Clone loses it silently.
void TfrxComponent::WriteProperties(TfrxProperties &out) const
{
    frxoAddString(out, "Name", m_name);
    frxoAddString(out, "Description", m_description);
    frxoAddNumber(out, "Left", m_left, 0);
    frxoAddNumber(out, "Top", m_top, 0);
    frxoAddNumber(out, "Width", m_width, 0);
    frxoAddNumber(out, "Height", m_height, 0);
    frxoAddBool(out, "Visible", m_visible, true);
    frxoAddNumber(out, "Restrictions", m_restrictions, 0);
}

// Names match exactly, including case. False means the name is unknown and nothing changed; a
// known name with a bad value raises the error from the parser before the field is assigned.
// Overrides test their own names and pass the rest up to this one.
bool TfrxComponent::ReadProperty(const QString &name, const QString &value)
{
    if (name == QLatin1String("Name"))
        m_name = value;
    else if (name == QLatin1String("Description"))
        m_description = value;
    else if (name == QLatin1String("Left"))
        m_left = FrxParseNumber(name, value);
    else if (name == QLatin1String("Top"))
        m_top = FrxParseNumber(name, value);
    else if (name == QLatin1String("Width"))
        m_width = FrxParseNumber(name, value);
    else if (name == QLatin1String("Height"))
        m_height = FrxParseNumber(name, value);
    else if (name == QLatin1String("Visible"))
        m_visible = FrxParseBool(name, value);
    else if (name == QLatin1String("Restrictions"))
        m_restrictions = FrxParseInt(name, value);
    else
        return false;
    return true;
}

// Copies by writing the properties as text and reading them into a new object of the same class.
// Whatever WriteProperties leaves out is therefore not carried over, and numbers are rounded to
// twelve digits. The copy has no parent until it is given to AddChild.
std::unique_ptr<TfrxComponent> TfrxComponent::Clone() const
{
    // The class name must be one CreateFrxComponent knows, as the result is used at once; a new
    // component class has to be registered there before it can be cloned.
    std::unique_ptr<TfrxComponent> copy = CreateFrxComponent(ClassName());
    TfrxProperties props;
    WriteProperties(props);
    // Properties missing from the list stood at their defaults, which the new object already has.
    for (const auto &[name, value] : props)
        copy->ReadProperty(name, value);
    // Children are cloned recursively in their present order, and AddChild links them to the copy
    // rather than to the source.
    for (const auto &child : m_children)
        copy->AddChild(child->Clone());
    return copy;
}

// Class names are matched exactly. An unknown name gives null instead of an error, which leaves
// the decision to the caller.
std::unique_ptr<TfrxComponent> CreateFrxComponent(const QString &className)
{
    for (const TfrxBandClass &b : frxoBandClasses) {
        if (className != QLatin1String(b.name))
            continue;
        // Master, detail and subdetail bands share one class and differ by the kind passed in.
        // Group headers have a class of their own for their condition, and the remaining kinds are
        // plain bands.
        switch (b.kind) {
        case TfrxBandKind::MasterData:
        case TfrxBandKind::DetailData:
        case TfrxBandKind::SubdetailData:
            return std::make_unique<TfrxDataBand>(b.kind);
        case TfrxBandKind::GroupHeader:
            return std::make_unique<TfrxGroupHeader>();
        default:
            return std::make_unique<TfrxBand>(b.kind);
        }
    }
    // Built at the first call and kept. Functions are stored rather than objects, so each request
    // gets a new component owned by the caller.
    static const QHash<QString, std::function<std::unique_ptr<TfrxComponent>()>> makers{
        {QStringLiteral("TfrxReport"), [] { return std::make_unique<TfrxReport>(); }},
        {QStringLiteral("TfrxPage"), [] { return std::make_unique<TfrxPage>(); }},
        {QStringLiteral("TfrxReportPage"), [] { return std::make_unique<TfrxReportPage>(); }},
        {QStringLiteral("TfrxMemoView"), [] { return std::make_unique<TfrxMemoView>(); }},
        {QStringLiteral("TfrxSysMemoView"), [] { return std::make_unique<TfrxSysMemoView>(); }},
        {QStringLiteral("TfrxBarcode2DView"), [] { return std::make_unique<TfrxBarcode2DView>(); }},
        {QStringLiteral("TfrxRichView"), [] { return std::make_unique<TfrxRichView>(); }},
        {QStringLiteral("TfrxLineView"), [] { return std::make_unique<TfrxLineView>(); }},
        {QStringLiteral("TfrxShapeView"), [] { return std::make_unique<TfrxShapeView>(); }},
        {QStringLiteral("TfrxPictureView"), [] { return std::make_unique<TfrxPictureView>(); }},
    };
    auto it = makers.find(className);
    return it == makers.end() ? nullptr : (*it)();
}

// ---- pages ----

TfrxReportPage::TfrxReportPage() = default;

// Takes the size as it lies, without regard to the orientation: for a page already set to
// landscape, pass the turned width and height.
void TfrxReportPage::SetPaperSize(double width, double height)
{
    m_paperWidth = width;
    m_paperHeight = height;
}

void TfrxReportPage::SetOrientation(TfrxOrientation orientation)
{
    // Swapping on a real change alone makes repeated calls harmless: 210 x 297 becomes 297 x 210
    // on turning to landscape, stays so when landscape is set again, and returns on turning to
    // portrait.
    if (orientation != m_orientation)
        std::swap(m_paperWidth, m_paperHeight);
    m_orientation = orientation;
}

void TfrxReportPage::SetMargins(double left, double top, double right, double bottom)
{
    m_leftMargin = left;
    m_topMargin = top;
    m_rightMargin = right;
    m_bottomMargin = bottom;
}

void TfrxReportPage::WriteProperties(TfrxProperties &out) const
{
    TfrxPage::WriteProperties(out);
    // The position of this entry relative to the paper size doesn't matter, since ReadProperty
    // sets the flag without swapping.
    frxoAddEnum(out, "Orientation", m_orientation, frxoOrientationNames());
    // Paper size and margins are written even when unchanged, unlike most properties, so a stored
    // page does not depend on the defaults of the constructor.
    out.append({QStringLiteral("PaperWidth"), FrxNumberText(m_paperWidth)});
    out.append({QStringLiteral("PaperHeight"), FrxNumberText(m_paperHeight)});
    out.append({QStringLiteral("LeftMargin"), FrxNumberText(m_leftMargin)});
    out.append({QStringLiteral("TopMargin"), FrxNumberText(m_topMargin)});
    out.append({QStringLiteral("RightMargin"), FrxNumberText(m_rightMargin)});
    out.append({QStringLiteral("BottomMargin"), FrxNumberText(m_bottomMargin)});
    frxoAddString(out, "OnBeforePrint", m_onBeforePrint);
}

bool TfrxReportPage::ReadProperty(const QString &name, const QString &value)
{
    // Orientation only records the flag here: the stored paper size is already turned.
    if (name == QLatin1String("Orientation"))
        m_orientation = static_cast<TfrxOrientation>(FrxParseEnum(name, value, frxoOrientationNames()));
    else if (name == QLatin1String("PaperWidth"))
        m_paperWidth = FrxParseNumber(name, value);
    else if (name == QLatin1String("PaperHeight"))
        m_paperHeight = FrxParseNumber(name, value);
    else if (name == QLatin1String("LeftMargin"))
        m_leftMargin = FrxParseNumber(name, value);
    else if (name == QLatin1String("TopMargin"))
        m_topMargin = FrxParseNumber(name, value);
    else if (name == QLatin1String("RightMargin"))
        m_rightMargin = FrxParseNumber(name, value);
    else if (name == QLatin1String("BottomMargin"))
        m_bottomMargin = FrxParseNumber(name, value);
    else if (name == QLatin1String("OnBeforePrint"))
        m_onBeforePrint = value;
    else
        return TfrxPage::ReadProperty(name, value);
    return true;
}

// ---- bands ----

QString TfrxBand::ClassName() const
{
    // Reverse lookup in the table CreateFrxComponent uses, so the name given here creates a band
    // of the same kind again.
    for (const TfrxBandClass &b : frxoBandClasses)
        if (b.kind == m_kind)
            return QString::fromLatin1(b.name);
    // Reached for a kind without a table row. CreateFrxComponent does not know this name, so such
    // a band can't be cloned.
    return QStringLiteral("TfrxBand");
}

// The switches are left out while false and the event texts while empty, so a band with default
// settings adds nothing to the component's own entries.
void TfrxBand::WriteProperties(TfrxProperties &out) const
{
    TfrxComponent::WriteProperties(out);
    frxoAddBool(out, "StartNewPage", m_startNewPage, false);
    frxoAddBool(out, "AllowSplit", m_allowSplit, false);
    frxoAddBool(out, "Stretched", m_stretched, false);
    frxoAddString(out, "OnBeforePrint", m_onBeforePrint);
    frxoAddString(out, "OnAfterPrint", m_onAfterPrint);
}

bool TfrxBand::ReadProperty(const QString &name, const QString &value)
{
    if (name == QLatin1String("StartNewPage"))
        m_startNewPage = FrxParseBool(name, value);
    else if (name == QLatin1String("AllowSplit"))
        m_allowSplit = FrxParseBool(name, value);
    else if (name == QLatin1String("Stretched"))
        m_stretched = FrxParseBool(name, value);
    else if (name == QLatin1String("OnBeforePrint"))
        m_onBeforePrint = value;
    else if (name == QLatin1String("OnAfterPrint"))
        m_onAfterPrint = value;
    else
        return TfrxComponent::ReadProperty(name, value);
    return true;
}

void TfrxDataBand::WriteProperties(TfrxProperties &out) const
{
    TfrxBand::WriteProperties(out);
    frxoAddString(out, "DataSet", m_dataSetName);
    // Zero is the unwritten default. A count of 25 becomes "25", which FrxParseInt accepts on the
    // way back.
    frxoAddNumber(out, "RowCount", m_rowCount, 0);
    frxoAddString(out, "Filter", m_filter);
    frxoAddBool(out, "PrintIfDetailEmpty", m_printIfDetailEmpty, false);
}

// Its own names come first and the rest goes to TfrxBand, which in turn falls back to
// TfrxComponent; false comes back when none of the three knows the name.
bool TfrxDataBand::ReadProperty(const QString &name, const QString &value)
{
    if (name == QLatin1String("DataSet"))
        m_dataSetName = value;
    else if (name == QLatin1String("RowCount"))
        m_rowCount = FrxParseInt(name, value);
    else if (name == QLatin1String("Filter"))
        m_filter = value;
    else if (name == QLatin1String("PrintIfDetailEmpty"))
        m_printIfDetailEmpty = FrxParseBool(name, value);
    else
        return TfrxBand::ReadProperty(name, value);
    return true;
}

void TfrxGroupHeader::WriteProperties(TfrxProperties &out) const
{
    TfrxBand::WriteProperties(out);
    frxoAddString(out, "Condition", m_condition);
}

// The condition is stored as plain text and not checked here, so a mistake in it raises no error
// while the properties are being read.
bool TfrxGroupHeader::ReadProperty(const QString &name, const QString &value)
{
    if (name == QLatin1String("Condition")) {
        m_condition = value;
        return true;
    }
    return TfrxBand::ReadProperty(name, value);
}

// ---- views ----

void TfrxView::WriteProperties(TfrxProperties &out) const
{
    TfrxComponent::WriteProperties(out);
    frxoAddEnum(out, "Align", m_align, frxoAlignNames());
    // A default-constructed font supplies the values to compare with, so changing a default in
    // TfrxFont changes what is left out here. Texts stored earlier without that entry would then
    // read back with the new default.
    const TfrxFont def;
    if (m_font.name != def.name)
        out.append({QStringLiteral("Font.Name"), m_font.name});
    frxoAddNumber(out, "Font.Size", m_font.size, def.size);
    // The set styles are joined with commas, bold and italic giving "fsBold,fsItalic". With none
    // set the text is empty and frxoAddString drops the entry.
    QStringList style;
    if (m_font.bold)
        style << QStringLiteral("fsBold");
    if (m_font.italic)
        style << QStringLiteral("fsItalic");
    if (m_font.underline)
        style << QStringLiteral("fsUnderline");
    frxoAddString(out, "Font.Style", style.join(QLatin1Char(',')));
    if (m_font.color != def.color)
        out.append({QStringLiteral("Font.Color"), FrxColorText(m_font.color)});
    // Flags become names in the order left, right, top, bottom. ReadProperty turns the positions
    // of the same names into bits, so both places must be changed together.
    QStringList lines;
    if (m_frame.lines & ftLeft)
        lines << QStringLiteral("ftLeft");
    if (m_frame.lines & ftRight)
        lines << QStringLiteral("ftRight");
    if (m_frame.lines & ftTop)
        lines << QStringLiteral("ftTop");
    if (m_frame.lines & ftBottom)
        lines << QStringLiteral("ftBottom");
    frxoAddString(out, "Frame.Typ", lines.join(QLatin1Char(',')));
    const TfrxFrame defFrame;
    frxoAddNumber(out, "Frame.Width", m_frame.width, defFrame.width);
    if (m_frame.color != defFrame.color)
        out.append({QStringLiteral("Frame.Color"), FrxColorText(m_frame.color)});
    // A fill with zero alpha means no fill and is not written; a partly transparent one is written
    // with its alpha.
    if (m_fill.alpha() != 0)
        out.append({QStringLiteral("Color"), FrxColorText(m_fill)});
    frxoAddString(out, "Hint", m_hint);
    frxoAddString(out, "OnBeforePrint", m_onBeforePrint);
    frxoAddString(out, "OnAfterPrint", m_onAfterPrint);
    frxoAddString(out, "DataSet", m_dataSetName);
    frxoAddString(out, "DataField", m_dataField);
}

bool TfrxView::ReadProperty(const QString &name, const QString &value)
{
    if (name == QLatin1String("Align")) {
        m_align = static_cast<TfrxAlign>(FrxParseEnum(name, value, frxoAlignNames()));
    } else if (name == QLatin1String("Font.Name")) {
        m_font.name = value;
    } else if (name == QLatin1String("Font.Size")) {
        m_font.size = FrxParseNumber(name, value);
    } else if (name == QLatin1String("Font.Style")) {
        // The value replaces the whole style, so the flags are cleared first. An empty value
        // leaves all three off.
        m_font.bold = m_font.italic = m_font.underline = false;
        for (const QString &s : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            // Blanks after a comma are harmless, as FrxParseEnum trims each part. The position
            // found picks the flag: 0 bold, 1 italic, 2 underline; an unknown word raises the
            // error.
            const int i = FrxParseEnum(
                name, s,
                {QStringLiteral("fsBold"), QStringLiteral("fsItalic"), QStringLiteral("fsUnderline")});
            (i == 0 ? m_font.bold : i == 1 ? m_font.italic : m_font.underline) = true;
        }
    } else if (name == QLatin1String("Font.Color")) {
        m_font.color = FrxParseColor(name, value);
    } else if (name == QLatin1String("Frame.Typ")) {
        // Start from no lines, because the value lists the complete set. For "ftLeft,ftTop" the
        // positions 0 and 2 give 1 | 4 = 5. The ftXxx flags must keep these bit positions.
        m_frame.lines = 0;
        for (const QString &s : value.split(QLatin1Char(','), Qt::SkipEmptyParts))
            m_frame.lines |= 1 << FrxParseEnum(name, s,
                                               {QStringLiteral("ftLeft"), QStringLiteral("ftRight"),
                                                QStringLiteral("ftTop"), QStringLiteral("ftBottom")});
    } else if (name == QLatin1String("Frame.Width")) {
        m_frame.width = FrxParseNumber(name, value);
    } else if (name == QLatin1String("Frame.Color")) {
        m_frame.color = FrxParseColor(name, value);
    } else if (name == QLatin1String("Color")) {
        m_fill = FrxParseColor(name, value);
    } else if (name == QLatin1String("Hint")) {
        m_hint = value;
    } else if (name == QLatin1String("OnBeforePrint")) {
        m_onBeforePrint = value;
    } else if (name == QLatin1String("OnAfterPrint")) {
        m_onAfterPrint = value;
    } else if (name == QLatin1String("DataSet")) {
        m_dataSetName = value;
    } else if (name == QLatin1String("DataField")) {
        m_dataField = value;
    } else {
        // Names the view does not handle, among them the bounds and Visible, are left to the base,
        // whose answer is passed on.
        return TfrxComponent::ReadProperty(name, value);
    }
    return true;
}

void TfrxCustomMemoView::WriteProperties(TfrxProperties &out) const
{
    TfrxView::WriteProperties(out);
    frxoAddEnum(out, "HAlign", m_hAlign, frxoHAlignNames());
    frxoAddEnum(out, "VAlign", m_vAlign, frxoVAlignNames());
    // Wrapping is on by default, so the entry appears when it is switched off.
    frxoAddBool(out, "WordWrap", m_wordWrap, true);
    frxoAddEnum(out, "StretchMode", m_stretchMode, frxoStretchNames());
    frxoAddEnum(out, "DisplayFormat.Kind", m_format.kind, frxoFormatNames());
    frxoAddString(out, "DisplayFormat.FormatStr", m_format.formatStr);
    // The separators are compared with the defaults instead of being tested for emptiness: an
    // empty separator is a real choice and has to be written when the default is something else.
    const TfrxDisplayFormat def;
    if (m_format.decimalSeparator != def.decimalSeparator)
        out.append({QStringLiteral("DisplayFormat.DecimalSeparator"), m_format.decimalSeparator});
    if (m_format.thousandSeparator != def.thousandSeparator)
        out.append({QStringLiteral("DisplayFormat.ThousandSeparator"), m_format.thousandSeparator});
    // The literals 0.5 and 0.25 must equal the starting gaps of a new memo. If they drift apart, a
    // gap equal to the literal is left out and reads back as the other value.
    frxoAddNumber(out, "GapX", m_gapX, 0.5);
    frxoAddNumber(out, "GapY", m_gapY, 0.25);
    frxoAddString(out, "Text", m_text);
}

// The enum entries accept a name or its position, so "haCenter" and "2" set the same alignment.
// The separators are taken as they stand, untrimmed, so a blank can serve as the thousand
// separator.
bool TfrxCustomMemoView::ReadProperty(const QString &name, const QString &value)
{
    if (name == QLatin1String("Text"))
        m_text = value;
    else if (name == QLatin1String("HAlign"))
        m_hAlign = static_cast<TfrxHAlign>(FrxParseEnum(name, value, frxoHAlignNames()));
    else if (name == QLatin1String("VAlign"))
        m_vAlign = static_cast<TfrxVAlign>(FrxParseEnum(name, value, frxoVAlignNames()));
    else if (name == QLatin1String("WordWrap"))
        m_wordWrap = FrxParseBool(name, value);
    else if (name == QLatin1String("StretchMode"))
        m_stretchMode = static_cast<TfrxStretchMode>(FrxParseEnum(name, value, frxoStretchNames()));
    else if (name == QLatin1String("DisplayFormat.Kind"))
        m_format.kind = static_cast<TfrxFormatKind>(FrxParseEnum(name, value, frxoFormatNames()));
    else if (name == QLatin1String("DisplayFormat.FormatStr"))
        m_format.formatStr = value;
    else if (name == QLatin1String("DisplayFormat.DecimalSeparator"))
        m_format.decimalSeparator = value;
    else if (name == QLatin1String("DisplayFormat.ThousandSeparator"))
        m_format.thousandSeparator = value;
    else if (name == QLatin1String("GapX"))
        m_gapX = FrxParseNumber(name, value);
    else if (name == QLatin1String("GapY"))
        m_gapY = FrxParseNumber(name, value);
    else
        return TfrxView::ReadProperty(name, value);
    return true;
}

void TfrxBarcode2DView::WriteProperties(TfrxProperties &out) const
{
    TfrxView::WriteProperties(out);
    // QR is the default and is left out. The comparison is case-sensitive, which works for values
    // read from text because ReadProperty stores the name in this spelling.
    if (m_barType != QLatin1String("QR"))
        out.append({QStringLiteral("BarType"), m_barType});
    frxoAddString(out, "Expression", m_expression);
    frxoAddString(out, "Text", m_text);
}

bool TfrxBarcode2DView::ReadProperty(const QString &name, const QString &value)
{
    if (name == QLatin1String("Expression")) {
        m_expression = value;
    } else if (name == QLatin1String("Text")) {
        m_text = value;
    } else if (name == QLatin1String("BarType")) {
        // Only QR is drawn; another kind would print a wrong code.
        if (value.compare(QLatin1String("QR"), Qt::CaseInsensitive) != 0)
            throw EZRNError(QStringLiteral("Неверное значение свойства %1: \"%2\"").arg(name, value));
        // Stores the fixed spelling rather than the given one, so "qr" also counts as the default
        // in WriteProperties.
        m_barType = QStringLiteral("QR");
    } else {
        return TfrxView::ReadProperty(name, value);
    }
    return true;
}

// Lets a temporary QTextDocument interpret the HTML and returns the text without formatting, with
// paragraphs separated by line breaks. The document is parsed anew at each call, so keep the
// result when it is needed repeatedly.
QString TfrxRichView::PlainText() const
{
    QTextDocument doc;
    doc.setHtml(m_html);
    return doc.toPlainText();
}

void TfrxRichView::WriteProperties(TfrxProperties &out) const
{
    TfrxView::WriteProperties(out);
    // The property is called RichText, but its value is the HTML that PlainText parses.
    frxoAddString(out, "RichText", m_html);
}

bool TfrxRichView::ReadProperty(const QString &name, const QString &value)
{
    if (name == QLatin1String("RichText")) {
        // Taken over unchecked; the markup is first interpreted when PlainText runs.
        m_html = value;
        return true;
    }
    return TfrxView::ReadProperty(name, value);
}

void TfrxLineView::WriteProperties(TfrxProperties &out) const
{
    TfrxView::WriteProperties(out);
    // Straight lines are the default, so the entry appears for diagonal ones alone.
    frxoAddBool(out, "Diagonal", m_diagonal, false);
}

bool TfrxLineView::ReadProperty(const QString &name, const QString &value)
{
    if (name == QLatin1String("Diagonal")) {
        m_diagonal = FrxParseBool(name, value);
        return true;
    }
    return TfrxView::ReadProperty(name, value);
}

void TfrxShapeView::WriteProperties(TfrxProperties &out) const
{
    TfrxView::WriteProperties(out);
    // A rectangle has position 0 and is left out; the other shapes are written by name.
    frxoAddEnum(out, "Shape", m_shape, frxoShapeNames());
}

bool TfrxShapeView::ReadProperty(const QString &name, const QString &value)
{
    if (name == QLatin1String("Shape")) {
        m_shape = static_cast<TfrxShapeKind>(FrxParseEnum(name, value, frxoShapeNames()));
        return true;
    }
    return TfrxView::ReadProperty(name, value);
}

void TfrxPictureView::WriteProperties(TfrxProperties &out) const
{
    TfrxView::WriteProperties(out);
    // The raw bytes travel as Base64, four characters for every three bytes, since properties are
    // texts. No image is decoded here, so the original format of the picture is kept byte for
    // byte.
    if (!m_picture.isEmpty())
        out.append({QStringLiteral("Picture"), QString::fromLatin1(m_picture.toBase64())});
}

bool TfrxPictureView::ReadProperty(const QString &name, const QString &value)
{
    if (name == QLatin1String("Picture")) {
        // The strict option makes a foreign character an error; by default Qt skips such
        // characters and would deliver a damaged picture.
        auto decoded =
            QByteArray::fromBase64Encoding(value.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            throw EZRNError(QStringLiteral("Неверное значение свойства %1").arg(name));
        // Assigned after the check, so a bad text leaves the earlier picture in place. An empty
        // text decodes to no bytes and thereby removes the picture.
        m_picture = *decoded;
        return true;
    }
    return TfrxView::ReadProperty(name, value);
}

// ---- TfrxReport ----

TfrxReport::TfrxReport()
    : m_functions(std::make_unique<TfrxFunctionTable>()), m_prepared(std::make_unique<TfrxPreparedPages>())
{}

// Defined here, where the included headers give the full types of the function table and the
// prepared pages; the unique_ptr members need them to delete their objects.
TfrxReport::~TfrxReport() = default;

// The index counts all direct children. Outside the range Child raises its error, while a child
// that is not a page gives null.
TfrxPage *TfrxReport::Page(int index) const
{
    return dynamic_cast<TfrxPage *>(Child(index));
}

// Keeps the bare pointer and does not take ownership: the data set must outlive its use by the
// report, and a replaced one is not deleted. It must not be null, as its name is read at once.
void TfrxReport::AddDataSet(TfrxDataSet *dataSet)
{
    for (int i = 0; i < m_dataSets.size(); ++i) {
        if (m_dataSets[i]->UserName().compare(dataSet->UserName(), Qt::CaseInsensitive) == 0) {
            // A set with the same name, ignoring case, takes the place of the earlier one, so the
            // order is kept and FindDataSet can't meet two sets that shared a name when added.
            m_dataSets[i] = dataSet;
            return;
        }
    }
    m_dataSets.append(dataSet);
}

// Asks the sets for their names at each lookup, so a set renamed after AddDataSet is found under
// its new name. Null means there is none.
TfrxDataSet *TfrxReport::FindDataSet(const QString &userName) const
{
    for (TfrxDataSet *ds : m_dataSets)
        if (ds->UserName().compare(userName, Qt::CaseInsensitive) == 0)
            return ds;
    return nullptr;
}

// Drops the pages, script, variables and prepared pages, and switches the double pass off. The
// registered data sets and the function table stay, so the same report object can be filled again
// without setting those up anew.
void TfrxReport::Clear()
{
    // The result of TakeChild is discarded, which destroys the child with its subtree. Going from
    // the end avoids shifting the remaining entries. Pointers to pages or objects obtained earlier
    // are invalid afterwards.
    while (ChildCount() > 0)
        TakeChild(Child(ChildCount() - 1));
    m_script.clear();
    m_doublePass = false;
    m_variables.clear();
    m_prepared->Clear();
}

// The script, variables and data sets are not turned into property texts here, so a copy made from
// these texts alone lacks them.
void TfrxReport::WriteProperties(TfrxProperties &out) const
{
    TfrxComponent::WriteProperties(out);
    frxoAddBool(out, "DoublePass", m_doublePass, false);
}

bool TfrxReport::ReadProperty(const QString &name, const QString &value)
{
    if (name == QLatin1String("DoublePass")) {
        m_doublePass = FrxParseBool(name, value);
        return true;
    }
    return TfrxComponent::ReadProperty(name, value);
}
