#include "Design/Controls/HTMLPage.h"

#include <gtest/gtest.h>

using namespace Design;

namespace {

std::string str(const QString& text) {
    return text.toStdString();
}

const FontData suitBold("SUIT-Bold", 14, 22, -0.5);

} // namespace

TEST(HTMLPage, WeightsAndNumbers) {
    const std::pair<const char*, const char*> weights[] = {
        {"SUIT-ExtraBold", "800"},
        {"Pretendard-SemiBold", "600"},
        {"NotoSansKR-Regular", "400"},
        {"SUIT-Bold-Italic", "400"},
        {"Pretendard-Light", "300"},
        {"Helvetica", "400"},
        {"X-thin", "100"},
        {"X-ExtraLight", "200"},
        {"X-normal", "400"},
        {"X-Medium", "500"},
        {"X-DemiBold", "600"},
        {"X-Heavy", "800"},
        {"X-Black", "900"},
        {"Bold", "700"},
        {"", "400"},
    };
    for (const auto& [name, weight] : weights)
        EXPECT_EQ(str(cssFontWeight(QString::fromLatin1(name))), weight) << name;

    const std::pair<double, const char*> numbers[] = {{14, "14.0"}, {22.5, "22.5"}, {0, "0.0"},
                                                      {0.1, "0.1"}, {-3, "-3.0"},   {12.25, "12.25"}};
    for (const auto& [value, text] : numbers)
        EXPECT_EQ(str(cssNumber(value)), text) << value;
}

TEST(HTMLPage, ContentPageLineByLine) {
    const QString page =
        composePage(HTMLContentPage{"<p>공지</p>", suitBold, QColor(0x11, 0x22, 0x33), 20, 20});
    const char* expected = R"(<html>
<head>
    <link href="vorka-design://fonts/SUIT.css" rel="stylesheet">
    <meta name="viewport" content="width=device-width, initial-scale=1.0">
    <meta http-equiv="Content-Security-Policy" content="default-src 'none'; img-src data:; style-src 'unsafe-inline' vorka-design:; font-src vorka-design: data:">
    <style>
            @font-face {
      font-family: 'SUIT';
    }
        body {
            font-family: 'SUIT';
            font-Name: 'SUIT-Bold';
            font-size: 14.0px;
            font-weight: 700;
            color: #112233;
            word-break: break-word;
            overflow-wrap: break-word;
            white-space: normal;
            overflow-x: hidden;
            margin-left: 20.0px;
            margin-right: 20.0px;
            margin-top: 20.0px;
            margin-bottom: 20.0px;
            line-height: 22.0px;
        }
        table {
            font: inherit;
            color: inherit;
        }
        figure {
            text-align: left;
            margin: 0;
            padding: 0;
        }
        img {
            max-width: 100%;
            height: auto;
            margin: 0;
            padding: 0;
        }
    </style>
</head>
<body>
    <p>공지</p>
</body>
</html>)";
    EXPECT_EQ(str(page), expected);
}

TEST(HTMLPage, ContentPageMarginsAndFragmentUnchanged) {
    const QString fragment = "<p>a &amp; <b>b</b></p>\n<img src=\"https://example.com/x.png\">";
    const QString page =
        composePage(HTMLContentPage{fragment, FontData("SUIT-Medium", 15, 22.5, 0), Qt::black, 20, 8});
    EXPECT_TRUE(page.contains("margin-left: 20.0px;\n            margin-right: 20.0px;\n"
                              "            margin-top: 8.0px;\n            margin-bottom: 8.0px;"));
    EXPECT_TRUE(page.contains("font-size: 15.0px;"));
    EXPECT_TRUE(page.contains("line-height: 22.5px;"));
    EXPECT_TRUE(page.contains("font-weight: 500;"));
    EXPECT_TRUE(page.contains("<body>\n    " + fragment + "\n</body>"));
    EXPECT_FALSE(page.contains("-0.5")) << "kerning stays out of the page";
}

TEST(HTMLPage, ViewerPageInABundledFace) {
    HTMLViewerPage viewer;
    viewer.htmlStr = "<p>본문</p>";
    viewer.fontName = "SUIT-Medium";
    viewer.textSize = 14;
    viewer.title = QString("제목");
    viewer.titleSize = 18;
    viewer.titlePadding = 4;
    viewer.description = "2024-01-02";
    viewer.descriptionSize = 12;
    viewer.descriptionPadding = 16;
    viewer.descriptionColor = QColor("#888888");
    viewer.dividerColor = QColor("#DDDDDD");
    viewer.spacing = 20;
    viewer.margin = 10;
    const char* expected = R"(<html>
<head>
    <meta name="viewport" content="width=device-width, initial-scale=1.0">
    <style>
        @font-face {
          font-family: 'SUIT-Medium';
          src: url('SUIT-Medium.ttf') format('truetype');
        }
        body {
            font-family: 'SUIT-Medium';
            font-size: 14.0px;
            word-break: break-word;
            overflow-wrap: break-word;
            white-space: normal;
            overflow-x: hidden;
            margin: 10.0px;
            line-height: 24px;
        }
        table {
            font: inherit;
            color: inherit;
        }
        figure {
            text-align: left;
            margin: 0;
            padding: 0;
        }
        img {
            max-width: 100%;
            height: auto;
            margin: 0;
            padding: 0;
        }
        .divider {
            height: 1px;
            background-color: #DDDDDD;
            margin-top: 0px;
            margin-bottom: 20.0px;
        }
        .title {
            font-size: 18.0px;
            line-height: normal;
            font-weight: bold;
            margin-top: 0px;
            margin-bottom: 4.0px;
        }
        .description {
            font-size: 12.0px;
            color: #888888;
            margin-top: 0px;
            margin-bottom: 16.0px;
        }
    </style>
</head>
<body>
    <p class="title">제목</p>
<p class="description">2024-01-02</p>
<div class="divider"></div>
    <p>본문</p>
</body>
</html>)";
    EXPECT_EQ(str(composePage(viewer)), expected);

    viewer.title.reset();
    EXPECT_TRUE(composePage(viewer).endsWith("<body>\n    \n    <p>본문</p>\n</body>\n</html>"))
        << "no title: no description and no divider either";
}

TEST(HTMLPage, WebViewerPageInThreeStyles) {
    HTMLWebViewerPage viewer;
    viewer.htmlStr = "<p>x</p>";
    viewer.font = FontData("SUIT-Medium", 14, 22, 0);
    viewer.color = QColor("#222222");
    viewer.title = QString("공지");
    viewer.titleFont = FontData("SUIT-ExtraBold", 20, 28, 0);
    viewer.titleColor = QColor("#000000");
    viewer.titlePadding = 4;
    viewer.description = "설명";
    viewer.descriptionFont = FontData("Pretendard-Light", 12, 18, 0);
    viewer.descriptionColor = QColor("#999999");
    viewer.descriptionPadding = 8;
    viewer.dividerColor = QColor("#EEEEEE");
    viewer.spacing = 16;
    viewer.marginHorizontal = 20;
    viewer.marginVertical = 0;
    const QString page = composePage(viewer);
    EXPECT_TRUE(page.startsWith(
        "<html>\n<head>\n    \n<link href=\"vorka-design://fonts/SUIT.css\" rel=\"stylesheet\">\n"
        "<link href=\"vorka-design://fonts/SUIT.css\" rel=\"stylesheet\">\n"
        "<link href=\"vorka-design://fonts/Pretendard.css\" rel=\"stylesheet\">\n"
        "    <meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n"
        "    <style>\n"
        "        @font-face {\n  font-family: 'SUIT';\n}\n"
        "@font-face {\n  font-family: 'SUIT';\n}\n"
        "@font-face {\n  font-family: 'Pretendard';\n}\n"
        "        body {\n"))
        << str(page.left(700));
    EXPECT_TRUE(page.contains("        .title {\n"
                              "            font-family: 'SUIT';\n"
                              "            font-Name: 'SUIT-ExtraBold';\n"
                              "            font-size: 20.0px;\n"
                              "            color: #000000;\n"
                              "            font-weight: 800;\n"
                              "            margin-top: 0px;\n"
                              "            margin-bottom: 4.0px;\n"
                              "            line-height: 28.0px;\n"
                              "        }\n"
                              "        .description {\n"
                              "            font-family: 'Pretendard';\n"
                              "            font-Name: 'Pretendard-Light';\n"
                              "            font-size: 12.0px;\n"
                              "            font-weight: 300;\n"
                              "            color: #999999;\n"
                              "            margin-top: 0px;\n"
                              "            margin-bottom: 8.0px;\n"
                              "            line-height: 18.0px;\n"
                              "        }\n"
                              "    </style>\n"));
    EXPECT_TRUE(page.contains("color: #222222;"));
    EXPECT_TRUE(page.contains("margin-left: 20.0px;\n            margin-right: 20.0px;\n"
                              "            margin-top: 0.0px;\n            margin-bottom: 0.0px;"));
    EXPECT_TRUE(page.contains("margin-bottom: 16.0px;\n        }\n        .title {"));
}

TEST(HTMLPage, HeaderTextsNeverBecomeMarkup) {
    EXPECT_EQ(str(htmlHeader(std::nullopt, "shown only with a title")), "");
    EXPECT_EQ(str(htmlHeader(QString(""), "")),
              "<p class=\"title\"></p>\n<p class=\"description\"></p>\n<div class=\"divider\"></div>");
    EXPECT_EQ(str(htmlHeader(QString("<img src=x onerror=\"alert(1)\"> & %2"), "</p><script>x()</script>")),
              "<p class=\"title\">&lt;img src=x onerror=&quot;alert(1)&quot;&gt; &amp; %2</p>\n"
              "<p class=\"description\">&lt;/p&gt;&lt;script&gt;x()&lt;/script&gt;</p>\n"
              "<div class=\"divider\"></div>");
}
