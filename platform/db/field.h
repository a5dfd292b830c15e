// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/db/dbtypes.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <cstdint>
#include <functional>
#include <memory>

class QIODevice;
class TDataSet;
class TPacketWriter;
struct TColumn;

// A field of a dataset: a typed view of one column of the current record (or,
// while the dataset edits, of its edit buffer). Fields belong to their dataset,
// which frees them; a field never outlives it. Main thread only.
//
// Reading a null value answers the type's empty value (0, "", false); writing
// needs the dataset in an edit state (or the key or calculation states) and
// raises EDatabaseError otherwise.
class PLATFORM_EXPORT TField
{
public:
    using TFieldNotify = std::function<void(TField *)>;
    using TGetTextEvent = std::function<void(TField *, QString &text, bool displayText)>;
    using TSetTextEvent = std::function<void(TField *, const QString &text)>;

    virtual ~TField();
    TField(const TField &) = delete;
    TField &operator=(const TField &) = delete;

    virtual QString ClassName() const { return QStringLiteral("TField"); }
    // True when the class holds values of that type (one class serves several).
    virtual bool ServesType(TFieldType type) const { return type == m_dataType; }

    TDataSet *DataSet() const { return m_dataSet; }
    const QString &FieldName() const { return m_fieldName; }
    void SetFieldName(const QString &name);
    TFieldType DataType() const { return m_dataType; }
    // Only before the field joins a dataset: one class serves several types.
    void SetDataType(TFieldType type);
    TFieldKind FieldKind() const { return m_fieldKind; }
    void SetFieldKind(TFieldKind kind);
    int Size() const { return m_size; }
    void SetSize(int size);
    int Index() const; // position among the dataset's fields
    void SetIndex(int index);

    QString DisplayLabel() const { return m_displayLabel.isEmpty() ? m_fieldName : m_displayLabel; }
    void SetDisplayLabel(const QString &label) { m_displayLabel = label; }
    int DisplayWidth() const { return m_displayWidth > 0 ? m_displayWidth : DefaultWidth(); }
    void SetDisplayWidth(int width) { m_displayWidth = width; }
    bool Visible() const { return m_visible; }
    void SetVisible(bool visible);
    bool Required() const { return m_required; }
    void SetRequired(bool required);
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }
    int Tag() const { return m_tag; }
    void SetTag(int tag) { m_tag = tag; }
    TProviderFlags ProviderFlags() const { return m_providerFlags; }
    void SetProviderFlags(TProviderFlags flags) { m_providerFlags = flags; }
    // A display format for numbers and dates ("0.00", "#,##0.00", "dd.MM.yyyy").
    const QString &DisplayFormat() const { return m_displayFormat; }
    void SetDisplayFormat(const QString &format) { m_displayFormat = format; }

    // Lookup fields: the value of LookupResultField in LookupDataSet at the
    // record whose LookupKeyFields equal this dataset's KeyFields.
    TDataSet *LookupDataSet() const { return m_lookupDataSet; }
    void SetLookupDataSet(TDataSet *dataSet) { m_lookupDataSet = dataSet; }
    QString KeyFields, LookupKeyFields, LookupResultField;

    TFieldNotify OnChange;
    TFieldNotify OnValidate;
    TGetTextEvent OnGetText;
    TSetTextEvent OnSetText;

    bool IsNull() const;
    void Clear();
    virtual bool IsBlob() const { return false; }
    bool IsNumeric() const;

    virtual QString AsString() const;
    virtual void SetAsString(const QString &value);
    virtual int AsInteger() const;
    virtual void SetAsInteger(int value);
    virtual qint64 AsLargeInt() const;
    virtual void SetAsLargeInt(qint64 value);
    virtual double AsFloat() const;
    virtual void SetAsFloat(double value);
    double AsCurrency() const { return AsFloat(); }
    void SetAsCurrency(double value) { SetAsFloat(value); }
    virtual bool AsBoolean() const;
    virtual void SetAsBoolean(bool value);
    virtual TDateTime AsDateTime() const;
    virtual void SetAsDateTime(TDateTime value);
    virtual QByteArray AsBytes() const;
    virtual void SetAsBytes(const QByteArray &value);
    // The natural variant of the value (null for a null value): int, qlonglong,
    // double, bool, QString, QByteArray, QDate, QTime, QDateTime.
    virtual QVariant AsVariant() const;
    virtual void SetAsVariant(const QVariant &value);
    QVariant Value() const { return AsVariant(); }
    void SetValue(const QVariant &value) { SetAsVariant(value); }

    // The edit text and the display text (through OnGetText when set).
    QString Text() const;
    QString DisplayText() const;
    // Sets the value from an edit text (through OnSetText when set).
    void SetText(const QString &text);

    // The value before the current edit, and the value in the store.
    QVariant OldValue() const;

    void LoadFromStream(QIODevice *stream);
    void SaveToStream(QIODevice *stream) const;

    // For the engine: the column of the store that holds the values.
    int StoreColumn() const { return m_column; }
    // Whether a packet may take the stored cell as it lies for the value
    // AsVariant answers (a number, text, byte or boolean cell of the field's
    // own type, read as stored); asked once per packet, the dataset open.
    bool PacketTakesStoredCell() const;
    // The current value as one cell of a packet, as TPacketWriter::Variant
    // writes AsVariant(): a null as null, the stored cell when the packet
    // takes it (PacketTakesStoredCell), else through the variant.
    void WriteToPacket(TPacketWriter &w, bool storedCell) const;

protected:
    explicit TField(TFieldType type, int size = 0);

    virtual int DefaultWidth() const;
    // Raises "Invalid field size" for a size the class cannot hold.
    virtual void CheckSize(int size) const;
    // The default text of the value (the edit text when not displayText).
    virtual QString GetText(bool displayText) const;
    virtual void ApplyText(const QString &text) { SetAsString(text); }
    // True for a class whose AsVariant answers its cell unchanged (no date
    // conversion, no text made over); a class that changes AsVariant, or
    // the AsString or AsBytes it rests on, answers false again.
    virtual bool AsVariantIsStoredCell() const { return false; }

    // Cell access for the subclasses.
    const TColumn *Cell(std::uint32_t *row) const; // nullptr for no row or a null value
    void WriteNull();
    void WriteBool(bool v);
    void WriteInt32(std::int32_t v);
    void WriteInt64(std::int64_t v);
    void WriteDouble(double v);
    void WriteString(const QString &v);
    void WriteBytes(const QByteArray &v);
    // The hot path of every read, for the engine's own classes (field.cpp).
    inline const TColumn *CellInline(std::uint32_t *row) const;
    [[noreturn]] void ConversionError(const QString &typeName) const;
    [[noreturn]] void InvalidValue(const QString &text) const;

private:
    friend class TDataSet;
    template <typename W> void Write(W &&writer);

    TDataSet *m_dataSet = nullptr;
    int m_column = -1;
    const TColumn *m_col = nullptr;             // the slot in the store, while bound
    const std::uint32_t *m_activeRow = nullptr; // the dataset's row the fields show
    QString m_fieldName;
    QString m_displayLabel;
    QString m_displayFormat;
    TFieldType m_dataType;
    TFieldKind m_fieldKind = fkData;
    int m_size;
    int m_displayWidth = 0;
    int m_tag = 0;
    bool m_visible = true;
    bool m_required = false;
    bool m_readOnly = false;
    TProviderFlags m_providerFlags = pfInUpdate | pfInWhere;
    TDataSet *m_lookupDataSet = nullptr;
};

class PLATFORM_EXPORT TStringField : public TField
{
public:
    TStringField() : TField(ftString, 20) {}
    QString ClassName() const override { return QStringLiteral("TStringField"); }
    bool ServesType(TFieldType type) const override { return type == ftString || type == ftFixedChar; }
    QString AsString() const override;
    void SetAsString(const QString &value) override;
    int AsInteger() const override;
    void SetAsInteger(int value) override { SetAsString(QString::number(value)); }
    qint64 AsLargeInt() const override;
    void SetAsLargeInt(qint64 value) override { SetAsString(QString::number(value)); }
    double AsFloat() const override;
    void SetAsFloat(double value) override { SetAsString(FloatToStr(value)); }
    bool AsBoolean() const override;
    void SetAsBoolean(bool value) override { SetAsString(value ? QStringLiteral("T") : QStringLiteral("F")); }
    TDateTime AsDateTime() const override;
    void SetAsDateTime(TDateTime value) override { SetAsString(DateTimeToStr(value)); }
    QVariant AsVariant() const override;

protected:
    bool AsVariantIsStoredCell() const override { return true; }
    int DefaultWidth() const override { return Size() > 0 ? Size() : 20; }
    void CheckSize(int size) const override;
};

class PLATFORM_EXPORT TWideStringField : public TStringField
{
public:
    TWideStringField() { SetDataType(ftWideString); }
    QString ClassName() const override { return QStringLiteral("TWideStringField"); }
};

// A GUID kept as its text "{...}" (size 38).
class PLATFORM_EXPORT TGuidField : public TStringField
{
public:
    TGuidField();
    QString ClassName() const override { return QStringLiteral("TGuidField"); }

protected:
    void CheckSize(int size) const override;
};

class PLATFORM_EXPORT TNumericField : public TField
{
public:
    QString ClassName() const override { return QStringLiteral("TNumericField"); }

protected:
    using TField::TField;
    QString GetText(bool displayText) const override;
};

class PLATFORM_EXPORT TIntegerField : public TNumericField
{
public:
    TIntegerField() : TNumericField(ftInteger) {}
    QString ClassName() const override { return QStringLiteral("TIntegerField"); }
    QString AsString() const override;
    void SetAsString(const QString &value) override;
    int AsInteger() const override;
    void SetAsInteger(int value) override;
    qint64 AsLargeInt() const override { return AsInteger(); }
    void SetAsLargeInt(qint64 value) override;
    double AsFloat() const override { return AsInteger(); }
    void SetAsFloat(double value) override;
    bool AsBoolean() const override { return AsInteger() != 0; }
    void SetAsBoolean(bool value) override { SetAsInteger(value ? 1 : 0); }
    QVariant AsVariant() const override;

protected:
    bool AsVariantIsStoredCell() const override { return true; }
    explicit TIntegerField(TFieldType type) : TNumericField(type) {}
    virtual void CheckRange(qint64 value) const;
    int DefaultWidth() const override { return 11; }
};

class PLATFORM_EXPORT TSmallintField : public TIntegerField
{
public:
    TSmallintField() : TIntegerField(ftSmallint) {}
    QString ClassName() const override { return QStringLiteral("TSmallintField"); }

protected:
    void CheckRange(qint64 value) const override;
    int DefaultWidth() const override { return 6; }
};

class PLATFORM_EXPORT TWordField : public TIntegerField
{
public:
    TWordField() : TIntegerField(ftWord) {}
    QString ClassName() const override { return QStringLiteral("TWordField"); }

protected:
    void CheckRange(qint64 value) const override;
    int DefaultWidth() const override { return 5; }
};

// An auto-increment field: the store numbers new records unless the field is
// writable and a value is given.
class PLATFORM_EXPORT TAutoIncField : public TIntegerField
{
public:
    TAutoIncField();
    QString ClassName() const override { return QStringLiteral("TAutoIncField"); }
};

class PLATFORM_EXPORT TLargeintField : public TNumericField
{
public:
    TLargeintField() : TNumericField(ftLargeint) {}
    QString ClassName() const override { return QStringLiteral("TLargeintField"); }
    QString AsString() const override;
    void SetAsString(const QString &value) override;
    int AsInteger() const override;
    void SetAsInteger(int value) override { SetAsLargeInt(value); }
    qint64 AsLargeInt() const override;
    void SetAsLargeInt(qint64 value) override;
    double AsFloat() const override { return static_cast<double>(AsLargeInt()); }
    void SetAsFloat(double value) override;
    bool AsBoolean() const override { return AsLargeInt() != 0; }
    void SetAsBoolean(bool value) override { SetAsLargeInt(value ? 1 : 0); }
    QVariant AsVariant() const override;

protected:
    bool AsVariantIsStoredCell() const override { return true; }
    int DefaultWidth() const override { return 15; }
};

class PLATFORM_EXPORT TFloatField : public TNumericField
{
public:
    TFloatField() : TNumericField(ftFloat) {}
    QString ClassName() const override { return QStringLiteral("TFloatField"); }
    QString AsString() const override;
    void SetAsString(const QString &value) override;
    int AsInteger() const override;
    void SetAsInteger(int value) override { SetAsFloat(value); }
    qint64 AsLargeInt() const override;
    void SetAsLargeInt(qint64 value) override { SetAsFloat(static_cast<double>(value)); }
    double AsFloat() const override;
    void SetAsFloat(double value) override;
    bool AsBoolean() const override { return AsFloat() != 0; }
    void SetAsBoolean(bool value) override { SetAsFloat(value ? 1 : 0); }
    TDateTime AsDateTime() const override { return AsFloat(); }
    void SetAsDateTime(TDateTime value) override { SetAsFloat(value); }
    QVariant AsVariant() const override;
    // Significant digits of the display text when there is no display
    // format (0: all 15). The edit text always keeps every digit.
    int Precision() const { return m_precision; }
    void SetPrecision(int digits) { m_precision = digits; }

protected:
    explicit TFloatField(TFieldType type) : TNumericField(type) {}
    int DefaultWidth() const override { return 10; }
    QString GetText(bool displayText) const override;
    bool AsVariantIsStoredCell() const override { return true; }

private:
    int m_precision = 0;
};

class PLATFORM_EXPORT TCurrencyField : public TFloatField
{
public:
    TCurrencyField() : TFloatField(ftCurrency) {}
    QString ClassName() const override { return QStringLiteral("TCurrencyField"); }
};

class PLATFORM_EXPORT TBCDField : public TFloatField
{
public:
    TBCDField() : TFloatField(ftBCD) {}
    QString ClassName() const override { return QStringLiteral("TBCDField"); }
};

class PLATFORM_EXPORT TBooleanField : public TField
{
public:
    TBooleanField() : TField(ftBoolean) {}
    QString ClassName() const override { return QStringLiteral("TBooleanField"); }
    QString AsString() const override;
    void SetAsString(const QString &value) override;
    int AsInteger() const override { return AsBoolean() ? 1 : 0; }
    void SetAsInteger(int value) override { SetAsBoolean(value != 0); }
    bool AsBoolean() const override;
    void SetAsBoolean(bool value) override;
    QVariant AsVariant() const override;
    // "True;False" unless changed: the texts for true and false.
    QString DisplayValues = QStringLiteral("True;False");

protected:
    int DefaultWidth() const override { return 5; }
    bool AsVariantIsStoredCell() const override { return true; }
};

class PLATFORM_EXPORT TDateTimeField : public TField
{
public:
    TDateTimeField() : TField(ftDateTime) {}
    QString ClassName() const override { return QStringLiteral("TDateTimeField"); }
    bool ServesType(TFieldType type) const override { return type == ftDateTime || type == ftTimeStamp; }
    QString AsString() const override;
    void SetAsString(const QString &value) override;
    double AsFloat() const override { return AsDateTime(); }
    void SetAsFloat(double value) override { SetAsDateTime(value); }
    TDateTime AsDateTime() const override;
    void SetAsDateTime(TDateTime value) override;
    QVariant AsVariant() const override;
    void SetAsVariant(const QVariant &value) override;

protected:
    explicit TDateTimeField(TFieldType type) : TField(type) {}
    QString GetText(bool displayText) const override;
    int DefaultWidth() const override { return 18; }
};

class PLATFORM_EXPORT TDateField : public TDateTimeField
{
public:
    TDateField() : TDateTimeField(ftDate) {}
    QString ClassName() const override { return QStringLiteral("TDateField"); }

protected:
    int DefaultWidth() const override { return 10; }
};

class PLATFORM_EXPORT TTimeField : public TDateTimeField
{
public:
    TTimeField() : TDateTimeField(ftTime) {}
    QString ClassName() const override { return QStringLiteral("TTimeField"); }

protected:
    int DefaultWidth() const override { return 8; }
};

// Binary data; text set on it is kept as UTF-8.
class PLATFORM_EXPORT TBlobField : public TField
{
public:
    TBlobField() : TField(ftBlob) {}
    QString ClassName() const override { return QStringLiteral("TBlobField"); }
    bool ServesType(TFieldType type) const override
    {
        return type == ftBlob || type == ftGraphic || type == ftBytes || type == ftVarBytes;
    }
    bool IsBlob() const override { return true; }
    QString AsString() const override;
    void SetAsString(const QString &value) override;
    QByteArray AsBytes() const override;
    void SetAsBytes(const QByteArray &value) override;
    QVariant AsVariant() const override;

protected:
    bool AsVariantIsStoredCell() const override { return true; }
    explicit TBlobField(TFieldType type) : TField(type) {}
    QString GetText(bool displayText) const override;
    int DefaultWidth() const override { return 10; }
    void CheckSize(int) const override {}
};

// Long text.
class PLATFORM_EXPORT TMemoField : public TBlobField
{
public:
    TMemoField() : TBlobField(ftMemo) {}
    QString ClassName() const override { return QStringLiteral("TMemoField"); }
    bool ServesType(TFieldType type) const override { return type == ftMemo || type == ftFmtMemo; }

protected:
    explicit TMemoField(TFieldType type) : TBlobField(type) {}
    QString GetText(bool displayText) const override;
};

class PLATFORM_EXPORT TWideMemoField : public TMemoField
{
public:
    TWideMemoField() : TMemoField(ftWideMemo) {}
    QString ClassName() const override { return QStringLiteral("TWideMemoField"); }
};

// Makes a new field of one class. The class of a data type comes from the
// dataset's GetFieldClass, which starts from this table of defaults.
using TFieldClass = std::unique_ptr<TField> (*)();

template <typename F> std::unique_ptr<TField> NewField()
{
    return std::make_unique<F>();
}

// The default field class of a type (nullptr for types without one).
PLATFORM_EXPORT TFieldClass DefaultFieldClass(TFieldType type);
// Replaces the default class of a type for every dataset. Start-up only.
PLATFORM_EXPORT void RegisterFieldClass(TFieldType type, TFieldClass fieldClass);
