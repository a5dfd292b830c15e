// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/controls/glyphcheck.h"
#include "framework/framework_global.h"

#include <memory>

class TDataSource;
class TField;

// A check box drawn from the program's glyph bitmaps ("BMP_CHECKED",
// "BMP_UNCHECKED", "BMP_GRAYED"); each control keeps its own copies. A glyph
// of two images keeps the disabled image in its right half. Main thread.
class FRAMEWORK_EXPORT TBitCheckBox : public TGlyphCheckControl
{
    Q_OBJECT

public:
    explicit TBitCheckBox(QWidget *parent = nullptr);
    ~TBitCheckBox() override;

    QPixmap CheckedGlyph() const { return m_glyphs[cbChecked]; }
    QPixmap UncheckedGlyph() const { return m_glyphs[cbUnchecked]; }
    QPixmap GrayedGlyph() const { return m_glyphs[cbGrayed]; }
    // Copies the bitmap; a null one brings back the program's glyph. When
    // the width is a whole multiple of the height, the glyph count follows.
    void SetCheckedGlyph(const QPixmap &glyph) { setGlyph(cbChecked, glyph); }
    void SetUncheckedGlyph(const QPixmap &glyph) { setGlyph(cbUnchecked, glyph); }
    void SetGrayedGlyph(const QPixmap &glyph) { setGlyph(cbGrayed, glyph); }
    // 1 or 2 (other values are limited to that range).
    int CheckedNumGlyphs() const { return m_numGlyphs[cbChecked]; }
    int UncheckedNumGlyphs() const { return m_numGlyphs[cbUnchecked]; }
    int GrayedNumGlyphs() const { return m_numGlyphs[cbGrayed]; }
    void SetCheckedNumGlyphs(int count) { setNumGlyphs(cbChecked, count); }
    void SetUncheckedNumGlyphs(int count) { setNumGlyphs(cbUnchecked, count); }
    void SetGrayedNumGlyphs(int count) { setNumGlyphs(cbGrayed, count); }

protected:
    QPixmap CurrentGlyph(bool disabled) const override;
    int GlyphWidth() const override;
    int TextOffset(bool glyphLeft) const override { return glyphLeft ? GlyphWidth() + 4 : 3; }

private:
    void setGlyph(TCheckBoxState state, const QPixmap &glyph);
    void setNumGlyphs(TCheckBoxState state, int count);

    QPixmap m_glyphs[3];
    int m_numGlyphs[3] = {1, 1, 1};
};

// The data-aware check box bound to one field through a data source. The
// field's text checks the box when it equals (without regard to letter case)
// one of the ";"-separated ValueChecked texts; checking writes the first of
// them, unchecking the first of ValueUnchecked, grayed clears the field.
class FRAMEWORK_EXPORT TDBBitCheckBox : public TBitCheckBox
{
    Q_OBJECT

public:
    explicit TDBBitCheckBox(QWidget *parent = nullptr);
    ~TDBBitCheckBox() override;

    TDataSource *DataSource() const;
    void SetDataSource(TDataSource *source); // borrowed
    QString DataField() const { return m_dataField; }
    void SetDataField(const QString &name);
    bool ReadOnly() const;
    void SetReadOnly(bool on);
    QString ValueChecked() const { return m_valueChecked; }
    void SetValueChecked(const QString &values);
    QString ValueUnchecked() const { return m_valueUnchecked; }
    void SetValueUnchecked(const QString &values);
    // The bound field, or null.
    TField *Field() const;

    // Only after the dataset went into edit state does the box change.
    void Toggle() override;
    // Writes a pending change into the field (the record stays in edit state).
    void UpdateRecord();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    class TLink;
    friend class TLink;
    void readField();
    void writeField();

    std::unique_ptr<TLink> m_link;
    QString m_dataField;
    QString m_valueChecked = QStringLiteral("True");
    QString m_valueUnchecked = QStringLiteral("False");
    bool m_modified = false;
    bool m_writing = false;
};
