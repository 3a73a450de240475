#pragma once
// Panel-written text (plan descriptions, notice bodies) recognised by its shape: a JSON list
// of plan features, HTML, a small subset of markdown, or plain text. The recogniser and the
// line builders are plain functions; RichContentState hands their output to the view
// (RichContent.qml), which only lays it out.
//
// The text comes from the panel's operators and is not trusted: HTML is cut down to a
// formatting subset before it reaches the renderer (no scripts, styles that load nothing,
// no images fetched from anywhere), and a link opens in the browser only on the user's tap
// and only when it is an http or https address with a host.
#include <QAbstractListModel>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace plan_content {

enum class Kind { empty, featureList, html, markdown, plain };

struct FeatureItem {
    QString feature;
    bool supported = false;
};

// The rows of a JSON feature list, or nothing when the text is not one (a syntax error, not
// a list, or no row with a feature left).
std::optional<std::vector<FeatureItem>> tryFeatureList(const QString& trimmed);
bool isHtml(const QString& trimmed);
bool isMarkdown(const QString& trimmed);
// The shape of the text, recognised on the text trimmed of surrounding white space.
Kind recognise(const QString& text);

struct Span {
    enum Style { plain, bold, italic };
    QString text;
    Style style = plain;
};

// One line's "**bold**" and "*italic*" runs, left to right; the asterisks are dropped.
std::vector<Span> inlineSpans(const QString& line);
// The spans as the view's styled text (escaped, <b> and <i>); nothing styled when the line
// had no markup (the view then shows it as plain text).
struct InlineText {
    QString text;
    bool styled = false;
};
InlineText inlineText(const QString& line);

struct MarkdownLine {
    enum Type { spacer, heading, bullet, paragraph };
    Type type = paragraph;
    InlineText text;  // a heading is never styled
};
std::vector<MarkdownLine> markdownLines(const QString& trimmed);

// The HTML cut down to tags and attributes that only format text.
QString sanitizeHtml(const QString& html);

}  // namespace plan_content

// The rows the view lays out: feature rows or markdown lines.
class RichContentBlocks : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by RichContentState")

public:
    enum Role { TypeRole = Qt::UserRole + 1, TextRole, StyledRole, SupportedRole };

    struct Block {
        QString type;  // "feature", "spacer", "heading", "bullet", "paragraph"
        QString text;
        bool styled = false;
        bool supported = false;
    };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void reset(std::vector<Block> blocks);
    const std::vector<Block>& blocks() const { return m_blocks; }

private:
    std::vector<Block> m_blocks;
};

class RichContentState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(Kind kind READ kind NOTIFY textChanged)
    // The trimmed text (plain), or the cut-down HTML (html).
    Q_PROPERTY(QString body READ body NOTIFY textChanged)
    Q_PROPERTY(RichContentBlocks* blocks READ blocks CONSTANT)

public:
    enum Kind { Empty, FeatureList, Html, Markdown, Plain };
    Q_ENUM(Kind)

    explicit RichContentState(QObject* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    Kind kind() const { return m_kind; }
    QString body() const { return m_body; }
    RichContentBlocks* blocks() const { return m_blocks; }

    // A tapped link: opened in the browser only when it is an http or https address with a
    // host; anything else is dropped. True when it was handed on.
    Q_INVOKABLE bool openLink(const QString& link);

signals:
    void textChanged();

private:
    QString m_text;
    Kind m_kind = Empty;
    QString m_body;
    RichContentBlocks* m_blocks;
};
