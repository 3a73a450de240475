/*
 * Text is trimmed, classified by a fixed order of tests and then turned into feature rows,
 * markdown lines, reduced HTML or the trimmed text itself. RichContentState::setText drives this:
 * it picks the kind, fills either the body or the block model, and signals once when all of it is
 * in place. The HTML path scans the input once, copies text through and writes each permitted tag
 * anew from its parsed name and attributes, so source markup is never copied as it stands.
 */
#include "components/plan_content.h"

#include "models/json_readers.h"
#include "models/json_text.h"
#include "platform/url_opener.h"

#include <QRegularExpression>
#include <QSet>

#include <nlohmann/json.hpp>

namespace plan_content {

namespace {

using Json = nlohmann::ordered_json;

// Only the end is cut, so a paragraph keeps its indentation. The carriage return of a CRLF line is
// white space too and goes here, since markdownLines splits at the line feed alone.
QString trimmedEnd(const QString& line) {
    qsizetype end = line.size();
    while (end > 0 && line.at(end - 1).isSpace()) --end;
    return line.left(end);
}

QString trimmedStart(const QString& line) {
    qsizetype start = 0;
    while (start < line.size() && line.at(start).isSpace()) ++start;
    return line.mid(start);
}

}  // namespace

std::optional<std::vector<FeatureItem>> tryFeatureList(const QString& trimmed) {
    const Json parsed = json_text::parseOrDiscarded(trimmed.toStdString());
    if (parsed.is_discarded() || !parsed.is_array()) return std::nullopt;
    std::vector<FeatureItem> rows;
    for (const Json& item : parsed) {
        // Entries of the wrong shape are skipped one by one and do not spoil the rest of the list.
        if (!item.is_object() || !item.contains("feature")) continue;
        FeatureItem row;
        row.feature = json_readers::text(json_readers::member(item, "feature")).trimmed();
        // Only the JSON boolean counts: "true" as a text or 1 is not support.
        const auto support = item.find("support");
        row.supported = support != item.end() && support->is_boolean() && support->get<bool>();
        if (!row.feature.isEmpty()) rows.push_back(std::move(row));
    }
    // A list without a usable row is not a feature list, so recognise goes on to the other shapes:
    // "[]" ends up as plain text.
    if (rows.empty()) return std::nullopt;
    return rows;
}

bool isHtml(const QString& trimmed) {
    // A letter must follow the "<" directly and a ">" must come later, so "a < b" or "<5 GB>" does
    // not make a text HTML.
    static const QRegularExpression tag(QStringLiteral("<[a-zA-Z][^>]*>"));
    return tag.match(trimmed).hasMatch();
}

bool isMarkdown(const QString& trimmed) {
    // Bold marks alone are enough, but a lone "*word*" is not: without a bullet, heading or bold
    // mark the text stays plain.
    if (trimmed.contains(QLatin1String("**"))) return true;
    // The multiline option lets "^" match at the start of any line, so one bullet anywhere
    // decides. White space after the mark is required, which keeps "-5 GB" from counting as a
    // bullet.
    static const QRegularExpression bullet(QStringLiteral("^\\s*[-*+]\\s"), QRegularExpression::MultilineOption);
    static const QRegularExpression heading(QStringLiteral("^#{1,6}\\s"), QRegularExpression::MultilineOption);
    return bullet.match(trimmed).hasMatch() || heading.match(trimmed).hasMatch();
}

Kind recognise(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return Kind::empty;
    // The order of the tests matters, because shapes overlap. A feature whose text holds
    // "<b>4K</b>" would also match isHtml, and HTML may well contain "**" or lines that start with
    // a dash, so the more specific shape is asked first.
    if (tryFeatureList(t)) return Kind::featureList;
    if (isHtml(t)) return Kind::html;
    if (isMarkdown(t)) return Kind::markdown;
    return Kind::plain;
}

std::vector<Span> inlineSpans(const QString& line) {
    // The bold alternative has to come first: with the italic one in front, "**a**" would match as
    // italic "*a". Both are lazy, so "*a* and *b*" gives two runs instead of one long one.
    static const QRegularExpression markup(QStringLiteral("\\*\\*(.+?)\\*\\*|\\*(.+?)\\*"));
    std::vector<Span> spans;
    qsizetype at = 0;
    auto it = markup.globalMatch(line);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // The text between two matches becomes a plain span. "Up to **5** *fast* nodes" gives
        // plain "Up to ", bold "5", plain " ", italic "fast" and, after the loop, plain " nodes".
        if (m.capturedStart() > at) spans.push_back({line.mid(at, m.capturedStart() - at), Span::plain});
        // Group 1 starts at -1 when the italic alternative matched, which is how the two are told
        // apart.
        if (m.capturedStart(1) >= 0) spans.push_back({m.captured(1), Span::bold});
        else spans.push_back({m.captured(2), Span::italic});
        at = m.capturedEnd();
    }
    if (at < line.size()) spans.push_back({line.mid(at), Span::plain});
    return spans;
}

InlineText inlineText(const QString& line) {
    const std::vector<Span> spans = inlineSpans(line);
    // A line without markup is returned unescaped, since it will be shown as plain text, where
    // "&lt;" would appear literally. A single bold or italic span still needs the styled path
    // below.
    if (spans.size() <= 1 && (spans.empty() || spans.front().style == Span::plain)) return {line, false};
    QString out;
    for (const Span& s : spans) {
        // Each span is escaped before its tags are added, so only the tags written here act as
        // markup: "**a<b**" becomes "<b>a&lt;b</b>".
        const QString escaped = s.text.toHtmlEscaped();
        switch (s.style) {
        case Span::plain: out += escaped; break;
        case Span::bold: out += QStringLiteral("<b>") + escaped + QStringLiteral("</b>"); break;
        case Span::italic: out += QStringLiteral("<i>") + escaped + QStringLiteral("</i>"); break;
        }
    }
    return {out, true};
}

std::vector<MarkdownLine> markdownLines(const QString& trimmed) {
    // Only one to three hashes make a heading here, while isMarkdown accepts up to six. A line
    // with four falls through to a paragraph and keeps its hashes.
    static const QRegularExpression heading(QStringLiteral("^(#{1,3})\\s+(.+)"));
    static const QRegularExpression bullet(QStringLiteral("^[-*+]\\s+(.+)"));
    std::vector<MarkdownLine> out;
    for (const QString& raw : trimmed.split(QLatin1Char('\n'))) {
        const QString line = trimmedEnd(raw);
        if (line.trimmed().isEmpty()) {
            // Blank lines before the first line add nothing; every later one adds a spacer.
            if (!out.empty()) out.push_back({MarkdownLine::spacer, {}});
            continue;
        }
        // Headings and bullets are matched without their indentation, so nested bullets end up on
        // one level. A paragraph uses the line with its leading spaces.
        const QString unindented = trimmedStart(line);
        if (const auto m = heading.match(unindented); m.hasMatch()) {
            // The heading text skips inlineText, so asterisks in it stay: "## **Pro**" gives
            // "**Pro**".
            out.push_back({MarkdownLine::heading, {m.captured(2), false}});
        } else if (const auto b = bullet.match(unindented); b.hasMatch()) {
            out.push_back({MarkdownLine::bullet, inlineText(b.captured(1))});
        } else {
            out.push_back({MarkdownLine::paragraph, inlineText(line)});
        }
    }
    return out;
}

// ---- HTML subset ----

namespace {

// Elements whose content goes with them: what they hold is code, styling or a document
// frame, never text to show.
bool dropsContent(const QString& name) {
    static const QSet<QString> names = {
        QStringLiteral("script"),   QStringLiteral("style"),  QStringLiteral("title"), QStringLiteral("head"),
        QStringLiteral("iframe"),   QStringLiteral("object"), QStringLiteral("embed"), QStringLiteral("template"),
        QStringLiteral("noscript"), QStringLiteral("svg"),    QStringLiteral("math"),  QStringLiteral("textarea"),
        QStringLiteral("select"),   QStringLiteral("video"),  QStringLiteral("audio"),
    };
    return names.contains(name);
}

bool formatsText(const QString& name) {
    static const QSet<QString> names = {
        QStringLiteral("p"),     QStringLiteral("br"),         QStringLiteral("div"),    QStringLiteral("span"),
        QStringLiteral("b"),     QStringLiteral("strong"),     QStringLiteral("i"),      QStringLiteral("em"),
        QStringLiteral("u"),     QStringLiteral("s"),          QStringLiteral("strike"), QStringLiteral("del"),
        QStringLiteral("small"), QStringLiteral("big"),        QStringLiteral("sub"),    QStringLiteral("sup"),
        QStringLiteral("ul"),    QStringLiteral("ol"),         QStringLiteral("li"),     QStringLiteral("h1"),
        QStringLiteral("h2"),    QStringLiteral("h3"),         QStringLiteral("h4"),     QStringLiteral("h5"),
        QStringLiteral("h6"),    QStringLiteral("blockquote"), QStringLiteral("pre"),    QStringLiteral("code"),
        QStringLiteral("hr"),    QStringLiteral("a"),          QStringLiteral("font"),   QStringLiteral("table"),
        QStringLiteral("thead"), QStringLiteral("tbody"),      QStringLiteral("tr"),     QStringLiteral("th"),
        QStringLiteral("td"),    QStringLiteral("center"),     QStringLiteral("mark"),   QStringLiteral("ins"),
    };
    return names.contains(name);
}

// A colour or a plain length: letters, digits, "#", "%", "." and "-", or rgb()/rgba() of numbers.
bool plainValue(const QString& value) {
    // Parentheses, colons, slashes and quotes are missing from this pattern, and the next one
    // admits parentheses only after rgb or rgba, so "url(x)" fails both.
    static const QRegularExpression word(QStringLiteral("^[#a-zA-Z0-9 .,%-]{1,64}$"));
    static const QRegularExpression rgb(QStringLiteral("^rgba?\\([0-9 .,%]{1,40}\\)$"));
    return word.match(value).hasMatch() || rgb.match(value).hasMatch();
}

// Only declarations that change how text looks; anything that could name a resource (url(),
// image properties, imports) is left out.
QString safeStyle(const QString& style) {
    static const QSet<QString> properties = {
        QStringLiteral("color"),
        QStringLiteral("font-weight"),
        QStringLiteral("font-style"),
        QStringLiteral("font-size"),
        QStringLiteral("text-decoration"),
        QStringLiteral("text-align"),
        QStringLiteral("background-color"),
    };
    QStringList kept;
    for (const QString& declaration : style.split(QLatin1Char(';'))) {
        const qsizetype colon = declaration.indexOf(QLatin1Char(':'));
        // A declaration without a colon, or with nothing before it, is dropped; this includes the
        // empty piece after a final semicolon.
        if (colon <= 0) continue;
        const QString property = declaration.left(colon).trimmed().toLower();
        const QString value = declaration.mid(colon + 1).trimmed();
        // Both the property and its value must pass. "color: red; position: fixed;
        // background-color: url(x)" is reduced to "color:red".
        if (properties.contains(property) && plainValue(value)) kept << property + QLatin1Char(':') + value;
    }
    return kept.join(QLatin1Char(';'));
}

// One parsed tag. The tag name and attribute names are in lower case, so later comparisons can be
// exact; attribute values are still raw, with their entities undecoded.
struct Tag {
    QString name;
    bool closing = false;
    QList<QPair<QString, QString>> attributes;
    qsizetype end = 0;  // index after '>'
};

// Reads a tag that starts at `at` ('<'); nothing when the '<' does not open a tag.
std::optional<Tag> readTag(const QString& s, qsizetype at) {
    qsizetype i = at + 1;
    Tag tag;
    if (i < s.size() && s.at(i) == QLatin1Char('/')) {
        tag.closing = true;
        ++i;
    }
    // isLetter accepts letters of every script, hence the extra ASCII test. For "< 6" or "<5"
    // nothing is returned, and sanitizeHtml writes the "<" as text.
    if (i >= s.size() || !(s.at(i).isLetter() && s.at(i).unicode() < 128)) return std::nullopt;
    const qsizetype nameStart = i;
    while (i < s.size() && s.at(i).unicode() < 128 && (s.at(i).isLetterOrNumber() || s.at(i) == QLatin1Char('-'))) ++i;
    tag.name = s.mid(nameStart, i - nameStart).toLower();
    while (i < s.size()) {
        const QChar c = s.at(i);
        // Quoted values are jumped over whole further down, so a ">" inside quotes never gets here
        // and does not end the tag.
        if (c == QLatin1Char('>')) {
            tag.end = i + 1;
            return tag;
        }
        // A slash only separates, so "<br/>" reads as br without attributes.
        if (c.isSpace() || c == QLatin1Char('/')) {
            ++i;
            continue;
        }
        const qsizetype attrStart = i;
        while (i < s.size() && !s.at(i).isSpace() && s.at(i) != QLatin1Char('=') && s.at(i) != QLatin1Char('>') &&
               s.at(i) != QLatin1Char('/'))
            ++i;
        const QString attr = s.mid(attrStart, i - attrStart).toLower();
        while (i < s.size() && s.at(i).isSpace()) ++i;
        QString value;
        if (i < s.size() && s.at(i) == QLatin1Char('=')) {
            ++i;
            while (i < s.size() && s.at(i).isSpace()) ++i;
            if (i < s.size() && (s.at(i) == QLatin1Char('"') || s.at(i) == QLatin1Char('\''))) {
                const QChar quote = s.at(i);
                const qsizetype close = s.indexOf(quote, i + 1);
                // Without its closing quote the value has no end, so the whole tag is given up and
                // its "<" becomes text.
                if (close < 0) return std::nullopt;
                value = s.mid(i + 1, close - i - 1);
                i = close + 1;
            } else {
                // An unquoted value runs to white space or ">", slashes included, so href=a/b
                // stays in one piece.
                const qsizetype valueStart = i;
                while (i < s.size() && !s.at(i).isSpace() && s.at(i) != QLatin1Char('>')) ++i;
                value = s.mid(valueStart, i - valueStart);
            }
        }
        // A stray "=" leaves an empty name. Its value has been consumed by now, so the loop still
        // moves on, and the pair is dropped.
        if (!attr.isEmpty()) tag.attributes.append({attr, value});
    }
    return std::nullopt;  // never closed: not a tag
}

// Entities in an attribute value, enough to see through "&#106;avascript:" and friends.
QString decodeEntities(const QString& value) {
    // The final semicolon is optional. Matches are replaced in a single pass, so "&amp;#106;"
    // becomes "&#106;" and is not decoded a second time.
    static const QRegularExpression entity(QStringLiteral("&(#[0-9]+|#[xX][0-9a-fA-F]+|amp|lt|gt|quot|apos);?"));
    QString out;
    qsizetype at = 0;
    auto it = entity.globalMatch(value);
    while (it.hasNext()) {
        const auto m = it.next();
        out += value.mid(at, m.capturedStart() - at);
        const QString e = m.captured(1);
        uint code = 0;
        if (e.startsWith(QLatin1String("#x")) || e.startsWith(QLatin1String("#X"))) code = e.mid(2).toUInt(nullptr, 16);
        else if (e.startsWith(QLatin1Char('#'))) code = e.mid(1).toUInt();
        else if (e == QLatin1String("amp")) code = '&';
        else if (e == QLatin1String("lt")) code = '<';
        else if (e == QLatin1String("gt")) code = '>';
        else if (e == QLatin1String("quot")) code = '"';
        else code = '\'';
        // toUInt gives 0 for a number too large for it, so such a number, a literal 0 and anything
        // beyond the Unicode range all vanish from the result.
        if (code > 0 && code < 0x110000) out += QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
        at = m.capturedEnd();
    }
    return out + value.mid(at);
}

QString attributeText(const QString& value) { return value.toHtmlEscaped(); }

// Writes the tag from its parts. An attribute that no branch names, such as onclick, is left out,
// and a closing tag carries no attributes at all.
QString rebuild(const Tag& tag) {
    if (tag.closing) return QStringLiteral("</") + tag.name + QLatin1Char('>');
    QString out = QLatin1Char('<') + tag.name;
    for (const auto& [name, raw] : tag.attributes) {
        // The value is tested in decoded form and escaped again when written, so the tests see
        // what the renderer will read, not a spelling with entities in it.
        const QString value = decodeEntities(raw).trimmed();
        if (name == QLatin1String("href") && tag.name == QLatin1String("a")) {
            // Strict mode makes a malformed address invalid where the default mode would try to
            // repair it. When the test fails, the link keeps its tag and text but has no href.
            if (url_opener::isWebUrl(QUrl(value, QUrl::StrictMode)))
                out += QStringLiteral(" href=\"") + attributeText(value) + QLatin1Char('"');
        } else if (name == QLatin1String("color") && tag.name == QLatin1String("font")) {
            if (plainValue(value)) out += QStringLiteral(" color=\"") + attributeText(value) + QLatin1Char('"');
        } else if (name == QLatin1String("style")) {
            const QString style = safeStyle(value);
            if (!style.isEmpty()) out += QStringLiteral(" style=\"") + attributeText(style) + QLatin1Char('"');
        } else if (name == QLatin1String("align") || name == QLatin1String("colspan") ||
                   name == QLatin1String("rowspan")) {
            if (plainValue(value))
                out += QLatin1Char(' ') + name + QStringLiteral("=\"") + attributeText(value) + QLatin1Char('"');
        }
    }
    return out + QLatin1Char('>');
}

}  // namespace

// Each pass of the loop consumes at least one character, so the scan ends on any input. "Hi <b
// onclick=x>5 < 6</b><script>y</script>" becomes "Hi <b>5 &lt; 6</b>": the attribute is dropped,
// the lone "<" is escaped, and the script goes together with its content.
QString sanitizeHtml(const QString& html) {
    QString out;
    out.reserve(html.size());
    qsizetype i = 0;
    while (i < html.size()) {
        const QChar c = html.at(i);
        if (c != QLatin1Char('<')) {
            out += c;
            ++i;
            continue;
        }
        if (html.mid(i, 4) == QLatin1String("<!--")) {
            const qsizetype close = html.indexOf(QLatin1String("-->"), i + 4);
            // A comment that never ends takes the rest of the text with it.
            i = close < 0 ? html.size() : close + 3;
            continue;
        }
        if (i + 1 < html.size() && (html.at(i + 1) == QLatin1Char('!') || html.at(i + 1) == QLatin1Char('?'))) {
            // Doctype and processing instructions.
            const qsizetype close = html.indexOf(QLatin1Char('>'), i);
            i = close < 0 ? html.size() : close + 1;
            continue;
        }
        const std::optional<Tag> tag = readTag(html, i);
        if (!tag) {
            out += QStringLiteral("&lt;");
            // Only the "<" is consumed, so a real tag further along is still recognised.
            ++i;
            continue;
        }
        i = tag->end;
        if (dropsContent(tag->name)) {
            if (!tag->closing) {
                // Everything up to the matching end tag goes, or the rest when it never ends.
                static const QRegularExpression anyEnd(QStringLiteral("</([a-zA-Z0-9-]+)\\s*>"));
                qsizetype skip = html.size();
                auto it = anyEnd.globalMatch(html, i);
                while (it.hasNext()) {
                    const auto m = it.next();
                    // End tags of other names are passed over: in "<script>a</b>c</script>" the
                    // skip runs on to the script's own end tag.
                    if (m.captured(1).toLower() == tag->name) {
                        skip = m.capturedEnd();
                        break;
                    }
                }
                i = skip;
            }
            // An end tag of such an element with no skip before it lands here as well and is
            // dropped alone.
            continue;
        }
        if (tag->name == QLatin1String("img")) {
            // Images are never fetched; their alternative text stands in for them.
            if (!tag->closing) {
                for (const auto& [name, value] : tag->attributes)
                    if (name == QLatin1String("alt")) out += decodeEntities(value).toHtmlEscaped();
            }
            continue;
        }
        // A tag outside the list loses only its markup. Its content stays, because the loop goes
        // on right after the tag: "<section>a</section>" gives "a".
        if (formatsText(tag->name)) out += rebuild(*tag);
    }
    return out;
}

}  // namespace plan_content

// ---- the view's state ----

int RichContentBlocks::rowCount(const QModelIndex& parent) const {
    // The list is flat, so a valid parent, which would be one of its rows, has no children.
    return parent.isValid() ? 0 : static_cast<int>(m_blocks.size());
}

QVariant RichContentBlocks::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Block& b = m_blocks[size_t(index.row())];
    switch (role) {
    case TypeRole: return b.type;
    case TextRole: return b.text;
    case StyledRole: return b.styled;
    case SupportedRole: return b.supported;
    default: return {};
    }
}

QHash<int, QByteArray> RichContentBlocks::roleNames() const {
    return {{TypeRole, "type"}, {TextRole, "text"}, {StyledRole, "styled"}, {SupportedRole, "supported"}};
}

// The rows are swapped between the begin and end calls, so attached views drop their old indexes
// and read everything again.
void RichContentBlocks::reset(std::vector<Block> blocks) {
    beginResetModel();
    m_blocks = std::move(blocks);
    endResetModel();
}

// The model is made once and owned as a child, so its pointer stays the same for the life of the
// state, as the CONSTANT property promises; only its rows change.
RichContentState::RichContentState(QObject* parent) : QObject(parent), m_blocks(new RichContentBlocks(this)) {}

void RichContentState::setText(const QString& text) {
    // Setting the same text again neither rebuilds the rows nor signals. The raw text is compared,
    // so a change in outer white space alone still runs through.
    if (text == m_text) return;
    m_text = text;
    const QString trimmed = text.trimmed();
    std::vector<RichContentBlocks::Block> blocks;
    // The body is emptied first because the list kinds do not set it; in turn, the body kinds
    // leave blocks empty, which clears the old rows at the reset.
    m_body.clear();
    switch (plan_content::recognise(trimmed)) {
    case plan_content::Kind::empty: m_kind = Empty; break;
    case plan_content::Kind::featureList: {
        m_kind = FeatureList;
        // recognise returns only the kind, so the list is parsed a second time here to get its
        // rows.
        const auto rows = plan_content::tryFeatureList(trimmed);
        for (const auto& row : rows.value_or(std::vector<plan_content::FeatureItem>{}))
            blocks.push_back({QStringLiteral("feature"), row.feature, false, row.supported});
        break;
    }
    case plan_content::Kind::html:
        m_kind = Html;
        m_body = plan_content::sanitizeHtml(trimmed);
        break;
    case plan_content::Kind::markdown:
        m_kind = Markdown;
        for (const auto& line : plan_content::markdownLines(trimmed)) {
            // Indexed by MarkdownLine::Type, so the names must stay in the order of that enum: a
            // bullet has value 2 and reads "bullet".
            static const char* const types[] = {"spacer", "heading", "bullet", "paragraph"};
            blocks.push_back({QString::fromLatin1(types[line.type]), line.text.text, line.text.styled, false});
        }
        break;
    case plan_content::Kind::plain:
        m_kind = Plain;
        m_body = trimmed;
        break;
    }
    // The rows are replaced before the signal, so whoever reacts to textChanged finds kind, body
    // and blocks all belonging to the new text.
    m_blocks->reset(std::move(blocks));
    emit textChanged();
}

bool RichContentState::openLink(const QString& link) {
    // The opener refuses anything but a web address.
    return url_opener::openExternal(QUrl(link.trimmed(), QUrl::StrictMode));
}
