// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "report/printing_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtGui/QColor>

#include <memory>
#include <vector>

// The report engine's object model: a report owns its pages, a page its bands,
// a band its views. Geometry is in millimetres, relative to the parent object
// (bands: to the page's printable area). Main thread only.

class TfrxReport;

// Position of an object inside its parent, as the template's designer sets it.
enum TfrxAlign { baNone = 0, baLeft, baRight, baCenter, baWidth, baBottom, baClient };
enum TfrxHAlign { haLeft = 0, haRight, haCenter, haBlock };
enum TfrxVAlign { vaTop = 0, vaBottom, vaCenter };
enum TfrxStretchMode { smDontStretch = 0, smActualHeight, smMaxHeight };
enum TfrxFormatKind { fkText = 0, fkNumeric, fkDateTime, fkBoolean };
enum TfrxShapeKind { skRectangle = 0, skRoundRectangle, skEllipse };
enum TfrxOrientation { poPortrait = 0, poLandscape };

// Frame lines of a view.
enum TfrxFrameLine { ftLeft = 1, ftRight = 2, ftTop = 4, ftBottom = 8 };

struct TfrxFont
{
    QString name = QStringLiteral("Arial");
    double size = 10; // points
    bool bold = false;
    bool italic = false;
    bool underline = false;
    QColor color = Qt::black;
    bool operator==(const TfrxFont &o) const = default;
};

struct TfrxFrame
{
    int lines = 0;      // TfrxFrameLine bits
    double width = 0.5; // points
    QColor color = Qt::black;
    bool operator==(const TfrxFrame &o) const = default;
};

struct TfrxDisplayFormat
{
    QString decimalSeparator = QStringLiteral(",");
    QString thousandSeparator = QStringLiteral(" ");
    QString formatStr;
    TfrxFormatKind kind = fkText;
};

// Attributes of one object as the template file stores them, in their order.
using TfrxProperties = QList<std::pair<QString, QString>>;

class PRINTING_EXPORT TfrxComponent
{
public:
    TfrxComponent() = default;
    virtual ~TfrxComponent();
    TfrxComponent(const TfrxComponent &) = delete;
    TfrxComponent &operator=(const TfrxComponent &) = delete;

    // The engine class name the templates use ("TfrxMemoView").
    virtual QString ClassName() const { return QStringLiteral("TfrxComponent"); }

    QString Name() const { return m_name; }
    void SetName(const QString &name) { m_name = name; }
    QString Description() const { return m_description; }
    void SetDescription(const QString &text) { m_description = text; }

    double Left() const { return m_left; }
    double Top() const { return m_top; }
    double Width() const { return m_width; }
    double Height() const { return m_height; }
    void SetBounds(double left, double top, double width, double height);
    void SetLeft(double v) { m_left = v; }
    void SetTop(double v) { m_top = v; }
    void SetWidth(double v) { m_width = v; }
    void SetHeight(double v) { m_height = v; }
    bool Visible() const { return m_visible; }
    void SetVisible(bool visible) { m_visible = visible; }
    // Designer restrictions of the object (bit set of the designer).
    int Restrictions() const { return m_restrictions; }
    void SetRestrictions(int value) { m_restrictions = value; }

    TfrxComponent *Parent() const { return m_parent; } // borrowed
    int ChildCount() const { return static_cast<int>(m_children.size()); }
    // Raises "List index out of bounds (%d)" for an index outside the list.
    TfrxComponent *Child(int index) const;
    // Appends the child and takes it over; answers it.
    TfrxComponent *AddChild(std::unique_ptr<TfrxComponent> child);
    template <typename T> T *Add(const QString &name)
    {
        auto c = std::make_unique<T>();
        c->SetName(name);
        return static_cast<T *>(AddChild(std::move(c)));
    }
    // Takes the child out of this object's list and hands it to the caller.
    std::unique_ptr<TfrxComponent> TakeChild(TfrxComponent *child);

    // Every object below this one, depth first, in child order (not this one).
    QList<TfrxComponent *> AllObjects() const;
    // The first object below this one whose name equals `name` ignoring case; null when none.
    TfrxComponent *FindObject(const QString &name) const;
    // The report this object belongs to (null when it is not part of one).
    TfrxReport *Report() const;

    // The template file's attributes: written as they differ from a new object.
    virtual void WriteProperties(TfrxProperties &out) const;
    // Reads one attribute; false for a name this class does not know.
    virtual bool ReadProperty(const QString &name, const QString &value);

    // A deep copy (object and children) made through the properties.
    std::unique_ptr<TfrxComponent> Clone() const;

private:
    QString m_name;
    QString m_description;
    double m_left = 0;
    double m_top = 0;
    double m_width = 0;
    double m_height = 0;
    bool m_visible = true;
    int m_restrictions = 0;
    TfrxComponent *m_parent = nullptr;
    std::vector<std::unique_ptr<TfrxComponent>> m_children;
};

// Makes an empty object of an engine class; null for a class the engine does not know.
PRINTING_EXPORT std::unique_ptr<TfrxComponent> CreateFrxComponent(const QString &className);

// ---- pages ----

class PRINTING_EXPORT TfrxPage : public TfrxComponent
{
public:
    QString ClassName() const override { return QStringLiteral("TfrxPage"); }
};

// A page that is printed: paper size and margins in millimetres.
class PRINTING_EXPORT TfrxReportPage : public TfrxPage
{
public:
    TfrxReportPage();
    QString ClassName() const override { return QStringLiteral("TfrxReportPage"); }

    double PaperWidth() const { return m_paperWidth; }
    double PaperHeight() const { return m_paperHeight; }
    void SetPaperSize(double width, double height);
    TfrxOrientation Orientation() const { return m_orientation; }
    // Swaps width and height when the orientation changes, as the designer does.
    void SetOrientation(TfrxOrientation orientation);
    double LeftMargin() const { return m_leftMargin; }
    double RightMargin() const { return m_rightMargin; }
    double TopMargin() const { return m_topMargin; }
    double BottomMargin() const { return m_bottomMargin; }
    void SetMargins(double left, double top, double right, double bottom);
    QString OnBeforePrint() const { return m_onBeforePrint; }
    void SetOnBeforePrint(const QString &handler) { m_onBeforePrint = handler; }

    void WriteProperties(TfrxProperties &out) const override;
    bool ReadProperty(const QString &name, const QString &value) override;

private:
    double m_paperWidth = 210;
    double m_paperHeight = 297;
    TfrxOrientation m_orientation = poPortrait;
    double m_leftMargin = 10;
    double m_rightMargin = 10;
    double m_topMargin = 10;
    double m_bottomMargin = 10;
    QString m_onBeforePrint;
};

// ---- bands ----

enum class TfrxBandKind {
    ReportTitle,
    ReportSummary,
    PageHeader,
    PageFooter,
    Header,
    Footer,
    MasterData,
    DetailData,
    SubdetailData,
    GroupHeader,
    GroupFooter,
    Child
};

class PRINTING_EXPORT TfrxBand : public TfrxComponent
{
public:
    explicit TfrxBand(TfrxBandKind kind = TfrxBandKind::Child) : m_kind(kind) {}
    QString ClassName() const override;
    TfrxBandKind Kind() const { return m_kind; }

    bool StartNewPage() const { return m_startNewPage; }
    void SetStartNewPage(bool on) { m_startNewPage = on; }
    bool AllowSplit() const { return m_allowSplit; }
    void SetAllowSplit(bool on) { m_allowSplit = on; }
    bool Stretched() const { return m_stretched; }
    void SetStretched(bool on) { m_stretched = on; }
    QString OnBeforePrint() const { return m_onBeforePrint; }
    void SetOnBeforePrint(const QString &handler) { m_onBeforePrint = handler; }
    QString OnAfterPrint() const { return m_onAfterPrint; }
    void SetOnAfterPrint(const QString &handler) { m_onAfterPrint = handler; }

    void WriteProperties(TfrxProperties &out) const override;
    bool ReadProperty(const QString &name, const QString &value) override;

private:
    TfrxBandKind m_kind;
    bool m_startNewPage = false;
    bool m_allowSplit = false;
    bool m_stretched = false;
    QString m_onBeforePrint;
    QString m_onAfterPrint;
};

// The bands that take no options of their own, by the names the templates use.
template <TfrxBandKind K> class TfrxKindBand : public TfrxBand
{
public:
    TfrxKindBand() : TfrxBand(K) {}
};
using TfrxReportTitle = TfrxKindBand<TfrxBandKind::ReportTitle>;
using TfrxReportSummary = TfrxKindBand<TfrxBandKind::ReportSummary>;
using TfrxPageHeader = TfrxKindBand<TfrxBandKind::PageHeader>;
using TfrxPageFooter = TfrxKindBand<TfrxBandKind::PageFooter>;
using TfrxHeader = TfrxKindBand<TfrxBandKind::Header>;
using TfrxFooter = TfrxKindBand<TfrxBandKind::Footer>;
using TfrxGroupFooter = TfrxKindBand<TfrxBandKind::GroupFooter>;

// Master, detail and sub-detail bands: one print per record of their data set,
// or RowCount prints when the band has no data set.
class PRINTING_EXPORT TfrxDataBand : public TfrxBand
{
public:
    explicit TfrxDataBand(TfrxBandKind kind = TfrxBandKind::MasterData) : TfrxBand(kind) {}
    QString DataSetName() const { return m_dataSetName; }
    void SetDataSetName(const QString &name) { m_dataSetName = name; }
    int RowCount() const { return m_rowCount; }
    void SetRowCount(int count) { m_rowCount = count; }
    QString Filter() const { return m_filter; }
    void SetFilter(const QString &expression) { m_filter = expression; }
    bool PrintIfDetailEmpty() const { return m_printIfDetailEmpty; }
    void SetPrintIfDetailEmpty(bool on) { m_printIfDetailEmpty = on; }

    void WriteProperties(TfrxProperties &out) const override;
    bool ReadProperty(const QString &name, const QString &value) override;

private:
    QString m_dataSetName;
    int m_rowCount = 0;
    QString m_filter;
    bool m_printIfDetailEmpty = false;
};

class PRINTING_EXPORT TfrxMasterData : public TfrxDataBand
{
public:
    TfrxMasterData() : TfrxDataBand(TfrxBandKind::MasterData) {}
};
class PRINTING_EXPORT TfrxDetailData : public TfrxDataBand
{
public:
    TfrxDetailData() : TfrxDataBand(TfrxBandKind::DetailData) {}
};
class PRINTING_EXPORT TfrxSubdetailData : public TfrxDataBand
{
public:
    TfrxSubdetailData() : TfrxDataBand(TfrxBandKind::SubdetailData) {}
};

// Starts a group: printed again whenever its condition's value changes.
class PRINTING_EXPORT TfrxGroupHeader : public TfrxBand
{
public:
    TfrxGroupHeader() : TfrxBand(TfrxBandKind::GroupHeader) {}
    QString Condition() const { return m_condition; }
    void SetCondition(const QString &expression) { m_condition = expression; }

    void WriteProperties(TfrxProperties &out) const override;
    bool ReadProperty(const QString &name, const QString &value) override;

private:
    QString m_condition;
};

// ---- views ----

class PRINTING_EXPORT TfrxView : public TfrxComponent
{
public:
    QString ClassName() const override { return QStringLiteral("TfrxView"); }

    TfrxAlign Align() const { return m_align; }
    void SetAlign(TfrxAlign align) { m_align = align; }
    TfrxFont &Font() { return m_font; }
    const TfrxFont &Font() const { return m_font; }
    TfrxFrame &Frame() { return m_frame; }
    const TfrxFrame &Frame() const { return m_frame; }
    QColor FillColor() const { return m_fill; }
    void SetFillColor(const QColor &color) { m_fill = color; }
    QString Hint() const { return m_hint; }
    void SetHint(const QString &hint) { m_hint = hint; }
    QString OnBeforePrint() const { return m_onBeforePrint; }
    void SetOnBeforePrint(const QString &handler) { m_onBeforePrint = handler; }
    QString OnAfterPrint() const { return m_onAfterPrint; }
    void SetOnAfterPrint(const QString &handler) { m_onAfterPrint = handler; }
    // Data binding: the view shows this field of this data set.
    QString DataSetName() const { return m_dataSetName; }
    void SetDataSetName(const QString &name) { m_dataSetName = name; }
    QString DataField() const { return m_dataField; }
    void SetDataField(const QString &field) { m_dataField = field; }

    void WriteProperties(TfrxProperties &out) const override;
    bool ReadProperty(const QString &name, const QString &value) override;

private:
    TfrxAlign m_align = baNone;
    TfrxFont m_font;
    TfrxFrame m_frame;
    QColor m_fill = Qt::transparent;
    QString m_hint;
    QString m_onBeforePrint;
    QString m_onAfterPrint;
    QString m_dataSetName;
    QString m_dataField;
};

// A text box whose text may hold "[expression]" parts.
class PRINTING_EXPORT TfrxCustomMemoView : public TfrxView
{
public:
    QString ClassName() const override { return QStringLiteral("TfrxCustomMemoView"); }
    QString Text() const { return m_text; }
    void SetText(const QString &text) { m_text = text; }
    TfrxHAlign HAlign() const { return m_hAlign; }
    void SetHAlign(TfrxHAlign a) { m_hAlign = a; }
    TfrxVAlign VAlign() const { return m_vAlign; }
    void SetVAlign(TfrxVAlign a) { m_vAlign = a; }
    bool WordWrap() const { return m_wordWrap; }
    void SetWordWrap(bool on) { m_wordWrap = on; }
    TfrxStretchMode StretchMode() const { return m_stretchMode; }
    void SetStretchMode(TfrxStretchMode mode) { m_stretchMode = mode; }
    TfrxDisplayFormat &DisplayFormat() { return m_format; }
    const TfrxDisplayFormat &DisplayFormat() const { return m_format; }
    // Inner gaps between the frame and the text, millimetres.
    double GapX() const { return m_gapX; }
    double GapY() const { return m_gapY; }

    void WriteProperties(TfrxProperties &out) const override;
    bool ReadProperty(const QString &name, const QString &value) override;

private:
    QString m_text;
    TfrxHAlign m_hAlign = haLeft;
    TfrxVAlign m_vAlign = vaTop;
    bool m_wordWrap = true;
    TfrxStretchMode m_stretchMode = smDontStretch;
    TfrxDisplayFormat m_format;
    double m_gapX = 0.5;
    double m_gapY = 0.25;
};

class PRINTING_EXPORT TfrxMemoView : public TfrxCustomMemoView
{
public:
    QString ClassName() const override { return QStringLiteral("TfrxMemoView"); }
};

// A memo for system texts (page numbers, copy names); its macros stay until printing.
class PRINTING_EXPORT TfrxSysMemoView : public TfrxCustomMemoView
{
public:
    QString ClassName() const override { return QStringLiteral("TfrxSysMemoView"); }
};

// A two-dimensional bar code: QR of the expression's value (or of the text).
class PRINTING_EXPORT TfrxBarcode2DView : public TfrxView
{
public:
    QString ClassName() const override { return QStringLiteral("TfrxBarcode2DView"); }
    QString Expression() const { return m_expression; }
    void SetExpression(const QString &e) { m_expression = e; }
    QString Text() const { return m_text; }
    void SetText(const QString &text) { m_text = text; }
    QString BarType() const { return m_barType; }

    void WriteProperties(TfrxProperties &out) const override;
    bool ReadProperty(const QString &name, const QString &value) override;

private:
    QString m_expression;
    QString m_text;
    QString m_barType = QStringLiteral("QR");
};

// Rich text kept as HTML; "[expression]" parts are filled like a memo's.
class PRINTING_EXPORT TfrxRichView : public TfrxView
{
public:
    QString ClassName() const override { return QStringLiteral("TfrxRichView"); }
    QString RichText() const { return m_html; }
    void SetRichText(const QString &html) { m_html = html; }
    // The editor's plain text.
    QString PlainText() const;

    void WriteProperties(TfrxProperties &out) const override;
    bool ReadProperty(const QString &name, const QString &value) override;

private:
    QString m_html;
};

// A line from the top-left to the bottom-right corner (horizontal or vertical
// when one extent is 0); drawn with the frame's width and colour.
class PRINTING_EXPORT TfrxLineView : public TfrxView
{
public:
    QString ClassName() const override { return QStringLiteral("TfrxLineView"); }
    // Draws the other diagonal (bottom-left to top-right).
    bool Diagonal() const { return m_diagonal; }
    void SetDiagonal(bool on) { m_diagonal = on; }
    void WriteProperties(TfrxProperties &out) const override;
    bool ReadProperty(const QString &name, const QString &value) override;

private:
    bool m_diagonal = false;
};

class PRINTING_EXPORT TfrxShapeView : public TfrxView
{
public:
    QString ClassName() const override { return QStringLiteral("TfrxShapeView"); }
    TfrxShapeKind Shape() const { return m_shape; }
    void SetShape(TfrxShapeKind s) { m_shape = s; }
    void WriteProperties(TfrxProperties &out) const override;
    bool ReadProperty(const QString &name, const QString &value) override;

private:
    TfrxShapeKind m_shape = skRectangle;
};

// A picture (PNG or JPEG bytes) scaled into the box keeping its proportions.
class PRINTING_EXPORT TfrxPictureView : public TfrxView
{
public:
    QString ClassName() const override { return QStringLiteral("TfrxPictureView"); }
    QByteArray Picture() const { return m_picture; }
    void SetPicture(const QByteArray &bytes) { m_picture = bytes; }
    void WriteProperties(TfrxProperties &out) const override;
    bool ReadProperty(const QString &name, const QString &value) override;

private:
    QByteArray m_picture;
};

// ---- the report ----

class TfrxDataSet;
class TfrxPreparedPages;
class TfrxFunctionTable;

class PRINTING_EXPORT TfrxReport : public TfrxComponent
{
public:
    TfrxReport();
    ~TfrxReport() override;
    QString ClassName() const override { return QStringLiteral("TfrxReport"); }

    int PageCount() const { return ChildCount(); }
    TfrxPage *Page(int index) const; // raises for an index outside the list

    QString ScriptText() const { return m_script; }
    void SetScriptText(const QString &text) { m_script = text; }
    bool DoublePass() const { return m_doublePass; }
    void SetDoublePass(bool on) { m_doublePass = on; }

    // Report variables: name -> expression text (a text constant is written in quotes).
    QMap<QString, QString> &Variables() { return m_variables; }
    const QMap<QString, QString> &Variables() const { return m_variables; }

    // Data sets known by their user names; borrowed, they must outlive the preparation.
    void AddDataSet(TfrxDataSet *dataSet);
    void ClearDataSets() { m_dataSets.clear(); }
    TfrxDataSet *FindDataSet(const QString &userName) const; // ignoring case
    const QList<TfrxDataSet *> &DataSets() const { return m_dataSets; }

    // Script functions the host offers (declaration lines and their handler).
    TfrxFunctionTable &Functions() { return *m_functions; }
    const TfrxFunctionTable &Functions() const { return *m_functions; }

    // The pages of the last preparation.
    TfrxPreparedPages &PreparedPages() { return *m_prepared; }
    const TfrxPreparedPages &PreparedPages() const { return *m_prepared; }

    // Drops pages, script, variables and options, as before loading a template.
    void Clear();

    void WriteProperties(TfrxProperties &out) const override;
    bool ReadProperty(const QString &name, const QString &value) override;

private:
    QString m_script;
    bool m_doublePass = false;
    QMap<QString, QString> m_variables;
    QList<TfrxDataSet *> m_dataSets;
    std::unique_ptr<TfrxFunctionTable> m_functions;
    std::unique_ptr<TfrxPreparedPages> m_prepared;
};
