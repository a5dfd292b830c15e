// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/engine/frxfunctions.h"

#include "platform/error/zrnerror.h"

#include <QtCore/QDateTime>

namespace {

// Being [[noreturn]], this can stand at any check in the parser without a return after it. The
// message carries the whole declaration, so callers pass the full line and not the fragment that
// failed.
[[noreturn]] void frxfBadDeclaration(const QString &line)
{
    throw EZRNError(QStringLiteral("Неверное объявление функции: %1").arg(line));
}

// Matching ignores case. A name outside these lists is not an error: it maps to Variant, and
// ConvertFrxValue then passes such values through untouched.
TfrxValueType frxfTypeOf(const QString &name)
{
    const QString t = name.toUpper();
    if (t == QLatin1String("STRING") || t == QLatin1String("WIDESTRING") ||
        t == QLatin1String("ANSISTRING") || t == QLatin1String("CHAR"))
        return TfrxValueType::String;
    if (t == QLatin1String("INTEGER") || t == QLatin1String("INT64") || t == QLatin1String("CARDINAL") ||
        t == QLatin1String("WORD") || t == QLatin1String("BYTE") || t == QLatin1String("LONGINT") ||
        t == QLatin1String("SMALLINT"))
        return TfrxValueType::Integer;
    if (t == QLatin1String("EXTENDED") || t == QLatin1String("DOUBLE") || t == QLatin1String("SINGLE") ||
        t == QLatin1String("CURRENCY") || t == QLatin1String("REAL"))
        return TfrxValueType::Float;
    if (t == QLatin1String("TDATETIME") || t == QLatin1String("TDATE"))
        return TfrxValueType::DateTime;
    if (t == QLatin1String("BOOLEAN"))
        return TfrxValueType::Boolean;
    return TfrxValueType::Variant;
}

// A small cursor over one declaration line.
class TfrxDeclScanner
{
public:
    explicit TfrxDeclScanner(const QString &line) : m_s(line) {}

    void SkipBlanks()
    {
        while (m_pos < m_s.size() && m_s[m_pos].isSpace())
            ++m_pos;
    }
    bool AtEnd()
    {
        SkipBlanks();
        return m_pos >= m_s.size();
    }
    // Yields a null QChar at the end of the line, so Take fails there for any real character
    // instead of reading past the text.
    QChar Peek()
    {
        SkipBlanks();
        return m_pos < m_s.size() ? m_s[m_pos] : QChar();
    }
    // Leading blanks are consumed even when the character does not match; the parser can therefore
    // try several separators in a row from the same place.
    bool Take(QChar c)
    {
        if (Peek() != c)
            return false;
        ++m_pos;
        return true;
    }
    // Returns an empty string, with the position back at the start of the word, when the next
    // characters are no identifier. A run starting with a digit counts as none: "2abc" gives an
    // empty result, while "a2" is taken whole. Callers treat empty as a malformed declaration.
    QString Ident()
    {
        SkipBlanks();
        const qsizetype start = m_pos;
        while (m_pos < m_s.size() && (m_s[m_pos].isLetterOrNumber() || m_s[m_pos] == QLatin1Char('_')))
            ++m_pos;
        if (start < m_pos && m_s[start].isDigit())
            m_pos = start;
        return m_s.mid(start, m_pos - start);
    }
    // A default value: a number, True/False, a quoted text, or a lone quote
    // (the declarations write the empty text that way).
    bool DefaultValue(QVariant &out)
    {
        SkipBlanks();
        if (m_pos >= m_s.size())
            return false;
        if (m_s[m_pos] == QLatin1Char('\'')) {
            // A proper literal must be followed by the end of the group.
            QString text;
            qsizetype i = m_pos + 1;
            bool closed = false;
            while (i < m_s.size()) {
                if (m_s[i] == QLatin1Char('\'')) {
                    // A doubled quote inside a literal stands for one quote, so 'a''b' gives a'b.
                    // This must be tested before the quote is taken as the closing one.
                    if (i + 1 < m_s.size() && m_s[i + 1] == QLatin1Char('\'')) {
                        text += QLatin1Char('\'');
                        i += 2;
                        continue;
                    }
                    closed = true;
                    ++i;
                    break;
                }
                text += m_s[i++];
            }
            if (closed) {
                // The closing quote counts only if a separator or the closing parenthesis follows.
                // In (A: String = '; B: String = 'x') the scan from the first quote closes just
                // before x, which is no separator, so the first quote is read as a lone one and B
                // still gets its own default.
                qsizetype j = i;
                while (j < m_s.size() && m_s[j].isSpace())
                    ++j;
                if (j < m_s.size() && QStringLiteral(";,)").contains(m_s[j])) {
                    m_pos = i;
                    out = text;
                    return true;
                }
            }
            // Only the quote itself is stepped over; the text scanned while looking for a closing
            // quote is left for the parser to read as the following parameters.
            ++m_pos; // the lone quote
            out = QString();
            return true;
        }
        const qsizetype start = m_pos;
        if (m_s[m_pos] == QLatin1Char('-') || m_s[m_pos] == QLatin1Char('+'))
            ++m_pos;
        while (m_pos < m_s.size() && (m_s[m_pos].isLetterOrNumber() || m_s[m_pos] == QLatin1Char('.')))
            ++m_pos;
        const QString word = m_s.mid(start, m_pos - start);
        if (word.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
            out = true;
            return true;
        }
        if (word.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
            out = false;
            return true;
        }
        // Integers are tried before floating point so that 5 stays a qlonglong and keeps full
        // precision; -1.5, or a number too large for 64 bits, falls through to double. An empty or
        // unknown word fails both and makes the caller reject the declaration.
        bool ok = false;
        const qlonglong n = word.toLongLong(&ok);
        if (ok) {
            out = n;
            return true;
        }
        const double d = word.toDouble(&ok);
        if (ok) {
            out = d;
            return true;
        }
        return false;
    }

private:
    // Held by reference, so the string given to the constructor must outlive the scanner.
    const QString &m_s;
    qsizetype m_pos = 0;
};

} // namespace

// The count alone is enough for Call, because ParseFunctionDeclaration rejects a required
// parameter after an optional one: the required ones are always the leading ones.
int TfrxFunctionDecl::RequiredCount() const
{
    int n = 0;
    for (const TfrxFunctionParam &p : params)
        if (!p.hasDefault)
            ++n;
    return n;
}

// Reads the line left to right in one pass: kind, name, parameter groups, result type, optional
// semicolon. Any deviation raises, so a returned declaration is complete. An empty pair of
// parentheses is the same as none.
TfrxFunctionDecl ParseFunctionDeclaration(const QString &line)
{
    TfrxFunctionDecl decl;
    decl.declaration = line;
    TfrxDeclScanner s(line);
    const QString kind = s.Ident().toLower();
    if (kind == QLatin1String("procedure"))
        decl.isProcedure = true;
    else if (kind != QLatin1String("function"))
        frxfBadDeclaration(line);
    decl.name = s.Ident();
    if (decl.name.isEmpty())
        frxfBadDeclaration(line);
    if (s.Take(QLatin1Char('('))) {
        if (!s.Take(QLatin1Char(')'))) {
            for (;;) {
                // One prototype collects what a group shares (modifier, type, default) and is
                // copied for each name afterwards. It is created anew per group so nothing carries
                // over to the next one.
                TfrxFunctionParam proto;
                QStringList names;
                QString word = s.Ident();
                const QString lower = word.toLower();
                // All three modifiers are accepted, but only const is recorded; var and out are
                // skipped without a trace in the result.
                if (lower == QLatin1String("const") || lower == QLatin1String("var") ||
                    lower == QLatin1String("out")) {
                    proto.isConst = lower == QLatin1String("const");
                    word = s.Ident();
                }
                if (word.isEmpty())
                    frxfBadDeclaration(line);
                names << word;
                while (s.Take(QLatin1Char(','))) {
                    word = s.Ident();
                    if (word.isEmpty())
                        frxfBadDeclaration(line);
                    names << word;
                }
                // The type is optional; without it proto.type keeps its initial value.
                if (s.Take(QLatin1Char(':'))) {
                    proto.typeName = s.Ident();
                    if (proto.typeName.isEmpty())
                        frxfBadDeclaration(line);
                    proto.type = frxfTypeOf(proto.typeName);
                }
                if (s.Take(QLatin1Char('='))) {
                    // A default may belong to one name only: A, B: Integer = 1 is rejected.
                    if (names.size() != 1 || !s.DefaultValue(proto.defaultValue))
                        frxfBadDeclaration(line);
                    proto.hasDefault = true;
                    // Converting here lets Call hand the default on as it is, and makes a default
                    // that does not fit its type fail when the declaration is parsed, not at the
                    // first call.
                    proto.defaultValue = ConvertFrxValue(proto.defaultValue, proto.type);
                }
                // The group A, B: Integer becomes two parameters of the same type, in written
                // order, which is the order Call matches arguments in.
                for (const QString &n : names) {
                    TfrxFunctionParam p = proto;
                    p.name = n;
                    decl.params << p;
                }
                if (s.Take(QLatin1Char(')')))
                    break;
                // A comma reaches this point only after a type or a default, since commas between
                // bare names were consumed above. It then separates groups just as a semicolon
                // does.
                if (!s.Take(QLatin1Char(';')) && !s.Take(QLatin1Char(',')))
                    frxfBadDeclaration(line);
            }
        }
    }
    if (s.Take(QLatin1Char(':'))) {
        if (decl.isProcedure)
            frxfBadDeclaration(line);
        decl.resultTypeName = s.Ident();
        if (decl.resultTypeName.isEmpty())
            frxfBadDeclaration(line);
        decl.resultType = frxfTypeOf(decl.resultTypeName);
    }
    s.Take(QLatin1Char(';'));
    // Leftover text is an error, so a declaration is never accepted on the strength of its
    // beginning alone.
    if (!s.AtEnd())
        frxfBadDeclaration(line);
    // A parameter without a default after one with a default could never be left out.
    bool defaults = false;
    for (const TfrxFunctionParam &p : decl.params) {
        if (defaults && !p.hasDefault)
            frxfBadDeclaration(line);
        defaults = defaults || p.hasDefault;
    }
    return decl;
}

// Shared by defaults, call arguments and results. Null or invalid input becomes the type's empty
// value ('', 0, 0.0, False), but stays an invalid variant for dates. Text that cannot be read
// raises for numbers and dates.
QVariant ConvertFrxValue(const QVariant &value, TfrxValueType type)
{
    if (type == TfrxValueType::Variant)
        return value;
    const bool null = !value.isValid() || value.isNull();
    switch (type) {
    case TfrxValueType::String:
        return null ? QString() : value.toString();
    case TfrxValueType::Integer: {
        if (null)
            return qlonglong(0);
        // Doubles are rounded, not truncated: 2.7 gives 3. They need their own branch because the
        // path below parses text and would refuse "2.7".
        if (value.typeId() == QMetaType::Double)
            return qlonglong(qRound64(value.toDouble()));
        bool ok = false;
        const qlonglong n = value.toString().trimmed().toLongLong(&ok);
        // A Boolean has the text "true" or "false", which does not parse as a number, so it is
        // exempted here and becomes 1 or 0 below.
        if (!ok && value.typeId() != QMetaType::Bool)
            throw EZRNError(QStringLiteral("\"%1\" не является целым числом").arg(value.toString()));
        return ok ? n : qlonglong(value.toBool());
    }
    case TfrxValueType::Float: {
        if (null)
            return 0.0;
        bool ok = false;
        double d = value.toDouble(&ok);
        if (!ok) {
            // Second attempt for a decimal comma: "12,5" fails as it stands and is read as 12.5.
            d = value.toString().trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
            if (!ok)
                throw EZRNError(QStringLiteral("\"%1\" не является числом").arg(value.toString()));
        }
        return d;
    }
    case TfrxValueType::DateTime: {
        if (null)
            return QVariant();
        if (value.typeId() == QMetaType::QDate || value.typeId() == QMetaType::QDateTime)
            return value;
        const QString text = value.toString().trimmed();
        for (const char *fmt : {"dd.MM.yyyy", "dd.MM.yyyy hh:mm:ss", "yyyy-MM-dd", "yyyy-MM-ddThh:mm:ss"}) {
            const QDateTime dt = QDateTime::fromString(text, QString::fromLatin1(fmt));
            // A result at midnight is reduced to a plain date, even if the time was written out:
            // "05.03.2024 00:00:00" gives a QDate, "05.03.2024 10:15:00" a QDateTime.
            if (dt.isValid())
                return dt.time() == QTime(0, 0) ? QVariant(dt.date()) : QVariant(dt);
        }
        throw EZRNError(QStringLiteral("\"%1\" не является датой").arg(text));
    }
    case TfrxValueType::Boolean:
        if (null)
            return false;
        // Text is true only as "true" or "1", ignoring case and outer blanks; other text gives
        // False without an error, unlike the number types.
        if (value.typeId() == QMetaType::QString) {
            const QString t = value.toString().trimmed().toLower();
            return t == QLatin1String("true") || t == QLatin1String("1");
        }
        return value.toBool();
    case TfrxValueType::Variant:
        break;
    }
    return value;
}

// Parsing comes first, so a malformed declaration raises before the table changes. The upper-cased
// key is what makes lookups ignore case.
void TfrxFunctionTable::Add(const QString &declaration, const QString &category)
{
    TfrxFunctionDecl decl = ParseFunctionDeclaration(declaration);
    decl.category = category;
    m_decls.insert(decl.name.toUpper(), decl);
}

// The pointer refers to the table's own entry: don't keep it across changes to the table. Null
// means the name is not declared.
const TfrxFunctionDecl *TfrxFunctionTable::Find(const QString &name) const
{
    auto it = m_decls.constFind(name.toUpper());
    return it == m_decls.cend() ? nullptr : &*it;
}

// Lists the names as spelled in their declarations, not the upper-cased keys. The sort is
// case-sensitive, so capitals come before small letters.
QStringList TfrxFunctionTable::Names() const
{
    QStringList out;
    for (const TfrxFunctionDecl &d : m_decls)
        out << d.name;
    out.sort();
    return out;
}

// Checks the argument count, converts and completes the arguments, runs the handler, then converts
// the result. Everything sits inside one try so that a failure at any step is reported with the
// function's name.
QVariant TfrxFunctionTable::Call(const QString &name, const QVariantList &args) const
{
    const QString upper = name.toUpper();
    try {
        const TfrxFunctionDecl *decl = Find(upper);
        if (!decl)
            throw EZRNError(QStringLiteral("функция не объявлена"));
        if (args.size() > decl->params.size())
            throw EZRNError(QStringLiteral("слишком много параметров: %1 вместо %2")
                                .arg(args.size())
                                .arg(decl->params.size()));
        if (args.size() < decl->RequiredCount())
            throw EZRNError(QStringLiteral("не хватает параметров: %1 вместо %2")
                                .arg(args.size())
                                .arg(decl->RequiredCount()));
        QVariantList full;
        for (qsizetype i = 0; i < decl->params.size(); ++i) {
            const TfrxFunctionParam &p = decl->params[i];
            // The handler always receives one value per declared parameter. For F(A: Integer; B:
            // Integer = 5) called with '3' alone, the list is 3, 5.
            full << (i < args.size() ? ConvertFrxValue(args[i], p.type) : p.defaultValue);
        }
        // Without a handler a call gives an empty variant, but only after the checks above, so a
        // wrong name or argument still raises.
        if (!m_handler)
            return QVariant();
        // The handler gets the name upper-cased, however the caller spelled it, and has to compare
        // against that form.
        const QVariant result = m_handler(upper, full);
        if (decl->isProcedure)
            return QVariant();
        // the script engine hands a result on as the variant it is: a text
        // from a function declared with a number result stays that text
        try {
            return ConvertFrxValue(result, decl->resultType);
        } catch (const EZRNError &) {
            return result;
        }
    } catch (const EZRNError &e) {
        // Also reached by errors the handler raises. Its original message is kept in the
        // parentheses, so a handler that itself goes through Call yields nested messages,
        // outermost function first.
        throw EZRNError(QStringLiteral("Ошибка при вызове функции %1 (%2)").arg(upper, e.message()));
    } catch (const std::exception &e) {
        throw EZRNError(
            QStringLiteral("Ошибка при вызове функции %1 (%2)").arg(upper, QString::fromUtf8(e.what())));
    }
}
