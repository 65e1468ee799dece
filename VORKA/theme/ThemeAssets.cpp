/*
 * Answers name lookups from two fixed tables, one of colours and one of image names. A lookup
 * scans its table from the start and compares the text exactly. image() and imagePath() both go
 * through fileName(), so the URL and the resource path of one name cannot disagree on the
 * extension. The two name lists are filled from the same tables on first call and then reused.
 */
#include "VORKA/theme/ThemeAssets.h"

#include <array>
#include <utility>

namespace Vorka::ThemeAssets {

namespace {

// argb is 0xAARRGGBB with alpha first: Dim_30 starts with 0x4D, which is 77, and 77 / 255 is about
// 30 % opacity.
struct NamedColor {
    const char* name;
    QRgb argb;
};

// Light appearance only. Primary is the action blue, secondary a mint for confirmations, tertiary an amber
// kept for later use; the greys are a cool, evenly stepped ramp (Gray_60 is the lightest that still reads as
// body text on white); Dim is the darkest grey at 10 % steps, for scrims.
constexpr std::array<NamedColor, 42> palette{{
    {"Primary_Base", 0xFFEFF5FF},    {"Primary_Dark", 0xFF284BBA},   {"Primary_Light", 0xFFA3BDF9},
    {"Primary_Main", 0xFF3C67E8},    {"Secondary_Base", 0xFFE5FBF3}, {"Secondary_Dark", 0xFF008367},
    {"Secondary_Light", 0xFF91E5CA}, {"Secondary_Main", 0xFF00A886}, {"Tertiary_Base", 0xFFFFF4E6},
    {"Tertiary_Dark", 0xFFCF7B00},   {"Tertiary_Light", 0xFFFFCC98}, {"Tertiary_Main", 0xFFFC9F30},
    {"Dim_10", 0x1A131822},          {"Dim_20", 0x33131822},         {"Dim_30", 0x4D131822},
    {"Dim_40", 0x66131822},          {"Dim_50", 0x80131822},         {"Dim_60", 0x99131822},
    {"Dim_70", 0xB3131822},          {"Dim_80", 0xCC131822},         {"Dim_90", 0xE6131822},
    {"Gray_05", 0xFFF7FAFF},         {"Gray_10", 0xFFEDF1F7},        {"Gray_15", 0xFFE2E6EC},
    {"Gray_20", 0xFFD6DAE1},         {"Gray_25", 0xFFC9CDD4},        {"Gray_30", 0xFFBCC0C8},
    {"Gray_35", 0xFFAFB3BB},         {"Gray_40", 0xFFA1A6AE},        {"Gray_45", 0xFF9498A1},
    {"Gray_50", 0xFF868B94},         {"Gray_55", 0xFF797E87},        {"Gray_60", 0xFF6B707A},
    {"Gray_65", 0xFF5E636C},         {"Gray_70", 0xFF51565F},        {"Gray_75", 0xFF444953},
    {"Gray_80", 0xFF373C46},         {"Gray_85", 0xFF2B303A},        {"Gray_90", 0xFF1F242D},
    {"Gray_95", 0xFF131822},         {"Error", 0xFFD7333A},          {"Shadow", 0x14000000},
}};

// Keep the length equal to the list, here and in palette. One name too many fails to compile, but
// one too few leaves a null pointer at the end that the loops read as an empty name.
constexpr std::array<const char*, 41> images{{
    "Arrow_Left",
    "Arrow_Up",
    "Check",
    "Check_Circle",
    "Chevron_Down",
    "Chevron_Right",
    "Clock",
    "Close",
    "Eye_Disable",
    "Eye_Enable",
    "Hamberger",
    "Info_Circle",
    "Link",
    "List_Item",
    "Logout",
    "Menu_Notice_Disable",
    "Menu_Notice_Enable",
    "Menu_Service_Disable",
    "Menu_Service_Enable",
    "Menu_Setting_Disable",
    "Menu_Setting_Enable",
    "OK",
    "Receipt",
    "Refresh",
    "Triangle_Down",
    "Triangle_Right",
    "Triangle_Up",
    "Loading",
    "Network_Error",
    "New",
    "Radio_Disable",
    "Radio_Enable",
    "Radio_Selected",
    "Success",
    "User",
    "VPN_Dynamic",
    "VPN_Static",
    "App_Full_Icon",
    "App_Full_Logo",
    "App_Icon",
    "App_Logo",
}};

// Compared as text in fileName(), so it must repeat an entry of images exactly, or no name gets
// the .gif ending.
const char* animated = "Loading";

// Gives an empty string for an unknown name. Callers test for that before adding their prefix, as
// the bare folder would otherwise pass for an image.
QString fileName(QStringView name) {
    for (const char* image : images)
        if (name == QLatin1String(image))
            return name.toString() +
                   (name == QLatin1String(animated) ? QLatin1String(".gif") : QLatin1String(".svg"));
    return {};
}

} // namespace

// The static is filled once, even if several threads make the first call together, and the
// reference stays valid until the program exits.
const QStringList& colorNames() {
    static const QStringList names = [] {
        QStringList list;
        for (const NamedColor& entry : palette)
            list << QLatin1String(entry.name);
        return list;
    }();
    return names;
}

const QStringList& imageNames() {
    static const QStringList names = [] {
        QStringList list;
        for (const char* image : images)
            list << QLatin1String(image);
        return list;
    }();
    return names;
}

// fromRgba() keeps the alpha byte; QColor's constructor from a QRgb ignores it and would turn the
// Dim colours and Shadow opaque.
QColor color(QStringView name) {
    for (const NamedColor& entry : palette)
        if (name == QLatin1String(entry.name)) return QColor::fromRgba(entry.argb);
    return {};
}

QUrl image(QStringView name) {
    const QString file = fileName(name);
    return file.isEmpty() ? QUrl() : QUrl(QStringLiteral("qrc:/images/") + file);
}

QString imagePath(QStringView name) {
    const QString file = fileName(name);
    return file.isEmpty() ? QString() : QStringLiteral(":/images/") + file;
}

} // namespace Vorka::ThemeAssets
