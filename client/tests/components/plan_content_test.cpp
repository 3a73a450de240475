// Panel-written text: which shape a text is recognised as, how light markdown is laid out
// line by line, and what of the operators' HTML reaches the renderer.
#include "components/plan_content.h"
#include "support/recording_opener.h"

#include <gtest/gtest.h>

namespace {

using plan_content::Kind;
using plan_content::MarkdownLine;

const char* kindName(Kind k) {
    switch (k) {
    case Kind::empty: return "empty";
    case Kind::featureList: return "features";
    case Kind::html: return "html";
    case Kind::markdown: return "markdown";
    case Kind::plain: return "plain";
    }
    return "?";
}

TEST(RichContentRecogniser, PicksTheShapeOfTheText) {
    const struct {
        const char* text;
        Kind kind;
    } cases[] = {
        {"", Kind::empty},
        {"  \n \t\n  ", Kind::empty},
        {R"([{"feature":"Unlimited devices","support":true},{"feature":"Priority support","support":false},{"x":1}])",
         Kind::featureList},
        // Nothing left to show as a feature: the JSON is shown as it is.
        {"[]", Kind::plain},
        {R"([{"feature":"","support":true}])", Kind::plain},
        {R"([{"feature":"   ","support":true}, 3, "x"])", Kind::plain},
        {R"({"feature":"Unlimited","support":true})", Kind::plain},
        {R"([{"feature":"broken")", Kind::plain},
        // A list that is not a feature list but holds a tag is HTML.
        {R"([{"name":"<b>x</b>"}])", Kind::html},
        {"a < b and c > d", Kind::plain},
        {"first<br>second", Kind::html},
        {"<p>100 GB</p>", Kind::html},
        {"price <b >here", Kind::html},
        {"1 * 2 * 3", Kind::plain},
        {"#tag and more", Kind::plain},
        {"Only **¥9.90** this month", Kind::markdown},
        {"intro\n- first\n- second", Kind::markdown},
        {"intro\n    * indented", Kind::markdown},
        {"### Title", Kind::markdown},
        {"###### Six marks", Kind::markdown},
        {"####### Seven marks", Kind::plain},
        {"-dash word", Kind::plain},
        {"line one\nline two", Kind::plain},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(kindName(plan_content::recognise(QString::fromUtf8(c.text))), kindName(c.kind)) << c.text;
    }
}

TEST(RichContentRecogniser, FeatureRowsKeepOnlyTheBooleanTrueAsSupport) {
    const auto rows = plan_content::tryFeatureList(QString::fromUtf8(
        R"([{"feature":"Unlimited devices","support":true},{"feature":"Priority support","support":false},)"
        R"({"support":true},{"feature":" Quoted ","support":"true"},{"feature":12.5,"support":1},{"feature":null}])"));
    ASSERT_TRUE(rows.has_value());
    ASSERT_EQ(rows->size(), 4u);
    const struct {
        const char* feature;
        bool supported;
    } want[] = {{"Unlimited devices", true}, {"Priority support", false}, {"Quoted", false}, {"12.5", false}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ((*rows)[i].feature, QString::fromUtf8(want[i].feature)) << i;
        EXPECT_EQ((*rows)[i].supported, want[i].supported) << i;
    }
}

QString describe(const std::vector<MarkdownLine>& lines) {
    QStringList out;
    for (const auto& l : lines) {
        static const char* const names[] = {"spacer", "heading", "bullet", "paragraph"};
        QString item = QString::fromLatin1(names[l.type]);
        if (l.type != MarkdownLine::spacer)
            item += (l.text.styled ? QStringLiteral("*:") : QStringLiteral(":")) + l.text.text;
        out << item;
    }
    return out.join(QStringLiteral(" | "));
}

TEST(RichContentMarkdown, BuildsTheLinesOfTheText) {
    const struct {
        const char* text;
        const char* lines;
    } cases[] = {
        {"  - indented bullet\n-dash word", "bullet:indented bullet | paragraph:-dash word"},
        {"* star\n+ plus", "bullet:star | bullet:plus"},
        {"### Title\n#### Four", "heading:Title | paragraph:#### Four"},
        {"# **Bold** heading", "heading:**Bold** heading"},
        {"one\n\n\ntwo", "paragraph:one | spacer | spacer | paragraph:two"},
        {"\n\n  \nfirst\n**x**", "paragraph:first | paragraph*:<b>x</b>"},
        {"Only **¥9.90** now", "paragraph*:Only <b>¥9.90</b> now"},
        {"- a *soft* word", "bullet*:a <i>soft</i> word"},
        {"**never closed\n**", "paragraph:**never closed | paragraph:**"},
        {"  keeps leading spaces  \n**", "paragraph:  keeps leading spaces | paragraph:**"},
        {"**a < b** & c", "paragraph*:<b>a &lt; b</b> &amp; c"},
        {"***", "paragraph*:<i>*</i>"},
        {"line\r\n**x**", "paragraph:line | paragraph*:<b>x</b>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe(plan_content::markdownLines(QString::fromUtf8(c.text))), QString::fromUtf8(c.lines))
            << c.text;
    }
}

TEST(RichContentHtml, OnlyTextFormattingReachesTheRenderer) {
    const struct {
        const char* name;
        const char* html;
        const char* kept;
    } cases[] = {
        {"formatting", "<p>100 <b>GB</b><br/>all <i>regions</i></p>", "<p>100 <b>GB</b><br>all <i>regions</i></p>"},
        {"script and its code", "<p>a</p><script>alert(1)</script><p>b</p>", "<p>a</p><p>b</p>"},
        {"script never closed", "ok<script>alert(1)", "ok"},
        {"style sheets", "<style>p{background:url(http://x.test/t.png)}</style>text", "text"},
        {"remote image", "see <img src=\"http://tracker.test/p.png\" alt=\"a chart\"> here", "see a chart here"},
        {"image without text", "<img src='https://x.test/i.png'>", ""},
        {"event handlers and classes", "<p onclick=\"go()\" class=\"x\" id=\"y\">t</p>", "<p>t</p>"},
        {"web link kept", "<a href=\"https://panel.test/docs?a=1&b=2\" target=\"_blank\">docs</a>",
         "<a href=\"https://panel.test/docs?a=1&amp;b=2\">docs</a>"},
        {"script link dropped", "<a href=\"javascript:alert(1)\">x</a>", "<a>x</a>"},
        {"disguised script link", "<a href=\"&#106;avascript:alert(1)\">x</a>", "<a>x</a>"},
        {"file link dropped", "<a href=\"file:///etc/passwd\">x</a>", "<a>x</a>"},
        {"style that loads nothing",
         "<span style=\"color: #ff0000; background-image: url(http://x.test/a.png)\">r</span>",
         "<span style=\"color:#ff0000\">r</span>"},
        {"style with a url value", "<span style=\"color: url(http://x.test)\">r</span>", "<span>r</span>"},
        {"font colour", "<font color=\"red\" face=\"x\">r</font>", "<font color=\"red\">r</font>"},
        {"frames and objects", "a<iframe src=\"https://x.test\"></iframe><object data=\"x\">fallback</object>b", "ab"},
        {"unknown tags keep their text", "<section><custom>inner</custom></section>", "inner"},
        {"a lone less-than", "a < b <br> c", "a &lt; b <br> c"},
        {"comments and doctype", "<!doctype html><!-- hidden <script> -->shown", "shown"},
        {"upper-case tags", "<P>x</P><SCRIPT>y</SCRIPT>", "<p>x</p>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plan_content::sanitizeHtml(QString::fromUtf8(c.html)), QString::fromUtf8(c.kept)) << c.name;
    }
}

TEST(RichContentState, HandsTheViewItsRowsAndOpensOnlyWebLinks) {
    RichContentState state;
    state.setText(QStringLiteral(
        "  [{\"feature\":\"Unlimited\",\"support\":true},{\"feature\":\"Support\",\"support\":\"true\"}]  "));
    EXPECT_EQ(state.kind(), RichContentState::FeatureList);
    ASSERT_EQ(state.blocks()->rowCount(), 2);
    EXPECT_EQ(state.blocks()->blocks()[0].type, QStringLiteral("feature"));
    EXPECT_TRUE(state.blocks()->blocks()[0].supported);
    EXPECT_FALSE(state.blocks()->blocks()[1].supported);

    state.setText(QStringLiteral("  plain words \n"));
    EXPECT_EQ(state.kind(), RichContentState::Plain);
    EXPECT_EQ(state.body(), QStringLiteral("plain words"));
    EXPECT_EQ(state.blocks()->rowCount(), 0);

    state.setText(QStringLiteral("<p>x</p><img src=\"http://t.test/p.png\">"));
    EXPECT_EQ(state.kind(), RichContentState::Html);
    EXPECT_EQ(state.body(), QStringLiteral("<p>x</p>"));

    state.setText(QStringLiteral(" \n "));
    EXPECT_EQ(state.kind(), RichContentState::Empty);

    EXPECT_TRUE(state.openLink(QStringLiteral("https://panel.test/help")));
    for (const char* refused : {"javascript:alert(1)", "file:///etc/passwd", "httpx://panel.test", "https://",
                                "mailto:a@b.test", "/relative/path"})
        EXPECT_FALSE(state.openLink(QString::fromLatin1(refused))) << refused;
    EXPECT_EQ(test_support::openedUrls(), QList<QUrl>{QUrl(QStringLiteral("https://panel.test/help"))});
}

}  // namespace
