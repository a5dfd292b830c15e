// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/controls/btchkbox.h"

#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/dataset.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"

#include <QtGui/QKeyEvent>

#include <algorithm>

namespace {

// The program's three glyphs, loaded once on the first construction.
const QPixmap &bitCheckDefaultGlyph(TCheckBoxState state)
{
    // The state value indexes this array, so the order must stay unchecked, checked, grayed, the
    // same order that m_glyphs and m_numGlyphs rely on.
    static const QPixmap glyphs[3] = {QPixmap(QStringLiteral(":/controls/BMP_UNCHECKED")),
                                      QPixmap(QStringLiteral(":/controls/BMP_CHECKED")),
                                      QPixmap(QStringLiteral(":/controls/BMP_GRAYED"))};
    return glyphs[state];
}

} // namespace

TBitCheckBox::TBitCheckBox(QWidget *parent) : TGlyphCheckControl(parent)
{
    // A null pixmap makes setGlyph fall back to the program's glyph, so each state gets its own
    // pixmap and matching image count before the first paint.
    for (TCheckBoxState s : {cbUnchecked, cbChecked, cbGrayed})
        setGlyph(s, QPixmap());
}

TBitCheckBox::~TBitCheckBox() = default;

void TBitCheckBox::setGlyph(TCheckBoxState state, const QPixmap &glyph)
{
    m_glyphs[state] = glyph.isNull() ? bitCheckDefaultGlyph(state).copy() : glyph.copy();
    const QPixmap &g = m_glyphs[state];
    // The height test comes first because a null pixmap has height 0 and would divide by zero. A
    // 32x16 bitmap gives 2 images and a 16x16 one gives 1; a 20x16 bitmap leaves the earlier count
    // as it was.
    if (g.height() > 0 && g.width() % g.height() == 0)
        setNumGlyphs(state, g.width() / g.height());
    update();
}

void TBitCheckBox::setNumGlyphs(TCheckBoxState state, int count)
{
    m_numGlyphs[state] = std::clamp(count, 1, 2);
    update();
}

int TBitCheckBox::GlyphWidth() const
{
    const QPixmap &g = m_glyphs[State()];
    // Without a pixmap the width counts as 16, so TextOffset still leaves 20 pixels for a glyph on
    // the left.
    return g.isNull() ? 16 : g.width() / m_numGlyphs[State()];
}

QPixmap TBitCheckBox::CurrentGlyph(bool disabled) const
{
    const QPixmap &g = m_glyphs[State()];
    if (g.isNull())
        return g;
    const int w = GlyphWidth();
    // Only a two-image glyph has a disabled picture: for a 32x16 bitmap the copy then starts at x
    // = 16. With one image the same picture serves both cases.
    const int index = disabled && m_numGlyphs[State()] == 2 ? 1 : 0;
    return g.copy(index * w, 0, w, g.height());
}

// ---- TDBBitCheckBox ----

class TDBBitCheckBox::TLink final : public TDataLink
{
public:
    explicit TLink(TDBBitCheckBox *owner) : m_owner(owner) {}

protected:
    void ActiveChanged() override { m_owner->readField(); }
    void RecordChanged(TField *field) override
    {
        // A null field stands for a change that is not tied to one field, so the box is read
        // again; changes to other fields are ignored.
        if (!field || field == m_owner->Field())
            m_owner->readField();
    }
    void UpdateData() override { m_owner->UpdateRecord(); }

private:
    TDBBitCheckBox *m_owner;
};

TDBBitCheckBox::TDBBitCheckBox(QWidget *parent) : TBitCheckBox(parent), m_link(std::make_unique<TLink>(this))
{}

TDBBitCheckBox::~TDBBitCheckBox() = default;

TDataSource *TDBBitCheckBox::DataSource() const
{
    return m_link->DataSource();
}

void TDBBitCheckBox::SetDataSource(TDataSource *source)
{
    m_link->SetDataSource(source);
    readField();
}

void TDBBitCheckBox::SetDataField(const QString &name)
{
    m_dataField = name;
    readField();
}

bool TDBBitCheckBox::ReadOnly() const
{
    return m_link->ReadOnly();
}

void TDBBitCheckBox::SetReadOnly(bool on)
{
    m_link->SetReadOnly(on);
}

void TDBBitCheckBox::SetValueChecked(const QString &values)
{
    m_valueChecked = values;
    readField();
}

void TDBBitCheckBox::SetValueUnchecked(const QString &values)
{
    m_valueUnchecked = values;
    readField();
}

TField *TDBBitCheckBox::Field() const
{
    TDataSet *ds = m_link->DataSet();
    if (!m_link->Active() || !ds || m_dataField.isEmpty())
        return nullptr;
    return ds->FindField(m_dataField);
}

void TDBBitCheckBox::readField()
{
    // Notifications that arrive through the link while writeField sets the field stop here;
    // otherwise they would reset the state and m_modified in the middle of the write.
    if (m_writing)
        return;
    m_modified = false;
    TField *field = Field();
    if (!field || field->IsNull()) {
        SetState(cbUnchecked);
        return;
    }
    const QString text = field->Text();
    // With "Y;Yes" the text "yes" checks the box. Spaces around the separators are part of the
    // values, and any text that matches none of them shows as unchecked.
    const QStringList values = m_valueChecked.split(u';');
    const bool checked = std::any_of(values.begin(), values.end(), [&](const QString &v) {
        return QString::compare(text, v, Qt::CaseInsensitive) == 0;
    });
    SetState(checked ? cbChecked : cbUnchecked);
}

void TDBBitCheckBox::writeField()
{
    TField *field = Field();
    if (!field)
        return;
    m_writing = true;
    try {
        switch (State()) {
        case cbGrayed:
            field->Clear();
            break;
        case cbChecked:
            // Only the first listed value is written: "Y;Yes" stores "Y".
            field->SetText(m_valueChecked.section(u';', 0, 0));
            break;
        case cbUnchecked:
            field->SetText(m_valueUnchecked.section(u';', 0, 0));
            break;
        }
    } catch (...) {
        // The flag has to drop before the error travels on, or each later readField would return
        // early and the box would stop following the data.
        m_writing = false;
        throw;
    }
    m_writing = false;
}

void TDBBitCheckBox::Toggle()
{
    TDataSet *ds = m_link->DataSet();
    // Edit comes before the flip, so a field read caused by entering edit state cannot undo the
    // new state, and a refusal leaves the box as it was.
    if (!Field() || !ds || !ds->CanModify() || !m_link->Edit())
        return;
    TBitCheckBox::Toggle();
    writeField();
    m_modified = true;
}

void TDBBitCheckBox::UpdateRecord()
{
    if (!m_modified)
        return;
    // The pending flag is cleared only after the write succeeds, so a write that throws is tried
    // again at the next call.
    writeField();
    m_modified = false;
}

void TDBBitCheckBox::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Backspace:
        if (TDataSet *ds = m_link->DataSet(); ds && ds->CanModify())
            m_link->Edit();
        // Backspace only asks for edit state; returning here keeps the key from the base class,
        // and the box does not change.
        return;
    case Qt::Key_Space:
        if (TDataSet *ds = m_link->DataSet(); ds && ds->CanModify())
            m_link->Edit();
        break; // the base class toggles
    case Qt::Key_Escape:
        // With a change pending or the link editing, Escape shows the field's value again and is
        // used up here. Otherwise the key goes on to the base class.
        if (m_modified || m_link->Editing()) {
            readField();
            return;
        }
        break;
    default:
        break;
    }
    TBitCheckBox::keyPressEvent(event);
}

void TDBBitCheckBox::focusOutEvent(QFocusEvent *event)
{
    TBitCheckBox::focusOutEvent(event);
    try {
        UpdateRecord();
    } catch (const EZRNError &e) {
        // Qt events cannot carry the error on: keep the focus and tell the user.
        setFocus(Qt::OtherFocusReason);
        ShowErrorMsg(e.message());
    }
}
