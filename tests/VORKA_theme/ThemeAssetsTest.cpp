/*
 * Checks the catalogue of named colours and images: its lists of names, the lookup by exact name,
 * Theme's agreement with it, and whether its images draw. The name lists drive several loops, so a
 * new entry is tested without further work, but the fixed counts must be raised by hand. Two
 * helpers draw an SVG on a transparent canvas and measure how much of it is painted. The last test
 * also paints a sheet from top to bottom, with a running y that carries the position from one
 * section to the next.
 */
#include "VORKA/theme/ThemeAssets.h"
#include "VORKA/theme/Theme.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QSet>
#include <QSvgRenderer>

#include <gtest/gtest.h>

using Vorka::ThemeAssets::color;
using Vorka::ThemeAssets::colorNames;
using Vorka::ThemeAssets::image;
using Vorka::ThemeAssets::imageNames;
using Vorka::ThemeAssets::imagePath;

namespace {

// The names the screens, the tray and the presets look up, exactly as they spell them.
const QStringList usedColours{"Primary_Main", "Primary_Dark", "Primary_Base", "Secondary_Main", "Gray_10",
                              "Gray_20",      "Gray_30",      "Gray_40",      "Gray_50",        "Gray_60",
                              "Gray_70",      "Gray_95",      "Dim_30",       "Dim_40",         "Error"};
const QStringList usedImages{"Refresh",      "Link",          "Check",         "Triangle_Down",
                             "Triangle_Up",  "Eye_Enable",    "Eye_Disable",   "Chevron_Right",
                             "App_Logo",     "App_Full_Icon", "App_Full_Logo", "Arrow_Left",
                             "Close",        "Network_Error", "New",           "Radio_Selected",
                             "Radio_Enable", "Radio_Disable", "User",          "Loading"};

// Fraction of pixels with any coverage.
double coverage(const QImage& image) {
    // The comparison yields 0 or 1, so the sum counts pixels. A faint edge pixel with alpha 1
    // weighs as much as a solid one.
    int covered = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            covered += qAlpha(image.pixel(x, y)) > 0;
    // The cast has to come before the division, as integers would give 0 for a partly covered
    // image. The image must have at least one pixel, or this is 0 divided by 0.
    return double(covered) / (image.width() * image.height());
}

QImage render(const QString& name, QSize size) {
    QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage starts with undefined pixels, and coverage() would count such leftovers as
    // drawing.
    canvas.fill(Qt::transparent);
    QSvgRenderer renderer(imagePath(name));
    QPainter painter(&canvas);
    // The drawing is stretched over the whole canvas, so a size with other proportions than the
    // SVG's distorts it.
    renderer.render(&painter, QRectF(QPointF(), size));
    return canvas;
}

} // namespace

TEST(ThemeAssets, CatalogueHoldsItsNamesOnce) {
    EXPECT_EQ(colorNames().size(), 42);
    EXPECT_EQ(imageNames().size(), 41);
    // A set drops duplicates, so an equal size proves the names unique. The begin and end come
    // from two separate calls, which must therefore return the same list.
    EXPECT_EQ(QSet<QString>(colorNames().begin(), colorNames().end()).size(), 42);
    EXPECT_EQ(QSet<QString>(imageNames().begin(), imageNames().end()).size(), 41);
    for (const QString& name : usedColours)
        EXPECT_TRUE(colorNames().contains(name)) << qPrintable(name);
    for (const QString& name : usedImages)
        EXPECT_TRUE(imageNames().contains(name)) << qPrintable(name);
}

TEST(ThemeAssets, LookupIsLiteral) {
    EXPECT_TRUE(color(u"Gray_05").isValid());
    // Near misses must fail: wrong case, a missing zero, an unknown step, no name at all, a
    // trailing space. A failed lookup shows as an invalid colour.
    for (const char* name : {"gray_05", "Gray_5", "Gray_100", "", "Primary_Main "})
        EXPECT_FALSE(color(QString::fromLatin1(name)).isValid()) << name;
    EXPECT_TRUE(image(u"OK").isValid());
    // A name is not a file name or a path, so an extension or a "../" must find nothing, and both
    // lookups must answer with an empty value.
    for (const char* name : {"ok", "Loading.gif", "../Refresh", "Refresh.svg", ""}) {
        EXPECT_TRUE(image(QString::fromLatin1(name)).isEmpty()) << name;
        EXPECT_TRUE(imagePath(QString::fromLatin1(name)).isEmpty()) << name;
    }
}

TEST(ThemeAssets, ThemeColoursAreTheCatalogueColours) {
    Vorka::Theme theme;
    const QList<QPair<QColor, const char*>> members{{theme.primaryMain(), "Primary_Main"},
                                                    {theme.primaryDark(), "Primary_Dark"},
                                                    {theme.primaryBase(), "Primary_Base"},
                                                    {theme.secondaryMain(), "Secondary_Main"},
                                                    {theme.gray10(), "Gray_10"},
                                                    {theme.gray20(), "Gray_20"},
                                                    {theme.gray30(), "Gray_30"},
                                                    {theme.gray40(), "Gray_40"},
                                                    {theme.gray50(), "Gray_50"},
                                                    {theme.gray60(), "Gray_60"},
                                                    {theme.gray70(), "Gray_70"},
                                                    {theme.gray95(), "Gray_95"},
                                                    {theme.dim30(), "Dim_30"},
                                                    {theme.dim40(), "Dim_40"},
                                                    {theme.error(), "Error"}};
    for (const auto& [value, name] : members) {
        // Validity is tested separately because two invalid colours compare equal: a name missing
        // on both sides would otherwise pass.
        EXPECT_TRUE(value.isValid()) << name;
        EXPECT_EQ(value, color(QString::fromLatin1(name))) << name;
    }
}

// The steps of a family must be ordered, or a "darker" preset would come out lighter.
TEST(ThemeAssets, GreyAndDimStepsDarkenInOrder) {
    // Lightness runs from 0 to 1, so 2 lets the first grey pass whatever it is. The loop relies on
    // the list holding the greys from light to dark, and two equal neighbours fail.
    qreal lastLightness = 2;
    for (const QString& name : colorNames()) {
        if (!name.startsWith(QLatin1String("Gray_"))) continue;
        EXPECT_LT(color(name).lightnessF(), lastLightness) << qPrintable(name);
        lastLightness = color(name).lightnessF();
    }
    // The step is the opacity in percent: Dim_30 must have alpha 0.3. The tolerance absorbs 8-bit
    // rounding, where 0.3 becomes 77/255, about 0.302.
    for (int step = 1; step <= 9; ++step)
        EXPECT_NEAR(color(QStringLiteral("Dim_%1").arg(step * 10)).alphaF(), step / 10.0, 0.01) << step;
    EXPECT_LT(color(u"Primary_Dark").lightnessF(), color(u"Primary_Main").lightnessF());
    EXPECT_LT(color(u"Primary_Main").lightnessF(), color(u"Primary_Light").lightnessF());
    EXPECT_LT(color(u"Primary_Light").lightnessF(), color(u"Primary_Base").lightnessF());
}

// Every image of the catalogue is a resource that draws something. The run also leaves a contact sheet of
// the whole set (contact-sheet.png beside the test) for review.
TEST(ThemeAssets, EveryImageDrawsAndTheSheetIsWritten) {
    const int cell = 112;
    const int columns = 8;
    // Rounds up so that a part-filled last row still counts: 41 images in 8 columns give (41 + 7)
    // / 8 = 6 rows.
    const int imageRows = (int(imageNames().size()) + columns - 1) / columns;
    // With 6 image rows the height is (12 + 6) * 112 / 2 + 340 = 1348. The image grid takes the
    // first 672, and the sections below must fit in the rest.
    QImage sheet(columns * cell, (imageRows * 2 + 6) * cell / 2 + 340, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(0xF4, 0xF5, 0xF7));
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont label = painter.font();
    label.setPixelSize(10);
    painter.setFont(label);

    const QSet<QString> onDark{"App_Full_Icon"};
    for (int i = 0; i < imageNames().size(); ++i) {
        const QString& name = imageNames()[i];
        const QRect box((i % columns) * cell, (i / columns) * cell, cell, cell);
        // A failed ASSERT leaves the test at once, so a missing file also means that no sheet is
        // saved.
        ASSERT_TRUE(QFile::exists(imagePath(name))) << qPrintable(name);
        painter.fillRect(box.adjusted(4, 4, -4, -4),
                         onDark.contains(name) ? color(u"Primary_Main") : Qt::white);
        // This entry is an animated raster image, which QSvgRenderer cannot load, so it goes
        // through QImageReader.
        if (name == QLatin1String("Loading")) {
            QImageReader reader(imagePath(name));
            EXPECT_TRUE(reader.supportsAnimation());
            EXPECT_GT(reader.imageCount(), 10);
            // QImageReader gives -1 for endless looping, but also on an error, so the checks
            // around it are needed to show that the file really reads.
            EXPECT_EQ(reader.loopCount(), -1);
            const QImage first = reader.read();
            ASSERT_FALSE(first.isNull());
            EXPECT_NEAR(double(first.width()) / first.height(), 71.0 / 40.0, 0.05);
            painter.drawImage(QRectF(box.adjusted(8, 20, -8, -30)), first);
        } else {
            QSvgRenderer renderer(imagePath(name));
            ASSERT_TRUE(renderer.isValid()) << qPrintable(name);
            const QSizeF natural = renderer.defaultSize();
            const double scale = std::min(80.0 / natural.width(), 64.0 / natural.height());
            // Fits the image into 80 by 64 with its proportions kept: 160 by 40 gives min(0.5,
            // 1.6) = 0.5, hence 80 by 20.
            const QSize size = (natural * scale).toSize();
            // Measured on a separate transparent canvas because the sheet's tile is already
            // filled. A valid SVG may still paint nothing; at 64 by 64 at least 82 of the 4096
            // pixels must be touched.
            const double covered = coverage(render(name, size));
            EXPECT_GT(covered, 0.02) << qPrintable(name);
            // Centres the image across the tile and within a 64 pixel band that starts 12 below
            // its top, which leaves the bottom free for the name.
            const QRect target(box.center().x() - size.width() / 2, box.y() + 12 + (64 - size.height()) / 2,
                               size.width(), size.height());
            renderer.render(&painter, QRectF(target));
        }
        painter.setPen(QColor(0x51, 0x56, 0x5F));
        painter.drawText(box.adjusted(4, 0, -4, -8), Qt::AlignHCenter | Qt::AlignBottom, name);
    }

    // The line icons at the sizes the presets use, tinted as the components tint them.
    int y = imageRows * cell + 10;
    const QList<QPair<QString, int>> inUse{{"Refresh", 14},       {"Link", 10},        {"Check", 16},
                                           {"Triangle_Down", 16}, {"Triangle_Up", 16}, {"Chevron_Right", 24},
                                           {"Eye_Enable", 18},    {"Eye_Disable", 18}, {"Arrow_Left", 24},
                                           {"Close", 22}};
    int x = 10;
    // This row does not wrap. Ten icons on two grounds make 20 swatches, the last ending at 10 +
    // 19 * 44 + 40 = 886 of the sheet's 896, so an eleventh icon would run off the edge.
    for (const auto& [name, size] : inUse) {
        for (const QColor& background : {color(u"Primary_Main"), QColor(Qt::white)}) {
            QImage tinted = render(name, QSize(size, size) * 2);
            QPainter tint(&tinted);
            // SourceIn keeps the alpha already on the canvas and replaces the colour, so the fill
            // recolours the icon's shape and leaves its surroundings transparent.
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(tinted.rect(), background == Qt::white ? color(u"Primary_Main") : Qt::white);
            // Painting on the icon must be finished before it is drawn onto the sheet.
            tint.end();
            painter.fillRect(QRect(x, y, 40, 40), background);
            painter.drawImage(QRectF(x + 20 - size / 2.0, y + 20 - size / 2.0, size, size), tinted);
            x += 44;
        }
    }

    // The colours, in catalogue order.
    y += 60;
    x = 10;
    for (const QString& name : colorNames()) {
        // Ten swatches fit in a row: the tenth starts at 784, and the next would start at 870 and
        // pass the edge. The 42 colours thus take five rows.
        if (x + 80 > sheet.width()) {
            x = 10;
            y += 52;
        }
        // The Dim colours are translucent, so white goes underneath to keep the grey of the sheet
        // from showing through.
        painter.fillRect(QRect(x, y, 80, 30), Qt::white);
        painter.fillRect(QRect(x, y, 80, 30), color(name));
        painter.setPen(QColor(0x51, 0x56, 0x5F));
        painter.drawText(QRect(x, y + 30, 80, 20), Qt::AlignCenter, name);
        x += 86;
    }

    // The animation, frame by frame, on the two grounds it is shown on.
    y += 70;
    QImageReader animation(imagePath(u"Loading"));
    const int frames = animation.imageCount();
    // Each read() moves on to the next frame. The cap of 30 keeps the strip to three rows of ten,
    // which the sheet's height has room for.
    for (int frame = 0; frame < frames && frame < 30; ++frame) {
        const QImage image = animation.read();
        const QRect box((frame % 10) * 88 + 10, y + (frame / 10) * 52, 84, 48);
        painter.fillRect(box, frame % 2 ? QColor(Qt::white) : color(u"Primary_Base"));
        painter.drawImage(QRectF(box.adjusted(0, 2, 0, -2)), image);
    }
    // The painter must let go of the sheet before it is saved.
    painter.end();

    const QString folder = QStringLiteral(THEME_SHEET_DIR);
    // mkpath() also succeeds when the folder is already there, so repeated runs overwrite the same
    // sheet.
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(sheet.save(folder + QStringLiteral("/contact-sheet.png")));
}
