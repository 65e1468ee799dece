/*
 * Builds the colours, fonts and Design style records that the interface draws its buttons, fields,
 * lists and popups with. The free functions at the top each fill one kind of record, taking
 * colours and pictures from ThemeAssets and fonts from a small shared set. The Theme methods then
 * choose the text and colours for them. A record getter without arguments goes through its own
 * slot in Presets, handing it the theme and a factory. One that takes text, a title or a colour
 * builds a new record on each call, so a caller should hold on to the result rather than ask
 * again.
 */
#include "VORKA/theme/Theme.h"

#include "VORKA/theme/ThemeAssets.h"

#include "Design/Components/LabelAlignment.h"

#include <QJSEngine>
#include <QQmlEngine>

#include <limits>

namespace Vorka {

namespace {

using Design::FontData;

// The name is a key that ThemeAssets looks up on each call; nothing is remembered here. Keys are
// converted as Latin-1, so they have to stay plain ASCII to match.
QColor named(const char* name) {
    return ThemeAssets::color(QString::fromLatin1(name));
}
// Gives the URL of a picture, not its pixels. Tinting is left to the iconColor of the record that
// receives it.
QUrl picture(const char* name) {
    return ThemeAssets::image(QString::fromLatin1(name));
}

// Both constants are at namespace scope, so the lambdas further down use them without capturing
// anything. They are set up during static initialisation, so code that runs that early in another
// source file must not count on them.
const QColor white = Qt::white;
// Set on parts that a look does not show, such as the icon colour of a label without an icon, so
// that the result does not depend on the record's default colour.
const QColor clear = Qt::transparent;

// Each size has one line height: 12 goes with 16, 13 with 20, 14 with 22 and 16 with 26. The
// vertical paddings below are chosen against these, for example 22 + 2 * 11.5 = 45, so changing a
// line height changes the height of controls that use the style.
FontData style(const char* face, qreal size, qreal lineHeight) {
    return FontData(QString::fromLatin1(face), size, lineHeight, -0.5);
}

// Like the styles after it, this is built on the first call and then shared by reference. A static
// inside a function is initialised once, even with several threads, and does not depend on the
// order in which source files are initialised.
const FontData& medium13Style() {
    static const FontData value = style("SUIT-Medium", 13, 20);
    return value;
}
const FontData& medium14Style() {
    static const FontData value = style("SUIT-Medium", 14, 22);
    return value;
}
const FontData& bold12Style() {
    static const FontData value = style("SUIT-Bold", 12, 16);
    return value;
}
const FontData& bold13Style() {
    static const FontData value = style("SUIT-Bold", 13, 20);
    return value;
}
// Has the same size and line height as medium14Style, so a row can switch between the two when it
// is selected without changing its height. Only the width of the text changes.
const FontData& bold14Style() {
    static const FontData value = style("SUIT-Bold", 14, 22);
    return value;
}
const FontData& extraBold14Style() {
    static const FontData value = style("SUIT-ExtraBold", 14, 22);
    return value;
}
const FontData& extraBold16Style() {
    static const FontData value = style("SUIT-ExtraBold", 16, 26);
    return value;
}

// The record comes back without a parent. Whoever calls this directly has to give it an owner, as
// plainPopup does; the other callers are factories run for a Presets slot.
Design::ShadowData* shadow(QColor color, qreal radius) {
    auto* record = new Design::ShadowData;
    record->color = color;
    record->radius = radius;
    return record;
}

// The two shapes of box label: a small pill with an icon on the right, and a 45-high wide button.
enum class BoxMetrics { smallIcon, wide };

// Filled by position in the braces of the callers: text, icon, background, border. All four are
// QColor, so a swapped pair or a reordered member still compiles and shows only as wrong colours.
struct BoxLook {
    QColor text;
    QColor icon; // used only with an icon
    QColor background;
    QColor border;
};

// The metrics decide font, padding and radius, while the look decides the colours, so the normal
// and pressed forms of a button differ in colour alone. Passing no icon name makes a label of text
// only, and look.icon is then ignored.
Design::OutlineBoxLabelData* boxLabel(const QString& text, BoxMetrics metrics, const BoxLook& look,
                                      const char* icon = nullptr) {
    auto* record = new Design::OutlineBoxLabelData;
    record->text = text;
    record->textColor = look.text;
    record->backgroundColor = look.background;
    record->borderColor = look.border;
    record->borderWidth = 1;
    // The pill is 16 + 2 * 6 = 28 high, so a radius of 15 is more than half of that and rounds the
    // ends fully. The 14 icon is smaller than the 16 text line and does not make the pill taller.
    if (metrics == BoxMetrics::smallIcon) {
        record->font = bold12Style();
        record->spacing = 3;
        record->horizontalPadding = 10;
        record->verticalPadding = 6;
        record->cornerRadius = 15;
    } else {
        // A line of 22 and two paddings of 11.5 give 45, and the radius of 22.5 is exactly half.
        // Change font, padding and radius together, or the ends stop being half circles. Spacing
        // and horizontal padding keep the record's defaults.
        record->font = bold14Style();
        record->verticalPadding = 11.5;
        record->cornerRadius = 22.5;
    }
    if (icon) {
        record->icon = picture(icon);
        record->iconSize = 14;
        record->iconColor = look.icon;
        record->iconAlignment = Design::IconAlignmentValues::Right;
    } else {
        record->iconColor = clear;
        record->iconAlignment = Design::IconAlignmentValues::Left;
    }
    return record;
}

// A circle of 22 around a picture of 10, which leaves 12 to share between the two sides. The
// record has a text colour but gets no text, so that colour is clear. The colours go in as icon,
// background, border, an order the compiler cannot check.
Design::OutlineCircleLabelData* linkIcon(QColor icon, QColor background, QColor border) {
    auto* record = new Design::OutlineCircleLabelData;
    record->textColor = clear;
    record->icon = picture("Link");
    record->iconColor = icon;
    record->iconSize = 10;
    record->iconAlignment = Design::IconAlignmentValues::Left;
    record->borderColor = border;
    record->backgroundColor = background;
    record->borderWidth = 1;
    record->size = 22;
    return record;
}

// Common base of the popup buttons, the wide filled buttons and the system row. It leaves the icon
// unset and its colour clear; systemRow overwrites those fields afterwards, so they must be set
// here first.
Design::FillBoxLabelData* fillLabel(const QString& text, QColor textColor, const FontData& font,
                                    qreal verticalPadding, QColor background, qreal cornerRadius) {
    auto* record = new Design::FillBoxLabelData;
    record->text = text;
    record->textColor = textColor;
    record->font = font;
    record->iconColor = clear;
    record->iconAlignment = Design::IconAlignmentValues::Left;
    record->verticalPadding = verticalPadding;
    record->backgroundColor = background;
    record->cornerRadius = cornerRadius;
    return record;
}

// Callers pass a style of size 13, whose line of 20 makes the button 20 + 2 * 12.5 = 45 high. That
// equals the dividerHeight in twoPopup, so a style with another line height would need a new
// padding or divider. The corners are square and the fill is the white of the card.
Design::FillBoxLabelData* popupButton(const QString& text, QColor textColor, const FontData& font) {
    return fillLabel(text, textColor, font, 12.5, white, 0);
}

// Uses the font, padding and radius of the wide box label, so filled and outlined buttons have
// matching sizes when placed together.
Design::FillBoxLabelData* wideFill(const QString& text, QColor background) {
    return fillLabel(text, white, bold14Style(), 11.5, background, 22.5);
}

// Starts from a plain fill label and then replaces the icon fields that fillLabel had set to clear
// and left. The signature takes no arguments so that the function itself can be handed to a slot
// as the factory.
Design::FillBoxLabelData* systemRow() {
    auto* record =
        fillLabel(qtTrId("Go_To_System"), named("Gray_95"), medium14Style(), 18, named("Gray_20"), 0);
    record->icon = picture("Chevron_Right");
    record->iconSize = 24;
    record->iconColor = named("Gray_60");
    record->iconAlignment = Design::IconAlignmentValues::Right;
    // The chevron sits at the far end of the row.
    record->spacing = std::numeric_limits<qreal>::infinity();
    // The padding keeps the text and the chevron 20 from the edges, the same inset that the popup
    // cards and the bottom sheet use.
    record->horizontalPadding = 20;
    return record;
}

// The picture is the check mark for every caller, so success and error differ only in the colours
// passed in. The icon size is left to the record's default.
Design::IconLabelData* iconLabel(const QString& text, QColor textColor, QColor iconColor) {
    auto* record = new Design::IconLabelData;
    record->text = text;
    record->textColor = textColor;
    record->iconColor = iconColor;
    record->font = medium13Style();
    record->icon = picture("Check");
    record->iconAlignment = Design::IconLabelAlignmentValues::Left;
    return record;
}

Design::UnderlineLabelData* findLink() {
    auto* record = new Design::UnderlineLabelData;
    record->text = qtTrId("Find_ID_PW");
    record->color = named("Gray_60");
    record->font = medium14Style();
    return record;
}

// Both states share font, spacing and sizes, so ticking the box moves nothing. Only the colours
// and the presence of the check picture change.
Design::SquareCheckboxData* checkbox(const QString& text, bool on) {
    auto* record = new Design::SquareCheckboxData;
    record->font = medium14Style();
    record->text = text;
    record->textColor = named("Gray_70");
    record->spacing = 6;
    record->size = 16;
    // The picture is as large as the box, so any margin around the check mark has to come from the
    // picture itself.
    record->iconSize = 16;
    record->cornerRadius = 3;
    record->outlineWidth = 1;
    if (on) {
        record->icon = picture("Check");
        record->backgroundColor = named("Primary_Main");
        record->foregroundColor = white;
        record->outlineColor = named("Primary_Main");
    } else {
        // No picture is set in this state, so what the foreground colour applies to is absent and
        // the box shows as an outline on white.
        record->backgroundColor = white;
        record->foregroundColor = named("Primary_Main");
        record->outlineColor = named("Gray_30");
    }
    return record;
}

// What every field shares: a 45-high pill with the show/hide eye.
Design::DescriptionTextFieldData* field(QColor background, QColor text, QColor outline) {
    auto* record = new Design::DescriptionTextFieldData;
    record->backgroundColor = background;
    record->outlineWidth = 1;
    record->outlineColor = outline;
    record->textColor = text;
    record->font = medium13Style();
    // A line of 20 and two paddings of 12.5 give 45, and 22.5 is half of that, so the ends are
    // half circles. Font, padding and radius have to change together.
    record->cornerRadius = 22.5;
    record->verticalPadding = 12.5;
    record->horizontalPadding = 18;
    record->iconEnable = picture("Eye_Enable");
    record->iconDisable = picture("Eye_Disable");
    record->iconSize = 18;
    record->iconPadding = 18;
    return record;
}

// A field with neither title nor description: their texts are not set and their colours are clear.
// The states of a sign-in field differ only in the outline colour, so moving between them does not
// shift the form.
Design::DescriptionTextFieldData* signInField(const QString& placeholder, QColor outline) {
    auto* record = field(white, named("Gray_70"), outline);
    record->titleColor = clear;
    record->placeholder = placeholder;
    record->placeholderColor = named("Gray_40");
    record->descriptionColor = clear;
    return record;
}

// Filled by position, like BoxLook. The flag sits between the third and fourth colour, so take
// care when adding a member in the middle.
struct TitledLook {
    QColor background;
    QColor text;
    QColor outline;
    bool description; // a medium13 description line 8 below the field, in descriptionColor
    QColor descriptionColor;
};

// Takes the shared pill from field() and adds the title line, 10 above it. The text of the
// description is not set here; the look only decides whether a font and a gap are prepared for it.
Design::DescriptionTextFieldData* titled(const QString& title, const QString& placeholder,
                                         const TitledLook& look) {
    auto* record = field(look.background, look.text, look.outline);
    record->title = title;
    record->setTitleFont(medium13Style());
    record->titleColor = named("Gray_95");
    record->titleSpacing = 10;
    record->placeholder = placeholder;
    record->placeholderColor = named("Gray_50");
    // Without a description its font and gap keep the record's defaults, and the callers pass a
    // clear colour to go with that.
    if (look.description) {
        record->setDescriptionFont(medium13Style());
        record->descriptionSpacing = 8;
    }
    record->descriptionColor = look.descriptionColor;
    return record;
}

Design::BoxDropDownData* dropdownBox(const char* icon, QColor outline) {
    auto* record = new Design::BoxDropDownData;
    record->font = medium14Style();
    record->textColor = named("Gray_95");
    record->icon = picture(icon);
    record->iconSize = 16;
    record->iconColor = named("Gray_40");
    record->verticalPadding = 11.5;
    record->textHorizontalPadding = 18;
    record->iconHorizontalPadding = 18;
    record->outlineWidth = 1;
    record->outlineColor = outline;
    record->cornerRadius = 23;
    record->backgroundColor = white;
    return record;
}

// With either style of size 14 a row is 22 + 2 * 8 = 38 high, so hovering or selecting a row does
// not move the ones below it.
Design::BoxDropdownItemData* dropdownRow(const FontData& font, QColor text) {
    auto* record = new Design::BoxDropdownItemData;
    record->font = font;
    record->textColor = text;
    record->backgroundColor = white;
    record->horizontalPadding = 18;
    record->verticalPadding = 8;
    return record;
}

// A template because the one-button and two-button popups are separate types that share these
// field names; it compiles for any record that has them all. A title that is not null is turned
// into text, so the number 5 becomes "5". The shadow is stored as passed, and this function does
// not take ownership of it.
template <typename Popup>
void titledCard(Popup* record, const QVariant& title, Design::ShadowData* cardShadow) {
    record->dividerColor = named("Gray_20");
    record->backgroundColor = white;
    record->horizontalPadding = 20;
    record->verticalPadding = 30;
    record->cornerRadius = 20;
    // null and undefined both mean no title.
    record->title = title.isNull() ? QVariant() : QVariant(title.toString());
    record->titleColor = named("Primary_Main");
    record->titlePadding = 15;
    record->font = extraBold16Style();
    record->shadow = cardShadow;
}

// A line of 22 and two paddings of 10 make a row 42 high in both the medium and the bold style, so
// selecting a row keeps the sheet's height.
Design::BasicBottomSheetItemData* sheetRow(QColor text, const FontData& font) {
    auto* record = new Design::BasicBottomSheetItemData;
    record->textColor = text;
    record->font = font;
    record->backgroundColor = white;
    record->verticalPadding = 10;
    record->iconColor = clear;
    record->iconAlignment = Design::IconAlignmentValues::Left;
    return record;
}

} // namespace

// One slot for each record that a getter without arguments returns, with a separate slot for each
// state. Some pairs, such as goToSystem and goToSystemAlt, use the same factory but still get
// separate records. A new fixed look needs a slot here and a getter that fills it.
struct Theme::Presets {
    Preset<Design::ShadowData> popupShadow, cardShadow;
    Preset<Design::OutlineBoxLabelData> refresh, refreshPressed, vpnReset, vpnResetPressed, signUp, save,
        savePressed, connect, connectPressed, disconnectOutline, disconnect, disconnectOutlineAlt,
        serviceApply;
    Preset<Design::OutlineCircleLabelData> linkGray, linkLight, linkPrimary, linkSecondary;
    Preset<Design::FillBoxLabelData> login, goToSystem, goToSystemAlt;
    Preset<Design::UnderlineLabelData> findLink, findLinkPressed;
    Preset<Design::SquareCheckboxData> saveIDOn, saveIDOff, autoLoginOn, autoLoginOff, settingAutoLoginOn,
        settingAutoLoginOff, startupOn, startupOff;
    Preset<Design::DescriptionTextFieldData> id, idFocused, idError, password, passwordFocused, passwordError;
    Preset<Design::BoxDropDownData> dropdown, dropdownOpen;
    Preset<Design::BoxDropdownItemData> row, rowHover, rowSelected, rowSelectedHover;
    Preset<Design::BoxDropdownListData> dropdownList;
    Preset<Design::DivideOnePopupData> plainPopup;
    Preset<Design::HeaderBottomSheetData> sheet;
    Preset<Design::BasicBottomSheetItemData> sheetRow, sheetRowSelected;
};

// Presets is complete only from its definition above, and make_unique needs the complete type, so
// the constructor has to stay in this source file, below it.
Theme::Theme(QObject* parent) : QObject(parent), presets_(std::make_unique<Presets>()) {}

// Defaulted here and not in the header for the same reason: destroying presets_ needs the full
// definition of Presets.
Theme::~Theme() = default;

// This is the signature QML uses to create a singleton. Both arguments are unused, and each call
// makes a separate theme with its own set of slots, so records from two themes are never the same
// objects.
Theme* Theme::create(QQmlEngine*, QJSEngine*) {
    return new Theme(); // the engine's own
}

QColor Theme::color(const QString& name) const {
    return ThemeAssets::color(name);
}
QUrl Theme::image(const QString& name) const {
    return ThemeAssets::image(name);
}

// The named colours below are fixed keys into the assets, read again on each call. A key that is
// renamed in the assets has to be changed here and in the free functions above, which use some of
// the same names directly.
QColor Theme::primaryMain() const {
    return named("Primary_Main");
}
QColor Theme::primaryDark() const {
    return named("Primary_Dark");
}
QColor Theme::primaryBase() const {
    return named("Primary_Base");
}
QColor Theme::secondaryMain() const {
    return named("Secondary_Main");
}
QColor Theme::gray10() const {
    return named("Gray_10");
}
QColor Theme::gray20() const {
    return named("Gray_20");
}
QColor Theme::gray30() const {
    return named("Gray_30");
}
QColor Theme::gray40() const {
    return named("Gray_40");
}
QColor Theme::gray50() const {
    return named("Gray_50");
}
QColor Theme::gray60() const {
    return named("Gray_60");
}
QColor Theme::gray70() const {
    return named("Gray_70");
}
QColor Theme::gray95() const {
    return named("Gray_95");
}
// The one colour getter that does not go through the assets; it returns the same constant that the
// records use.
QColor Theme::whiteColor() const {
    return white;
}
QColor Theme::dim30() const {
    return named("Dim_30");
}
QColor Theme::dim40() const {
    return named("Dim_40");
}
QColor Theme::error() const {
    return named("Error");
}

// The font getters return copies of the shared styles, so a caller can change its own copy without
// affecting any record built later.
FontData Theme::medium13() const {
    return medium13Style();
}
FontData Theme::medium14() const {
    return medium14Style();
}
FontData Theme::bold12() const {
    return bold12Style();
}
FontData Theme::bold13() const {
    return bold13Style();
}
FontData Theme::bold14() const {
    return bold14Style();
}
FontData Theme::extraBold14() const {
    return extraBold14Style();
}
FontData Theme::extraBold16() const {
    return extraBold16Style();
}

Design::ShadowData* Theme::popupShadow() const {
    // QColor takes alpha from 0 to 255, so 8 % becomes 0.08 * 255 = 20.4, rounded to 20. The
    // titled popups all ask for this shadow through the getter, so its look is set in one place.
    return presets_->popupShadow.get(*this, [] { return shadow(QColor(0, 0, 0, qRound(0.08 * 255)), 11); });
}
Design::ShadowData* Theme::cardShadow() const {
    // The alpha is 0.06 * 255 = 15.3, rounded to 15: fainter and tighter than the popup shadow.
    return presets_->cardShadow.get(*this, [] { return shadow(QColor(0, 0, 0, qRound(0.06 * 255)), 4); });
}

// Meant to be used with titleColor and the same flag. Both fonts have a line height of 22, so
// highlighting a title does not change its height.
FontData Theme::titleFont(bool highlighted) const {
    return highlighted ? bold14Style() : medium14Style();
}
QColor Theme::titleColor(bool highlighted) const {
    return highlighted ? primaryMain() : gray95();
}

// Box labels

Design::OutlineBoxLabelData* Theme::refreshButton() const {
    // The translated text is looked up when the factory runs, not when the theme is constructed,
    // so the translations have to be installed by then. Without one, qtTrId returns the id itself
    // and the button reads "Refresh".
    return presets_->refresh.get(*this, [this] {
        return boxLabel(qtTrId("Refresh"), BoxMetrics::smallIcon,
                        {white, white, primaryMain(), primaryMain()}, "Refresh");
    });
}
Design::OutlineBoxLabelData* Theme::refreshButtonPressed() const {
    return presets_->refreshPressed.get(*this, [this] {
        // Only the background darkens when pressed; the border stays primaryMain. The solid
        // buttons differ here, as they darken both.
        return boxLabel(qtTrId("Refresh"), BoxMetrics::smallIcon,
                        {white, white, primaryDark(), primaryMain()}, "Refresh");
    });
}
Design::OutlineBoxLabelData* Theme::vpnResetButton() const {
    return presets_->vpnReset.get(*this, [this] {
        return boxLabel(qtTrId("VPN_Reset"), BoxMetrics::smallIcon,
                        {primaryMain(), primaryMain(), white, primaryMain()}, "Refresh");
    });
}
Design::OutlineBoxLabelData* Theme::vpnResetButtonPressed() const {
    return presets_->vpnResetPressed.get(*this, [this] {
        // Here the text and the icon darken, while the white background and the border stay as
        // they were.
        return boxLabel(qtTrId("VPN_Reset"), BoxMetrics::smallIcon,
                        {primaryDark(), primaryDark(), white, primaryMain()}, "Refresh");
    });
}
Design::OutlineBoxLabelData* Theme::signUpButton() const {
    return presets_->signUp.get(*this, [this] {
        return boxLabel(qtTrId("Sign_Up"), BoxMetrics::wide, {primaryMain(), clear, white, primaryMain()});
    });
}
Design::OutlineBoxLabelData* Theme::saveButton() const {
    return presets_->save.get(*this, [this] { return solidButton(qtTrId("Save")); });
}
Design::OutlineBoxLabelData* Theme::saveButtonPressed() const {
    return presets_->savePressed.get(*this, [this] { return solidButtonPressed(qtTrId("Save")); });
}
Design::OutlineBoxLabelData* Theme::connectButton() const {
    return presets_->connect.get(*this, [this] { return solidButton(qtTrId("VPN_Connect")); });
}
Design::OutlineBoxLabelData* Theme::connectButtonPressed() const {
    return presets_->connectPressed.get(*this, [this] { return solidButtonPressed(qtTrId("VPN_Connect")); });
}
Design::OutlineBoxLabelData* Theme::disconnectOutlineButton() const {
    return presets_->disconnectOutline.get(*this, [this] { return outlineButton(qtTrId("Disconnect")); });
}
Design::OutlineBoxLabelData* Theme::disconnectButton() const {
    return presets_->disconnect.get(*this, [this] { return solidButton(qtTrId("Disconnect")); });
}
Design::OutlineBoxLabelData* Theme::disconnectOutlineButtonAlt() const {
    return presets_->disconnectOutlineAlt.get(*this, [this] { return outlineButton(qtTrId("Disconnect")); });
}
Design::OutlineBoxLabelData* Theme::serviceApplyButton() const {
    return presets_->serviceApply.get(*this, [this] { return solidButton(qtTrId("Service_Apply")); });
}

Design::OutlineBoxLabelData* Theme::outlineButton(const QString& text) const {
    return boxLabel(text, BoxMetrics::wide, {primaryMain(), clear, white, primaryMain()});
}
// The one colour serves as both background and border, so the border blends into the fill. It is
// still 1 wide, as on the outlined buttons, which keeps the two kinds the same size.
Design::OutlineBoxLabelData* Theme::solidButton(const QString& text, const QColor& color) const {
    return boxLabel(text, BoxMetrics::wide, {white, clear, color, color});
}
// An overload and not a default argument, since a default argument cannot call a member such as
// primaryMain(). The same goes for the short forms of fillButton and inputField.
Design::OutlineBoxLabelData* Theme::solidButton(const QString& text) const {
    return solidButton(text, primaryMain());
}
Design::OutlineBoxLabelData* Theme::solidButtonPressed(const QString& text) const {
    return solidButton(text, primaryDark());
}

// Circle labels

Design::OutlineCircleLabelData* Theme::linkIconGray() const {
    return presets_->linkGray.get(*this, [this] { return linkIcon(gray50(), white, gray20()); });
}
Design::OutlineCircleLabelData* Theme::linkIconLight() const {
    return presets_->linkLight.get(*this, [this] { return linkIcon(white, gray95(), gray95()); });
}
Design::OutlineCircleLabelData* Theme::linkIconPrimary() const {
    return presets_->linkPrimary.get(*this, [this] { return linkIcon(white, primaryMain(), primaryMain()); });
}
Design::OutlineCircleLabelData* Theme::linkIconSecondary() const {
    return presets_->linkSecondary.get(*this, [this] { return linkIcon(secondaryMain(), white, white); });
}

// Fill labels

Design::FillBoxLabelData* Theme::popupBoldButton(const QString& text) const {
    return popupButton(text, gray70(), bold13Style());
}
Design::FillBoxLabelData* Theme::popupRegularButton(const QString& text) const {
    return popupButton(text, gray50(), medium13Style());
}
Design::FillBoxLabelData* Theme::popupPrimaryButton(const QString& text) const {
    return popupButton(text, primaryMain(), bold13Style());
}
Design::FillBoxLabelData* Theme::popupMediumButton(const QString& text) const {
    return popupButton(text, gray70(), medium13Style());
}
Design::FillBoxLabelData* Theme::primaryFillButton(const QString& text) const {
    return wideFill(text, primaryMain());
}
Design::FillBoxLabelData* Theme::fillButton(const QString& text, const QColor& color) const {
    return wideFill(text, color);
}
Design::FillBoxLabelData* Theme::fillButton(const QString& text) const {
    return wideFill(text, primaryMain());
}
Design::FillBoxLabelData* Theme::fillButtonPressed(const QString& text) const {
    return wideFill(text, primaryDark());
}
// Reuses primaryFillButton, so a change to that look reaches the login button as well. Only the
// fixed text is added here.
Design::FillBoxLabelData* Theme::loginButton() const {
    return presets_->login.get(*this, [this] { return primaryFillButton(qtTrId("Login")); });
}
Design::FillBoxLabelData* Theme::goToSystemRow() const {
    // The free function is passed directly, as it needs nothing from the theme. goToSystemRowAlt
    // passes the same one to another slot.
    return presets_->goToSystem.get(*this, systemRow);
}
Design::FillBoxLabelData* Theme::goToSystemRowAlt() const {
    return presets_->goToSystemAlt.get(*this, systemRow);
}

// Icon and underline labels

Design::IconLabelData* Theme::checkLabel(const QString& text) const {
    return iconLabel(text, primaryMain(), secondaryMain());
}
Design::IconLabelData* Theme::checkLabelError(const QString& text) const {
    return iconLabel(text, error(), error());
}
// Inside the call, findLink alone names the free function; the slot of the same name is reached
// only through presets_.
Design::UnderlineLabelData* Theme::findIDPasswordLabel() const {
    return presets_->findLink.get(*this, findLink);
}
Design::UnderlineLabelData* Theme::findIDPasswordLabelPressed() const {
    return presets_->findLinkPressed.get(*this, findLink);
}

// Check boxes

Design::SquareCheckboxData* Theme::saveIDCheckboxOn() const {
    return presets_->saveIDOn.get(*this, [] { return checkbox(qtTrId("Save_ID"), true); });
}
Design::SquareCheckboxData* Theme::saveIDCheckboxOff() const {
    return presets_->saveIDOff.get(*this, [] { return checkbox(qtTrId("Save_ID"), false); });
}
Design::SquareCheckboxData* Theme::autoLoginCheckboxOn() const {
    return presets_->autoLoginOn.get(*this, [] { return checkbox(qtTrId("Auto_Login"), true); });
}
Design::SquareCheckboxData* Theme::autoLoginCheckboxOff() const {
    return presets_->autoLoginOff.get(*this, [] { return checkbox(qtTrId("Auto_Login"), false); });
}
Design::SquareCheckboxData* Theme::settingAutoLoginCheckboxOn() const {
    return presets_->settingAutoLoginOn.get(*this, [] { return checkbox(qtTrId("Auto_Login"), true); });
}
Design::SquareCheckboxData* Theme::settingAutoLoginCheckboxOff() const {
    return presets_->settingAutoLoginOff.get(*this, [] { return checkbox(qtTrId("Auto_Login"), false); });
}
Design::SquareCheckboxData* Theme::startupCheckboxOn() const {
    return presets_->startupOn.get(*this, [] { return checkbox(qtTrId("Startup_Auto_Run"), true); });
}
Design::SquareCheckboxData* Theme::startupCheckboxOff() const {
    return presets_->startupOff.get(*this, [] { return checkbox(qtTrId("Startup_Auto_Run"), false); });
}

// Text fields

Design::DescriptionTextFieldData* Theme::inputField(const QString& placeholder,
                                                    const QColor& outlineColor) const {
    return signInField(placeholder, outlineColor);
}
Design::DescriptionTextFieldData* Theme::inputField(const QString& placeholder) const {
    return signInField(placeholder, gray30());
}
Design::DescriptionTextFieldData* Theme::inputFieldFocused(const QString& placeholder) const {
    return signInField(placeholder, primaryMain());
}
Design::DescriptionTextFieldData* Theme::inputFieldError(const QString& placeholder) const {
    return signInField(placeholder, error());
}
Design::DescriptionTextFieldData* Theme::idField() const {
    return presets_->id.get(*this, [this] { return inputField(qtTrId("Input_ID")); });
}
Design::DescriptionTextFieldData* Theme::idFieldFocused() const {
    return presets_->idFocused.get(*this, [this] { return inputFieldFocused(qtTrId("Input_ID")); });
}
Design::DescriptionTextFieldData* Theme::idFieldError() const {
    return presets_->idError.get(*this, [this] { return inputFieldError(qtTrId("Input_ID")); });
}
Design::DescriptionTextFieldData* Theme::passwordField() const {
    return presets_->password.get(*this, [this] { return inputField(qtTrId("Input_Password")); });
}
Design::DescriptionTextFieldData* Theme::passwordFieldFocused() const {
    return presets_->passwordFocused.get(*this,
                                         [this] { return inputFieldFocused(qtTrId("Input_Password")); });
}
Design::DescriptionTextFieldData* Theme::passwordFieldError() const {
    return presets_->passwordError.get(*this, [this] { return inputFieldError(qtTrId("Input_Password")); });
}
// The description is shown in primaryMain here and in the error colour in titledFieldError, so a
// hint can become an error message without moving the layout.
Design::DescriptionTextFieldData* Theme::titledField(const QString& title, const QString& placeholder) const {
    return titled(title, placeholder, {white, gray70(), gray30(), true, primaryMain()});
}
Design::DescriptionTextFieldData* Theme::titledFieldError(const QString& title,
                                                          const QString& placeholder) const {
    return titled(title, placeholder, {white, gray70(), error(), true, error()});
}
Design::DescriptionTextFieldData* Theme::titledFieldFocused(const QString& title,
                                                            const QString& placeholder) const {
    // The focused form prepares no description, so its font and gap are left at the defaults and
    // its colour is clear.
    return titled(title, placeholder, {white, gray70(), primaryMain(), false, clear});
}
Design::DescriptionTextFieldData* Theme::titledFieldDisabled(const QString& title,
                                                             const QString& placeholder) const {
    return titled(title, placeholder, {gray60(), gray60(), gray60(), false, clear});
}

// Drop-downs

Design::BoxDropDownData* Theme::shortcutDropdown() const {
    return presets_->dropdown.get(*this, [this] { return dropdownBox("Triangle_Down", gray20()); });
}
Design::BoxDropDownData* Theme::shortcutDropdownOpen() const {
    return presets_->dropdownOpen.get(*this, [this] { return dropdownBox("Triangle_Up", primaryMain()); });
}
// The four row getters combine two signals: the bold font marks a selected row, and primaryMain
// marks one that is hovered or selected. A selected row therefore looks the same whether or not it
// is hovered.
Design::BoxDropdownItemData* Theme::dropdownItem() const {
    return presets_->row.get(*this, [this] { return dropdownRow(medium14Style(), gray60()); });
}
Design::BoxDropdownItemData* Theme::dropdownItemHover() const {
    return presets_->rowHover.get(*this, [this] { return dropdownRow(medium14Style(), primaryMain()); });
}
Design::BoxDropdownItemData* Theme::dropdownItemSelected() const {
    return presets_->rowSelected.get(*this, [this] { return dropdownRow(bold14Style(), primaryMain()); });
}
Design::BoxDropdownItemData* Theme::dropdownItemSelectedHover() const {
    return presets_->rowSelectedHover.get(*this,
                                          [this] { return dropdownRow(bold14Style(), primaryMain()); });
}
Design::BoxDropdownListData* Theme::shortcutDropdownList() const {
    return presets_->dropdownList.get(*this, [this] {
        auto* record = new Design::BoxDropdownListData;
        record->outlineWidth = 1;
        record->outlineColor = primaryMain();
        record->backgroundColor = white;
        record->verticalPadding = 10;
        record->cornerRadius = 15;
        // The rows come from the getters above, so a change to a row's look reaches the list too.
        // This runs inside the factory of dropdownList and uses four other slots. It must not ask
        // for shortcutDropdownList() itself, which would enter the same slot again.
        record->setEnable(dropdownItem());
        record->setHover(dropdownItemHover());
        record->setSelect(dropdownItemSelected());
        record->setSelectHover(dropdownItemSelectedHover());
        return record;
    });
}

// Popup cards and the bottom sheet

Design::DivideOnePopupData* Theme::plainPopup() const {
    // A popup set through setPlainPopup wins over the preset, and in that case the preset's
    // factory is not run by this call.
    if (plainPopupOverride_) return plainPopupOverride_;
    return presets_->plainPopup.get(*this, [] {
        auto* record = new Design::DivideOnePopupData;
        record->dividerColor = clear;
        record->backgroundColor = white;
        record->horizontalPadding = 20;
        record->verticalPadding = 20;
        record->cornerRadius = 20;
        record->titleColor = clear;
        // A shadow of its own, clear: the card casts none.
        record->shadow = shadow(clear, 0);
        // shadow() returns a record without a parent. With the card as its parent, Qt deletes it
        // together with the card.
        record->shadow->setParent(record);
        return record;
    });
}

// Passing null brings back the preset, as plainPopup() tests the pointer. Setting the same popup
// again does nothing and emits nothing, which stops a binding from looping. The new value is
// stored before the signal, so a listener that reads plainPopup() gets it. The setter neither
// deletes the old record nor gives the new one a parent.
void Theme::setPlainPopup(Design::DivideOnePopupData* popup) {
    if (plainPopupOverride_ == popup) return;
    plainPopupOverride_ = popup;
    emit plainPopupChanged();
}

// Each call makes a new card without a parent and keeps no pointer to it here. Its shadow is the
// theme's popupShadow() and not its own, so the card must not delete or alter it.
Design::DivideOnePopupData* Theme::onePopup(const QVariant& title) const {
    auto* record = new Design::DivideOnePopupData;
    titledCard(record, title, popupShadow());
    return record;
}

Design::DivideTwoPopupData* Theme::twoPopup(const QVariant& title) const {
    auto* record = new Design::DivideTwoPopupData;
    titledCard(record, title, popupShadow());
    // Equals the height of a popup button, 20 + 2 * 12.5, so the line between the two buttons runs
    // their full height. With a spacing of 0 the buttons meet at that line.
    record->dividerHeight = 45;
    record->buttonSpacing = 0;
    record->buttonAlignment = Design::ButtonAlignmentValues::Horizontal;
    return record;
}

// Holds only the frame of the sheet. The rows are separate records from the two getters below, and
// their colours and fonts are chosen there.
Design::HeaderBottomSheetData* Theme::bottomSheet() const {
    return presets_->sheet.get(*this, [this] {
        auto* record = new Design::HeaderBottomSheetData;
        record->dimmColor = dim40();
        record->backgroundColor = white;
        record->cornerRadius = 12;
        record->horizontalPadding = 20;
        record->topPadding = 5;
        record->bottomPadding = 50;
        record->headerPadding = 20;
        return record;
    });
}
Design::BasicBottomSheetItemData* Theme::bottomSheetItem() const {
    // Here sheetRow is the free function; the slot of that name is reached through presets_. The
    // selected form changes to primaryMain and bold, in the same way as titleColor and titleFont.
    return presets_->sheetRow.get(*this, [this] { return sheetRow(gray95(), medium14Style()); });
}
Design::BasicBottomSheetItemData* Theme::bottomSheetItemSelected() const {
    return presets_->sheetRowSelected.get(*this, [this] { return sheetRow(primaryMain(), bold14Style()); });
}

} // namespace Vorka
