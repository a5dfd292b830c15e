// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/db/filterexpr_p.h"

#include "platform/db/datapacket.h"
#include "platform/db/dataset.h"
#include "platform/db/dberrors.h"

// Turns a filter text into a tree of nodes and evaluates that tree against the current values of
// the dataset's fields. Parsing is by recursive descent with one token read ahead: parseOr calls
// parseAnd, which calls parseNot, which calls parseComparison or, for a parenthesis, parseOr
// again, so NOT binds tighter than AND, and AND tighter than OR. Fields are looked up while
// parsing and kept as plain pointers, so they must outlive the expression. Matches walks the
// finished tree and reads the field values afresh on each call.
struct TFilterExpr::TNode
{
    enum Kind { And, Or, Not, Compare, IsNull, IsNotNull } kind = Compare;
    // Holds one of =, <>, <, >, <= and >=; a != in the text arrives here as <>.
    QString op;
    // Not uses left alone; Compare and the two null tests use neither.
    std::unique_ptr<TNode> left, right;
    TField *field = nullptr;      // left operand of a comparison
    TField *otherField = nullptr; // right operand when it is a field
    QVariant literal;             // right operand otherwise
};

namespace {

struct TFilterToken
{
    enum Kind { End, Name, Text, Number, Op, LParen, RParen } kind = End;
    QString text;
};

class TFilterParser
{
public:
    // The first token is read here, because the parse methods start by looking at m_tok.
    TFilterParser(const QString &text, TDataSet *ds) : m_text(text), m_ds(ds) { advance(); }

    std::unique_ptr<TFilterExpr::TNode> parseOr()
    {
        auto left = parseAnd();
        while (isWord(u"OR")) {
            advance();
            auto n = std::make_unique<TFilterExpr::TNode>();
            n->kind = TFilterExpr::TNode::Or;
            n->left = std::move(left);
            n->right = parseAnd();
            // The finished node becomes the left side of the next one, so a OR b OR c groups as (a
            // OR b) OR c.
            left = std::move(n);
        }
        return left;
    }

    // Parsing stops at the first token that cannot continue the condition. In "A = 1 B" that is B,
    // and without this check the rest of the text would be silently ignored.
    void expectEnd()
    {
        if (m_tok.kind != TFilterToken::End)
            fail();
    }

private:
    // Callers rely on this not returning: they go on to use the token without testing it again.
    [[noreturn]] void fail() const
    {
        DatabaseError(QStringLiteral("Filter expression incorrectly terminated: %1").arg(m_text));
    }

    // Keywords have no token kind of their own; they arrive as names and are recognised here, in
    // any letter case.
    bool isWord(const char16_t *w) const
    {
        return m_tok.kind == TFilterToken::Name &&
               m_tok.text.compare(QStringView(w), Qt::CaseInsensitive) == 0;
    }

    void advance()
    {
        while (m_pos < m_text.size() && m_text[m_pos].isSpace())
            ++m_pos;
        // A default token has the kind End, so running out of text needs nothing more than the
        // return below.
        m_tok = TFilterToken();
        if (m_pos >= m_text.size())
            return;
        const QChar c = m_text[m_pos];
        if (c == u'(' || c == u')') {
            m_tok.kind = c == u'(' ? TFilterToken::LParen : TFilterToken::RParen;
            ++m_pos;
        } else if (c == u'\'') {
            QString s;
            ++m_pos;
            for (;;) {
                if (m_pos >= m_text.size())
                    fail();
                if (m_text[m_pos] == u'\'') {
                    // A doubled quote stands for one quote, so 'it''s' gives it's. The pair has to
                    // be looked for before the text is closed, or it would end at the first inner
                    // quote.
                    if (m_pos + 1 < m_text.size() && m_text[m_pos + 1] == u'\'') {
                        s += u'\'';
                        m_pos += 2;
                        continue;
                    }
                    ++m_pos;
                    break;
                }
                s += m_text[m_pos++];
            }
            m_tok = {TFilterToken::Text, s};
        } else if (c == u'[') {
            // A bracketed name runs to the next "]" and is taken as it stands, so it can hold
            // spaces and signs that would end a bare name.
            const qsizetype end = m_text.indexOf(u']', m_pos);
            if (end < 0)
                fail();
            m_tok = {TFilterToken::Name, m_text.mid(m_pos + 1, end - m_pos - 1)};
            m_pos = end + 1;
        } else if (c.isDigit() ||
                   ((c == u'-' || c == u'.') && m_pos + 1 < m_text.size() && m_text[m_pos + 1].isDigit())) {
            // The first character is taken unchecked, as it may be a minus or a point. The scan
            // takes any further points too: 1.2.3 becomes one token, and TryStrToFloat decides
            // later whether it is a number.
            const qsizetype start = m_pos++;
            while (m_pos < m_text.size() && (m_text[m_pos].isDigit() || m_text[m_pos] == u'.'))
                ++m_pos;
            m_tok = {TFilterToken::Number, m_text.mid(start, m_pos - start)};
        } else if (c == u'=' || c == u'<' || c == u'>' || c == u'!') {
            QString op(c);
            ++m_pos;
            // The second character is joined first and the pair checked afterwards, so == or => is
            // read whole and then refused by the list below, as is a lone "!".
            if (m_pos < m_text.size() && (m_text[m_pos] == u'=' || m_text[m_pos] == u'>'))
                op += m_text[m_pos++];
            if (op == u"!=")
                op = QStringLiteral("<>");
            static const QStringList valid = {QStringLiteral("="),  QStringLiteral("<>"),
                                              QStringLiteral("<"),  QStringLiteral(">"),
                                              QStringLiteral("<="), QStringLiteral(">=")};
            if (!valid.contains(op))
                fail();
            m_tok = {TFilterToken::Op, op};
        } else if (c.isLetter() || c == u'_') {
            const qsizetype start = m_pos;
            while (m_pos < m_text.size() && (m_text[m_pos].isLetterOrNumber() || m_text[m_pos] == u'_'))
                ++m_pos;
            m_tok = {TFilterToken::Name, m_text.mid(start, m_pos - start)};
        } else {
            fail();
        }
    }

    std::unique_ptr<TFilterExpr::TNode> parseAnd()
    {
        auto left = parseNot();
        while (isWord(u"AND")) {
            advance();
            auto n = std::make_unique<TFilterExpr::TNode>();
            n->kind = TFilterExpr::TNode::And;
            n->left = std::move(left);
            n->right = parseNot();
            left = std::move(n);
        }
        return left;
    }

    std::unique_ptr<TFilterExpr::TNode> parseNot()
    {
        if (isWord(u"NOT")) {
            advance();
            auto n = std::make_unique<TFilterExpr::TNode>();
            n->kind = TFilterExpr::TNode::Not;
            // Calling itself lets NOT repeat and limits it to the next operand: NOT A = 1 AND B =
            // 2 means (NOT A = 1) AND B = 2.
            n->left = parseNot();
            return n;
        }
        if (m_tok.kind == TFilterToken::LParen) {
            advance();
            // Starting again at the loosest operator is what lets parentheses override the usual
            // binding.
            auto inner = parseOr();
            if (m_tok.kind != TFilterToken::RParen)
                fail();
            advance();
            return inner;
        }
        return parseComparison();
    }

    std::unique_ptr<TFilterExpr::TNode> parseComparison()
    {
        if (m_tok.kind != TFilterToken::Name)
            fail();
        auto n = std::make_unique<TFilterExpr::TNode>();
        n->field = m_ds->FieldByName(m_tok.text);
        advance();
        if (isWord(u"IS")) {
            advance();
            n->kind = TFilterExpr::TNode::IsNull;
            if (isWord(u"NOT")) {
                n->kind = TFilterExpr::TNode::IsNotNull;
                advance();
            }
            if (!isWord(u"NULL"))
                fail();
            advance();
            return n;
        }
        if (m_tok.kind != TFilterToken::Op)
            fail();
        n->op = m_tok.text;
        advance();
        if (isWord(u"NULL")) {
            if (n->op != u"=" && n->op != u"<>")
                fail();
            // These become null tests because a Compare node is false whenever either side is
            // null, so = NULL could never match as a comparison.
            n->kind = n->op == u"=" ? TFilterExpr::TNode::IsNull : TFilterExpr::TNode::IsNotNull;
            advance();
            return n;
        }
        switch (m_tok.kind) {
        case TFilterToken::Text:
            n->literal = m_tok.text;
            break;
        case TFilterToken::Number: {
            double v = 0;
            if (!TryStrToFloat(m_tok.text, &v))
                fail();
            n->literal = v;
            break;
        }
        // TRUE and FALSE are tested before the field lookup and stored as a bool, which counts as
        // 1 or 0 against a numeric or boolean field.
        case TFilterToken::Name:
            if (isWord(u"TRUE") || isWord(u"FALSE"))
                n->literal = isWord(u"TRUE");
            else
                n->otherField = m_ds->FieldByName(m_tok.text);
            break;
        default:
            fail();
        }
        advance();
        return n;
    }

    QString m_text;
    TDataSet *m_ds;
    qsizetype m_pos = 0;
    TFilterToken m_tok;
};

// Three-way comparison of a field's current value with a literal or another
// field; `ok` false when they cannot be compared (a null on either side).
int compareFilterOperands(const TFilterExpr::TNode &n, TFilterOptions options, bool *ok, bool *prefix)
{
    *ok = false;
    *prefix = false;
    const TField *f = n.field;
    if (f->IsNull() || (n.otherField && n.otherField->IsNull()))
        return 0;
    *ok = true;
    const QVariant right = n.otherField ? n.otherField->AsVariant() : n.literal;
    // The type of the left field decides how both sides compare. A quoted '10' against a numeric
    // field holding 9 compares as numbers, so 9 is less; as texts it would be greater.
    if (f->IsNumeric() || f->DataType() == ftBoolean) {
        double r = 0;
        if (right.typeId() == QMetaType::QString) {
            if (!TryStrToFloat(right.toString(), &r))
                DatabaseError(QStringLiteral("Type mismatch in expression"));
        } else {
            r = right.toDouble();
        }
        const double l = f->AsFloat();
        return l < r ? -1 : (l > r ? 1 : 0);
    }
    if (f->DataType() == ftDate || f->DataType() == ftTime || f->DataType() == ftDateTime ||
        f->DataType() == ftTimeStamp) {
        TDateTime r = 0;
        if (!VariantToDateTime(right, &r))
            DatabaseError(QStringLiteral("Type mismatch in expression"));
        const TDateTime l = f->AsDateTime();
        return l < r ? -1 : (l > r ? 1 : 0);
    }
    QString r = right.toString();
    const Qt::CaseSensitivity cs = (options & foCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    QString l = f->AsString();
    // For 'Ab*' the star is dropped and the field's text cut to two characters, so Abc equals Ab,
    // while a shorter value stays whole and differs. The cut applies to every operator, not just
    // =. A lone '*' leaves an empty text, which equals any value that is not null.
    if (!(options & foNoPartialCompare) && !n.otherField && r.endsWith(u'*')) {
        r.chop(1);
        *prefix = true;
        l.truncate(r.size());
    }
    const int c = l.compare(r, cs);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool evalFilterNode(const TFilterExpr::TNode &n, TFilterOptions options)
{
    switch (n.kind) {
    case TFilterExpr::TNode::And:
        return evalFilterNode(*n.left, options) && evalFilterNode(*n.right, options);
    case TFilterExpr::TNode::Or:
        return evalFilterNode(*n.left, options) || evalFilterNode(*n.right, options);
    case TFilterExpr::TNode::Not:
        return !evalFilterNode(*n.left, options);
    case TFilterExpr::TNode::IsNull:
        return n.field->IsNull();
    case TFilterExpr::TNode::IsNotNull:
        return !n.field->IsNull();
    case TFilterExpr::TNode::Compare:
        break;
    }
    // With a null on either side the result is false for each operator, <> included. There is no
    // third "unknown" result, so NOT (A = 1) is true when A is null.
    bool ok = false, prefix = false;
    const int c = compareFilterOperands(n, options, &ok, &prefix);
    if (!ok)
        return false;
    if (n.op == u"=")
        return c == 0;
    if (n.op == u"<>")
        return c != 0;
    if (n.op == u"<")
        return c < 0;
    if (n.op == u">")
        return c > 0;
    if (n.op == u"<=")
        return c <= 0;
    // Only >= is left here, as the parser lets no other operator through.
    return c >= 0;
}

} // namespace

// Defined here because TNode is complete only in this file, and deleting m_root needs the complete
// type.
TFilterExpr::~TFilterExpr() = default;

std::unique_ptr<TFilterExpr> TFilterExpr::Parse(const QString &text, TDataSet *dataSet)
{
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<TFilterExpr> e(new TFilterExpr);
    TFilterParser p(text, dataSet);
    e->m_root = p.parseOr();
    p.expectEnd();
    return e;
}

// m_root is set in each expression a caller can hold, since Parse either fills it or raises an
// error.
bool TFilterExpr::Matches(TFilterOptions options) const
{
    return evalFilterNode(*m_root, options);
}
