/*
 * Writes a CDataValue tree as XML and reads it back. A value becomes an element named after its
 * type, map entries carry their key as an attribute, and strings or keys that XML cannot hold go
 * through base64. Writer recurses over the tree and appends to one string. Reader follows the
 * parser's tokens with a stack of open elements, creates containers when they open and converts
 * scalar text when the element closes. Documents need the versioned datavalue wrapper, while free
 * text may also be a bare element. Unknown elements and attributes are refused, and the caller's
 * value is replaced only after the whole input was read.
 */
#include "CDataValueXml.h"

#include "CDataValuePrivate.h"

#include <QtCore/QXmlStreamReader>
#include <QtCore/QtEndian>

namespace {

// Indexed by type number when writing and searched when reading, so the order must follow
// ENUM_VALUE_TYPE. The names are part of the stored format: changing one makes existing files
// unreadable.
const char *const kTypeNames[] = {"null", "bool", "int", "int64", "double",
                                  "string", "address", "array", "map", "date"};

// Tells whether XML 1.0 can carry the string as characters, escaped or not. A control character
// such as 0x01 cannot appear even as a reference, hence the base64 way out.
bool allowedInXml(const QString &s)
{
    const int n = s.size();
    for (int i = 0; i < n; ++i) {
        const ushort c = s.at(i).unicode();
        if (c < 0x20) {
            if (c != 0x09 && c != 0x0A && c != 0x0D)
                return false;
        } else if (c >= 0xD800 && c <= 0xDBFF) {
            // A high surrogate counts only with a low one right behind it. The partner is then
            // skipped, since the next branch would refuse it as a lone one.
            if (i + 1 >= n || !QChar::isLowSurrogate(s.at(i + 1).unicode()))
                return false;
            ++i;
        } else if ((c >= 0xDC00 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF) {
            return false;
        }
    }
    return true;
}

// Keeps the raw UTF-16 units, lone surrogates included, which UTF-8 would replace. The fixed byte
// order makes the text the same on every machine: "A" becomes 41 00.
QByteArray toUtf16Le(const QString &s)
{
    QByteArray bytes(s.size() * 2, Qt::Uninitialized);
    for (int i = 0; i < s.size(); ++i)
        qToLittleEndian<quint16>(s.at(i).unicode(), bytes.data() + 2 * i);
    return bytes;
}

bool fromUtf16Le(const QByteArray &bytes, QString *out)
{
    // An odd count cannot be whole 16-bit units; out is left as it was.
    if (bytes.size() % 2)
        return false;
    QString s(bytes.size() / 2, Qt::Uninitialized);
    for (int i = 0; i < s.size(); ++i)
        s[i] = QChar(qFromLittleEndian<quint16>(bytes.constData() + 2 * i));
    *out = s;
    return true;
}

bool strictBase64(const QString &text, QByteArray *out)
{
    // The default decoding skips invalid characters, which would turn damaged text into other data
    // without notice.
    const auto result = QByteArray::fromBase64Encoding(text.toLatin1(),
                                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return false;
    *out = *result;
    return true;
}

class Writer
{
public:
    explicit Writer(bool indent) : m_indent(indent) {}

    // Writes one element and, through recursion, all below it. key is given for map entries and is
    // null for array items and the root.
    void value(const CDataValue &v, const QByteArray *key, int level)
    {
        if (m_indent)
            m_out.append(QString(level * 2, QLatin1Char(' ')));
        const QLatin1String tag(kTypeNames[v.type()]);
        m_out.append(QLatin1Char('<')).append(tag);
        if (key)
            keyAttribute(*key);
        switch (v.type()) {
        case VALUE_TYPE_NULL:
            m_out.append(QLatin1String("/>"));
            break;
        case VALUE_TYPE_ARRAY:
        case VALUE_TYPE_MAP:
            // An empty container closes at once; its element name still tells the reader which of
            // the two it was.
            if ((v.isArray() ? int(v.arrayCount()) : v.mapCount()) == 0) {
                m_out.append(QLatin1String("/>"));
                break;
            }
            m_out.append(QLatin1Char('>'));
            newline();
            if (v.isArray()) {
                for (unsigned n = 0; n < v.arrayCount(); ++n)
                    value(v.arrayGet(n), nullptr, level + 1);
            } else {
                CDataValueXml::forEachEntry(v, [&](const QByteArray &k, const CDataValue &child) {
                    value(child, &k, level + 1);
                });
            }
            if (m_indent)
                m_out.append(QString(level * 2, QLatin1Char(' ')));
            m_out.append(QLatin1String("</")).append(tag).append(QLatin1Char('>'));
            break;
        case VALUE_TYPE_STRING: {
            const QString s = v.asQString();
            // No indentation or line break goes inside a string element, because the reader would
            // take it as part of the string.
            if (allowedInXml(s)) {
                m_out.append(QLatin1Char('>'));
                text(s, false);
            } else {
                // One bad character sends the whole string to base64: "a" followed by 0x01 is 61
                // 00 01 00 in bytes and is written as YQABAA==.
                m_out.append(QLatin1String(" enc=\"base64\">"));
                m_out.append(QLatin1String(toUtf16Le(s).toBase64()));
            }
            m_out.append(QLatin1String("</string>"));
            break;
        }
        case VALUE_TYPE_DATE: {
            const QDate d = v.asDate();
            m_out.append(QLatin1Char('>'));
            // An invalid date leaves the element empty, and scalarFromText turns that back into an
            // invalid date.
            if (d.isValid())
                m_out.append(cmDateToIso(d));
            m_out.append(QLatin1String("</date>"));
            break;
        }
        case VALUE_TYPE_DOUBLE:
        case VALUE_TYPE_BOOL:
        case VALUE_TYPE_INT:
        case VALUE_TYPE_INT64:
        case VALUE_TYPE_ADDRESS:
            // Goes out unescaped, so asQString must give the exact forms that scalarFromText
            // accepts, such as true, -5 or 0x1f.
            m_out.append(QLatin1Char('>')).append(v.asQString());
            m_out.append(QLatin1String("</")).append(tag).append(QLatin1Char('>'));
            break;
        }
        newline();
    }

    // Open for writing: the callers put the prolog and wrapper around the value and trim the end.
    QString &out() { return m_out; }

private:
    void newline()
    {
        if (m_indent)
            m_out.append(QLatin1Char('\n'));
    }

    void keyAttribute(const QByteArray &key)
    {
        const QString decoded = QString::fromUtf8(key);
        // Decoding replaces bytes that are not valid UTF-8, so encoding again gives a different
        // key and exposes them. The single byte FF is therefore written as key64="/w==", and the
        // reader gets the same byte back.
        if (decoded.toUtf8() == key && allowedInXml(decoded)) {
            m_out.append(QLatin1String(" key=\""));
            text(decoded, true);
            m_out.append(QLatin1Char('"'));
        } else {
            m_out.append(QLatin1String(" key64=\""));
            m_out.append(QLatin1String(key.toBase64()));
            m_out.append(QLatin1Char('"'));
        }
    }

    void text(const QString &s, bool attribute)
    {
        for (const QChar ch : s) {
            switch (ch.unicode()) {
            case '&': m_out.append(QLatin1String("&amp;")); break;
            case '<': m_out.append(QLatin1String("&lt;")); break;
            // XML forbids the sequence "]]>" in text, so this one is escaped as well.
            case '>': m_out.append(QLatin1String("&gt;")); break;
            // A bare CR would become LF through the parser's line-end rule.
            case '\r': m_out.append(QLatin1String("&#13;")); break;
            // Attributes are written between double quotes, so a quote would end the value early;
            // in element text it is harmless.
            case '"':
                m_out.append(attribute ? QLatin1String("&quot;") : QLatin1String("\""));
                break;
            // Attribute values are normalised by the parser: keep tab and LF as references.
            case '\t':
                m_out.append(attribute ? QLatin1String("&#9;") : QLatin1String("\t"));
                break;
            case '\n':
                m_out.append(attribute ? QLatin1String("&#10;") : QLatin1String("\n"));
                break;
            default: m_out.append(ch); break;
            }
        }
    }

    bool m_indent;
    QString m_out;
};

// Names from the input appear in errors and logs, cut short.
QString quoted(const QStringRef &text)
{
    // 32 characters at most, so that a huge name cannot flood the log.
    return QLatin1Char('\'') + text.left(32).toString() + (text.size() > 32 ? QLatin1String("...'") : QLatin1String("'"));
}

// The match is exact and case-sensitive: "map" gives its type number, "Map" gives -1.
int typeFromName(QStringRef name)
{
    for (int t = 0; t < int(sizeof(kTypeNames) / sizeof(kTypeNames[0])); ++t)
        if (name == QLatin1String(kTypeNames[t]))
            return t;
    return -1;
}

// Checks the form only: an optional sign, then ASCII digits to the end. Whether the number fits
// its type is for the caller to find out.
bool isDecimal(const QString &s)
{
    int i = 0;
    if (i < s.size() && (s.at(i) == QLatin1Char('-') || s.at(i) == QLatin1Char('+')))
        ++i;
    if (i == s.size())
        return false;
    for (; i < s.size(); ++i)
        if (s.at(i) < QLatin1Char('0') || s.at(i) > QLatin1Char('9'))
            return false;
    return true;
}

// Takes an optional sign, digits with an optional point and an optional exponent. "5.", ".5" and
// "1e-7" pass; ".", "1e" and " 1" do not.
bool isDecimalFloat(const QString &s)
{
    int i = 0;
    const int n = s.size();
    auto digits = [&]() {
        const int start = i;
        while (i < n && s.at(i) >= QLatin1Char('0') && s.at(i) <= QLatin1Char('9'))
            ++i;
        return i - start;
    };
    if (i < n && (s.at(i) == QLatin1Char('-') || s.at(i) == QLatin1Char('+')))
        ++i;
    // Digits on both sides of the point add up here, so either side may be empty but not both.
    int mantissa = digits();
    if (i < n && s.at(i) == QLatin1Char('.')) {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0)
        return false;
    if (i < n && (s.at(i) == QLatin1Char('e') || s.at(i) == QLatin1Char('E'))) {
        ++i;
        if (i < n && (s.at(i) == QLatin1Char('-') || s.at(i) == QLatin1Char('+')))
            ++i;
        if (digits() == 0)
            return false;
    }
    // Anything left over, such as the x in "1.5x", makes the text invalid.
    return i == n;
}

// Turns the text of a scalar element into its value; false when it does not fit the type.
bool scalarFromText(int type, const QString &text, bool base64, CDataValue *out)
{
    bool ok = false;
    switch (type) {
    case VALUE_TYPE_NULL:
        // White space is tolerated here, so a null element may be spread over lines.
        if (!text.trimmed().isEmpty())
            return false;
        *out = CDataValue();
        return true;
    case VALUE_TYPE_BOOL:
        if (text != QLatin1String("true") && text != QLatin1String("false"))
            return false;
        *out = CDataValue(text == QLatin1String("true"));
        return true;
    case VALUE_TYPE_INT: {
        const int v = text.toInt(&ok, 10);
        // Both checks are needed: toInt accepts surrounding spaces, which isDecimal refuses, while
        // 2147483648 has the right form but does not fit an int, so ok is false.
        if (!isDecimal(text) || !ok)
            return false;
        *out = CDataValue(v);
        return true;
    }
    case VALUE_TYPE_INT64: {
        const qint64 v = text.toLongLong(&ok, 10);
        if (!isDecimal(text) || !ok)
            return false;
        *out = CDataValue(v);
        return true;
    }
    case VALUE_TYPE_DOUBLE: {
        double v;
        if (text == QLatin1String("nan"))
            v = qQNaN();
        else if (text == QLatin1String("inf"))
            v = qInf();
        else if (text == QLatin1String("-inf"))
            v = -qInf();
        else if (!isDecimalFloat(text) || (v = text.toDouble(&ok), !ok))
            return false;
        *out = CDataValue(v);
        return true;
    }
    case VALUE_TYPE_STRING: {
        // Plain text is taken as it is, without trimming: leading and trailing spaces are data.
        if (!base64) {
            *out = CDataValue(text);
            return true;
        }
        QByteArray bytes;
        QString s;
        if (!strictBase64(text, &bytes) || !fromUtf16Le(bytes, &s))
            return false;
        *out = CDataValue(s);
        return true;
    }
    case VALUE_TYPE_ADDRESS: {
        quintptr v = 0;
        if (!cmParseAddress(text, &v))
            return false;
        *out = CDataValue(reinterpret_cast<const void *>(v));
        return true;
    }
    case VALUE_TYPE_DATE: {
        // The counterpart of the writer's empty element; any other text must be a real date.
        if (text.isEmpty()) {
            *out = CDataValue(QDate());
            return true;
        }
        const QDate d = cmDateFromIso(text);
        if (!d.isValid())
            return false;
        *out = CDataValue(d);
        return true;
    }
    }
    // Arrays and maps end up here, but endElement does not send them.
    return false;
}

// Builds the tree as the tokens arrive. The flags and the stack are never reset, so a Reader
// serves for a single run.
class Reader
{
public:
    Reader(QXmlStreamReader &xml, bool allowBareElement) : m_xml(xml), m_allowBare(allowBareElement)
    {
        // Names are compared whole, prefix included, so a prefixed element is simply an unknown
        // one.
        m_xml.setNamespaceProcessing(false);
    }

    bool run(CDataValue &result)
    {
        // atEnd also turns true after a parser error, so leaving the loop does not yet mean
        // success.
        while (!m_xml.atEnd()) {
            switch (m_xml.readNext()) {
            case QXmlStreamReader::StartDocument:
            case QXmlStreamReader::Comment:
            case QXmlStreamReader::EndDocument:
                break;
            case QXmlStreamReader::DTD:
                // With no declarations let in, a document cannot define entities of its own that
                // expand to large text.
                return fail(QStringLiteral("document type declarations are not accepted"));
            case QXmlStreamReader::EntityReference:
                return fail(QStringLiteral("entity reference %1 is not accepted").arg(quoted(m_xml.name())));
            case QXmlStreamReader::ProcessingInstruction:
                return fail(QStringLiteral("processing instruction %1 is not accepted")
                                .arg(quoted(m_xml.processingInstructionTarget())));
            case QXmlStreamReader::StartElement:
                if (!startElement(result))
                    return false;
                break;
            case QXmlStreamReader::EndElement:
                if (!endElement())
                    return false;
                break;
            case QXmlStreamReader::Characters:
                if (!characters())
                    return false;
                break;
            // A parser error shows up as Invalid; the loop then ends and hasError below reports
            // it.
            case QXmlStreamReader::Invalid:
            case QXmlStreamReader::NoToken:
                break;
            }
        }
        // Covers input cut off in the middle too, where elements are still open.
        if (m_xml.hasError())
            return fail(m_xml.errorString());
        // An empty datavalue element is well-formed and gets this far without a value.
        if (!m_haveValue)
            return fail(QStringLiteral("no value element"));
        return true;
    }

    QString error() const { return m_error; }

private:
    // One open element. node points straight into the growing tree, which works because entries
    // and items have their own allocations and do not move when siblings are added.
    struct Frame
    {
        CDataValue *node;  // null for the datavalue wrapper
        // -1 for the wrapper, so it passes for neither a map nor an array.
        int type;
        bool base64;
        QString text;
    };

    bool fail(const QString &what)
    {
        // The message goes in last: it may hold a name from the input, and a "%1" in it would be
        // filled by a later arg call.
        m_error = QStringLiteral("line %1, column %2: %3")
                      .arg(m_xml.lineNumber())
                      .arg(m_xml.columnNumber())
                      .arg(what);
        return false;
    }

    // Checks the element against its parent, creates its node in the tree and pushes a frame. The
    // checks come first, so a refused element adds nothing to the tree.
    bool startElement(CDataValue &result)
    {
        const QStringRef name = m_xml.qualifiedName();
        const QXmlStreamAttributes attrs = m_xml.attributes();
        // Recognised only as the outermost element; deeper down, datavalue is looked up as a type
        // name and refused as unknown.
        if (m_stack.isEmpty() && !m_haveValue && !m_inWrapper && name == QLatin1String("datavalue")) {
            if (attrs.size() != 1 || attrs.at(0).qualifiedName() != QLatin1String("version"))
                return fail(QStringLiteral("the root needs exactly the attribute version"));
            if (attrs.at(0).value() != QLatin1String("1"))
                return fail(QStringLiteral("unsupported version %1").arg(quoted(attrs.at(0).value())));
            m_inWrapper = true;
            m_stack.append(Frame{nullptr, -1, false, QString()});
            return true;
        }
        if (m_stack.isEmpty() && !m_allowBare)
            return fail(QStringLiteral("the root element must be datavalue"));
        const int type = typeFromName(name);
        if (type < 0)
            return fail(QStringLiteral("unknown element %1").arg(quoted(name)));
        // The wrapper is no level of its own. With a limit of 2, the stack holds 0 and then 1
        // values for the first two levels, and a third finds 2 and is refused. This agrees with
        // depth(), where a scalar counts as a level too, so a tree that passes writeTo's check can
        // be read back.
        if (m_stack.size() - (m_inWrapper ? 1 : 0) >= CDataValueXml::kMaxDepth)
            return fail(QStringLiteral("nesting deeper than %1 levels").arg(CDataValueXml::kMaxDepth));

        // Points into m_stack, so it must not be used after the append at the end, which may move
        // the frames.
        const Frame *parent = m_stack.isEmpty() ? nullptr : &m_stack.last();
        const bool inMap = parent && parent->type == VALUE_TYPE_MAP;
        // The parent is now either a scalar, which can hold no elements, or the wrapper, which has
        // no node and takes exactly one value.
        if (parent && parent->type != VALUE_TYPE_MAP && parent->type != VALUE_TYPE_ARRAY) {
            if (parent->node)
                return fail(QStringLiteral("element %1 inside a %2").arg(quoted(name), QLatin1String(kTypeNames[parent->type])));
            if (m_haveValue)
                return fail(QStringLiteral("datavalue holds more than one value"));
        }

        QByteArray key;
        bool haveKey = false;
        bool base64 = false;
        for (const QXmlStreamAttribute &a : attrs) {
            const QStringRef an = a.qualifiedName();
            // Both spellings share haveKey, so an entry with key and key64 together is refused as
            // well.
            if (an == QLatin1String("key") || an == QLatin1String("key64")) {
                if (!inMap)
                    return fail(QStringLiteral("a key outside a map"));
                if (haveKey)
                    return fail(QStringLiteral("more than one key"));
                haveKey = true;
                if (an == QLatin1String("key")) {
                    key = a.value().toUtf8();
                } else if (!strictBase64(a.value().toString(), &key)) {
                    return fail(QStringLiteral("bad key64"));
                }
            } else if (an == QLatin1String("enc") && type == VALUE_TYPE_STRING
                       && a.value() == QLatin1String("base64")) {
                base64 = true;
            } else {
                // Ignoring an unknown attribute would lose it silently at the next save.
                return fail(QStringLiteral("unexpected attribute %1").arg(quoted(an)));
            }
        }
        // Tests haveKey, not the key itself: key="" is a valid entry with an empty key.
        if (inMap && !haveKey)
            return fail(QStringLiteral("a map entry without a key"));

        CDataValue *node;
        // The outermost value, bare or directly in the wrapper, is written into result itself.
        if (!parent || !parent->node) {
            node = &result;
            m_haveValue = true;
        } else if (inMap) {
            // The entry starts as null and is filled through this reference later, so it must
            // refer to the stored value, not to a copy.
            node = &parent->node->mapSet(key, CDataValue(), false);
        } else {
            node = &parent->node->arrayAppend(CDataValue());
        }
        // Containers get their type now because children are added before the end tag comes.
        // Scalars stay null until endElement has their full text.
        if (type == VALUE_TYPE_MAP || type == VALUE_TYPE_ARRAY)
            *node = CDataValue(ENUM_VALUE_TYPE(type));
        m_stack.append(Frame{node, type, base64, QString()});
        return true;
    }

    bool endElement()
    {
        // The parser has already checked that tags match, so there is a frame to take.
        Frame f = m_stack.takeLast();
        if (!f.node || f.type == VALUE_TYPE_MAP || f.type == VALUE_TYPE_ARRAY)
            return true;
        // An element without text arrives here with an empty string: that suits string, null and
        // date, while an empty int, bool or address is refused.
        if (!scalarFromText(f.type, f.text, f.base64, f.node))
            return fail(QStringLiteral("text does not fit %1").arg(QLatin1String(kTypeNames[f.type])));
        return true;
    }

    bool characters()
    {
        // White space passes; for anything else the result is the false that fail returns.
        if (m_stack.isEmpty())
            return m_xml.isWhitespace() || fail(QStringLiteral("text outside the root"));
        Frame &f = m_stack.last();
        // Indentation between elements lands here and is dropped.
        if (!f.node || f.type == VALUE_TYPE_MAP || f.type == VALUE_TYPE_ARRAY)
            return m_xml.isWhitespace() || fail(QStringLiteral("text between elements"));
        // Text can come in several pieces, for instance around a comment, so it is collected: 1, a
        // comment and 2 inside an int read as 12.
        f.text.append(m_xml.text());
        return true;
    }

    QXmlStreamReader &m_xml;
    bool m_allowBare;
    bool m_inWrapper = false;
    // Set when the first value element opens; it catches both a second value and a missing one.
    bool m_haveValue = false;
    QVector<Frame> m_stack;
    QString m_error;
};

bool readWith(QXmlStreamReader &xml, bool allowBare, CDataValue &out, QString *error)
{
    // Reading goes into a local tree, so a failure halfway leaves out untouched.
    CDataValue result;
    Reader reader(xml, allowBare);
    if (!reader.run(result)) {
        // error may be null when the caller does not want the reason.
        if (error)
            *error = reader.error();
        return false;
    }
    out = std::move(result);
    return true;
}

} // namespace

QByteArray CDataValueXml::writeDocument(const CDataValue &value)
{
    Writer w(true);
    w.out().append(QLatin1String("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<datavalue version=\"1\">\n"));
    // Level 1 indents the value by two spaces inside the wrapper.
    w.value(value, nullptr, 1);
    w.out().append(QLatin1String("</datavalue>\n"));
    // Must stay UTF-8, as the prolog declares.
    return w.out().toUtf8();
}

QString CDataValueXml::writeElement(const CDataValue &value, Layout layout)
{
    Writer w(layout == Indented);
    w.value(value, nullptr, 0);
    QString &out = w.out();
    // The indented layout ends the root element with a line break, which is cut here. Text from
    // inside a string is not at risk, since the output otherwise ends with '>'.
    if (out.endsWith(QLatin1Char('\n')))
        out.chop(1);
    return out;
}

bool CDataValueXml::readDocument(const QByteArray &data, CDataValue &out, QString *error)
{
    // Given as bytes, so the parser works out the encoding from the document itself.
    QXmlStreamReader xml(data);
    return readWith(xml, false, out, error);
}

bool CDataValueXml::readText(const QString &text, CDataValue &out, QString *error)
{
    // Already decoded text; a bare element such as one from writeElement is accepted, and so is a
    // full document.
    QXmlStreamReader xml(text);
    return readWith(xml, true, out, error);
}

// Counts levels including the value itself: a scalar or an empty container is 1, an array holding
// a map that holds an int is 3. writeTo compares this with kMaxDepth before it writes.
int CDataValueXml::depth(const CDataValue &value)
{
    int deepest = 0;
    if (value.isArray()) {
        for (unsigned n = 0; n < value.arrayCount(); ++n)
            deepest = qMax(deepest, depth(value.arrayGet(n)));
    } else if (value.isObject()) {
        forEachEntry(value, [&](const QByteArray &, const CDataValue &child) {
            deepest = qMax(deepest, depth(child));
        });
    }
    return deepest + 1;
}
