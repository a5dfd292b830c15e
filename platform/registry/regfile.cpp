// SPDX-License-Identifier: GPL-3.0-or-later
// Export and import of registry keys in the text ".reg" format of the system's
// registry tool.
#include "platform/registry/registry.h"

#include "platform/encoding/codepage.h"
#include "platform/registry/regstore_p.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSaveFile>
#include <QtCore/QStringDecoder>

#include <algorithm>

namespace {

// Writes a stored registry subtree as UTF-16 text and turns such text back into changes to the
// store. An import decodes the file, parses all of it into a list of operations, filters the list
// and only then applies it, root by root; since the parser throws at the first bad entry, a
// malformed file changes nothing. The quoting and hex helpers of the writer mirror readQuoted and
// readHex of the parser, so a change to one side needs the other.
constexpr char s_regFileHeader5[] = "Windows Registry Editor Version 5.00";
constexpr char s_regFileHeader4[] = "REGEDIT4";

// Puts a backslash before the two characters that readQuoted treats specially, so C:\a is written
// as "C:\\a".
QString regFileQuote(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == u'\\' || c == u'"')
            out += u'\\';
        out += c;
    }
    return out + u'"';
}

// Two lower-case digits for each byte, all on one line however long: the bytes 1 and 171 give
// 01,ab. No bytes give an empty text, which readHex reads back as no bytes.
QString regFileHex(const QByteArray &bytes)
{
    QStringList parts;
    parts.reserve(bytes.size());
    for (const char b : bytes)
        parts.append(QStringLiteral("%1").arg(static_cast<unsigned char>(b), 2, 16, QLatin1Char('0')));
    return parts.join(u',');
}

QString regFileEntry(const TRegValue &v)
{
    // The empty name is the key's default value; parseValue reads @ back as an empty name.
    QString entry = v.name.isEmpty() ? QStringLiteral("@") : regFileQuote(v.name);
    entry += u'=';
    switch (v.type) {
    case TRegDataType::rdInteger:
        // The cast to quint32 keeps a negative number within eight digits: -1 becomes
        // dword:ffffffff, and 10 is padded to dword:0000000a.
        entry +=
            QStringLiteral("dword:%1").arg(static_cast<quint32>(v.data.toInt()), 8, 16, QLatin1Char('0'));
        break;
    case TRegDataType::rdBinary:
        entry += QStringLiteral("hex:") + regFileHex(v.data.toByteArray());
        break;
    default: {
        const QString text = v.data.toString();
        // Line breaks cannot stand inside a quoted value; the tool writes such
        // texts as REG_SZ bytes (UTF-16, with the terminating zero).
        if (text.contains(u'\n') || text.contains(u'\r') || text.contains(QChar(0))) {
            // The bytes are copied in memory order: on a little-endian machine the letter A and a
            // line feed give hex(1):41,00,0a,00,00,00.
            QByteArray bytes(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
            bytes.append(2, '\0');
            entry += QStringLiteral("hex(1):") + regFileHex(bytes);
        } else {
            entry += regFileQuote(text);
        }
        break;
    }
    }
    return entry;
}

// Writes the key's section with its values, then each child as a section of its own, depth first.
// The filter sees the finished entry text, such as "Width"=dword:0000000a; an empty filter keeps
// everything. A key whose values are all rejected still gets its section line, so an import
// creates it.
void regFileWriteKey(const TRegNode &node, const QString &path, QString *out,
                     const std::function<bool(const QString &)> &keepEntry)
{
    *out += u'[' + path + QStringLiteral("]\r\n");
    for (const TRegValue &v : node.values) {
        const QString entry = regFileEntry(v);
        if (!keepEntry || keepEntry(entry))
            *out += entry + QStringLiteral("\r\n");
    }
    *out += QStringLiteral("\r\n");
    for (const auto &child : node.keys)
        regFileWriteKey(*child, path + u'\\' + child->name, out, keepEntry);
}

// "HKCU\a\b" into the root and the path below it.
bool regFileSplitKey(const QString &key, HKEY *root, QString *path)
{
    QStringList parts = RegSplitPath(key);
    // An empty key or an unknown root name ends here, with the path left unset. A root name alone
    // succeeds with an empty path.
    if (parts.isEmpty() || !RegistryRootFromName(parts.first(), root))
        return false;
    parts.removeFirst();
    *path = parts.join(u'\\');
    return true;
}

// One change read from a file, applied later in file order.
struct TRegFileOp
{
    enum Kind { CreateKey, DeleteKey, SetValue, DeleteValue } kind;
    HKEY root;
    QString path;
    // For DeleteValue only the name is filled in; the two key operations leave it at its default.
    TRegValue value;
};

// Holds the state of one parse: the current section and the operations collected so far. parse()
// does not reset it, so each file needs its own object.
class TRegFileParser
{
public:
    TRegFileParser(const QString &fileName) : m_fileName(fileName) {}

    QList<TRegFileOp> parse(const QString &text)
    {
        const QStringList lines = text.split(u'\n');
        bool header = false;
        // One entry gathered across continued lines: "hex:01,\" followed by "  02" becomes
        // hex:01,02. startLine remembers where it began, for error messages.
        QString logical;
        int startLine = 0;
        for (int i = 0; i < lines.size(); ++i) {
            QString line = lines[i];
            if (line.endsWith(u'\r'))
                line.chop(1);
            if (logical.isEmpty()) {
                startLine = i + 1;
                logical = line;
            } else {
                logical += line.trimmed();
            }
            // A value's hex list may continue on the next line after a "\".
            if (logical.endsWith(u'\\') && !logical.startsWith(u'[')) {
                logical.chop(1);
                continue;
            }
            const QString entry = logical.trimmed();
            logical.clear();
            m_line = startLine;
            if (entry.isEmpty() || entry.startsWith(u';'))
                continue;
            // The first entry that is neither blank nor a comment must be a header. Both accepted
            // headers lead to the same parsing.
            if (!header) {
                if (entry != QLatin1String(s_regFileHeader5) && entry != QLatin1String(s_regFileHeader4))
                    fail(QStringLiteral("нет заголовка файла реестра"));
                header = true;
                continue;
            }
            if (entry.startsWith(u'['))
                parseKey(entry);
            else
                parseValue(entry);
        }
        // Reached by a file that is empty or has only blank and comment lines.
        if (!header)
            fail(QStringLiteral("нет заголовка файла реестра"));
        return m_ops;
    }

private:
    [[noreturn]] void fail(const QString &why) const
    {
        throw ERegistryException(QStringLiteral("Ошибка в файле реестра \"%1\", строка %2: %3")
                                     .arg(QDir::toNativeSeparators(m_fileName))
                                     .arg(m_line)
                                     .arg(why));
    }

    void parseKey(const QString &entry)
    {
        if (!entry.endsWith(u']'))
            fail(QStringLiteral("незакрытое имя раздела"));
        // Cuts off both brackets: [-HKCU\a] leaves -HKCU\a, where the leading minus asks for the
        // key's deletion.
        QString key = entry.mid(1, entry.size() - 2);
        const bool remove = key.startsWith(u'-');
        if (remove)
            key.remove(0, 1);
        HKEY root;
        QString path;
        if (!regFileSplitKey(key, &root, &path))
            fail(QStringLiteral("раздел \"%1\" не поддерживается").arg(key));
        // After a deleted section parseValue refuses values until a section that is not a deletion
        // begins.
        m_hasKey = !remove;
        m_root = root;
        m_path = path;
        m_ops.append({remove ? TRegFileOp::DeleteKey : TRegFileOp::CreateKey, root, path, {}});
    }

    // A quoted text from `pos`; `pos` ends after the closing quote.
    QString readQuoted(const QString &entry, int *pos) const
    {
        QString out;
        int i = *pos + 1;
        for (; i < entry.size(); ++i) {
            const QChar c = entry[i];
            // A backslash stands for whatever character follows it, so an escaped quote does not
            // end the text and a doubled backslash gives one.
            if (c == u'\\' && i + 1 < entry.size()) {
                out += entry[++i];
            } else if (c == u'"') {
                *pos = i + 1;
                return out;
            } else {
                out += c;
            }
        }
        fail(QStringLiteral("незакрытые кавычки"));
    }

    QByteArray readHex(const QString &list) const
    {
        QByteArray bytes;
        // Skipping empty parts allows an empty list and a trailing comma. 0a,ff gives the bytes 10
        // and 255, while 100 is refused as greater than 0xFF.
        for (const QString &part : list.split(u',', Qt::SkipEmptyParts)) {
            bool ok = false;
            const uint b = part.trimmed().toUInt(&ok, 16);
            if (!ok || b > 0xFF)
                fail(QStringLiteral("неверные двоичные данные"));
            bytes += static_cast<char>(b);
        }
        return bytes;
    }

    void parseValue(const QString &entry)
    {
        if (!m_hasKey)
            fail(QStringLiteral("параметр вне раздела"));
        int pos = 0;
        QString name;
        if (entry.startsWith(u'@'))
            pos = 1;
        else if (entry.startsWith(u'"'))
            name = readQuoted(entry, &pos);
        else
            fail(QStringLiteral("неверное имя параметра"));
        // Trimming here and after the sign lets spaces stand around the equals sign.
        const QString rest = entry.mid(pos).trimmed();
        if (!rest.startsWith(u'='))
            fail(QStringLiteral("нет знака \"=\""));
        const QString data = rest.mid(1).trimmed();
        TRegFileOp op{TRegFileOp::SetValue, m_root, m_path, {}};
        // Only a bare minus deletes the value; a quoted one is ordinary text.
        if (data == u'-') {
            op.kind = TRegFileOp::DeleteValue;
            op.value.name = name;
        } else if (data.startsWith(u'"')) {
            int p = 0;
            const QString text = readQuoted(data, &p);
            // p stands just after the closing quote, so anything behind it, even a comment, makes
            // the entry invalid.
            if (p != data.size())
                fail(QStringLiteral("лишние знаки после значения"));
            op.value = TRegValue::String(name, text);
        } else if (data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
            bool ok = false;
            const QString digits = data.mid(6);
            const uint number = digits.toUInt(&ok, 16);
            // The length is checked apart from the conversion, which would accept more than eight
            // digits when the extra ones are leading zeros. ffffffff is stored as -1.
            if (!ok || digits.size() > 8)
                fail(QStringLiteral("неверное число"));
            op.value = TRegValue::Integer(name, static_cast<int>(number));
        } else if (data.startsWith(QLatin1String("hex"), Qt::CaseInsensitive)) {
            const int colon = data.indexOf(u':');
            if (colon < 0)
                fail(QStringLiteral("неверные двоичные данные"));
            const QString kind = data.left(colon).toLower();
            const QByteArray bytes = readHex(data.mid(colon + 1));
            // Both kinds hold UTF-16 text (REG_SZ and REG_EXPAND_SZ in Windows) and are stored
            // alike, as a string.
            if (kind == QLatin1String("hex(1)") || kind == QLatin1String("hex(2)")) {
                QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()),
                                                  bytes.size() / 2);
                // The terminating zero belongs to the file's bytes, not to the text.
                while (text.endsWith(QChar(0)))
                    text.chop(1);
                op.value = TRegValue::String(name, text);
            } else if (kind == QLatin1String("hex(4)") && bytes.size() == 4) {
                // The lowest byte comes first, so 0a,00,00,00 is 10. The step through unsigned
                // char keeps a byte of 0x80 or more from spreading its sign into the higher bits.
                const auto u = [&](int i) {
                    return static_cast<quint32>(static_cast<unsigned char>(bytes[i]));
                };
                op.value =
                    TRegValue::Integer(name, static_cast<int>(u(0) | u(1) << 8 | u(2) << 16 | u(3) << 24));
            } else {
                // Takes plain hex and every kind not handled above, also a hex(4) that is not four
                // bytes long; the bytes are kept as they are, without the type number.
                op.value = TRegValue::Binary(name, bytes);
            }
        } else {
            fail(QStringLiteral("неизвестный тип значения"));
        }
        m_ops.append(op);
    }

    QString m_fileName;
    QList<TRegFileOp> m_ops;
    // Where the current entry begins, counted from 1; fail() puts it into the message.
    int m_line = 0;
    bool m_hasKey = false;
    HKEY m_root = HKEY_CURRENT_USER;
    QString m_path;
};

// A byte order mark decides first: FF FE means UTF-16, EF BB BF means UTF-8. Unmarked bytes count
// as UTF-8 when they decode without an error, which includes plain ASCII.
QString regFileDecode(const QByteArray &bytes)
{
    if (bytes.startsWith("\xFF\xFE"))
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2),
                                  (bytes.size() - 2) / 2);
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    return AnsiToWideText(bytes); // the older tool wrote the ANSI code page
}

} // namespace

bool RegExportKey(const QString &key, const QString &file,
                  const std::function<bool(const QString &entry)> &keepEntry)
{
    HKEY root;
    QString path;
    if (!regFileSplitKey(key, &root, &path))
        return false;
    QString text = QLatin1String(s_regFileHeader5) + QStringLiteral("\r\n\r\n");
    bool found = false;
    TRegStore::Read(root, [&](const TRegNode &tree) {
        const TRegNode *node = tree.find(path);
        if (!node)
            return;
        found = true;
        QStringList parts = RegSplitPath(path);
        // The key as stored, whatever the letter case the caller used.
        QString stored = RegistryRootName(root);
        const TRegNode *walk = &tree;
        for (const QString &part : parts) {
            // Relies on find(path) having succeeded above: each part is taken to exist, so the
            // answer is used without a test.
            walk = walk->findKey(part);
            stored += u'\\' + walk->name;
        }
        regFileWriteKey(*node, stored, &text, keepEntry);
    });
    // A missing key is reported before the target file is touched.
    if (!found)
        return false;
    // QSaveFile replaces the target only in commit(), so a failed export leaves an existing file
    // as it was.
    QSaveFile out(file);
    // This mark sends regFileDecode into its UTF-16 branch when the file is imported.
    QByteArray bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw ERegistryException(QStringLiteral("Не удалось записать файл \"%1\": %2")
                                     .arg(QDir::toNativeSeparators(file), out.errorString()));
    return true;
}

void RegImportFile(const QString &file, const TRegImportFilter &accept)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        throw ERegistryException(QStringLiteral("Не удалось открыть файл реестра \"%1\": %2")
                                     .arg(QDir::toNativeSeparators(file), in.errorString()));
    QList<TRegFileOp> ops = TRegFileParser(file).parse(regFileDecode(in.readAll()));
    if (accept)
        ops.removeIf([&](const TRegFileOp &op) {
            // The filter gets a null name for a whole key, which differs from the default value,
            // whose name is present but empty.
            const bool wholeKey = op.kind == TRegFileOp::CreateKey || op.kind == TRegFileOp::DeleteKey;
            return !accept(op.root, op.path, wholeKey ? nullptr : &op.value.name);
        });
    for (const HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        // A root with no operations, or with none left after the filter, is not updated at all.
        if (std::none_of(ops.begin(), ops.end(), [&](const TRegFileOp &op) { return op.root == root; }))
            continue;
        TRegStore::Update(root, [&](TRegNode &tree) {
            // The order matters: [-HKCU\a] followed by [HKCU\a] leaves a fresh key, while the
            // reverse leaves none.
            for (const TRegFileOp &op : ops) {
                if (op.root != root)
                    continue;
                switch (op.kind) {
                case TRegFileOp::CreateKey:
                    tree.ensure(op.path);
                    break;
                case TRegFileOp::DeleteKey:
                    tree.remove(op.path);
                    break;
                case TRegFileOp::SetValue:
                    // The key is ensured again because the filter may have dropped the section's
                    // CreateKey and still accepted this value.
                    tree.ensure(op.path)->setValue(op.value);
                    break;
                case TRegFileOp::DeleteValue:
                    // Deleting a value from a key that does not exist does nothing; in particular
                    // it does not create the key.
                    if (TRegNode *node = tree.find(op.path))
                        node->removeValue(op.value.name);
                    break;
                }
            }
            return true;
        });
    }
}
