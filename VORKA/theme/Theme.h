/*
 * Publishes the app's look as one QObject that QML binds to and C++ reads through the same
 * getters. It hands out three kinds of thing: colours and fonts as values, fixed component records
 * as pointers to shared objects, and records that invokable factories build from a caller's text.
 * The private Preset template lets a const getter create its record on first use and give later
 * callers the same pointer. Apart from plainPopup, which can be swapped and has a change signal,
 * the properties are CONSTANT, so QML bindings do not watch them for changes.
 */
#pragma once

#include "VORKA/theme/ButtonAnimation.h"

#include "Design/Components/BasicBottomSheetItemData.h"
#include "Design/Components/DivideOnePopupData.h"
#include "Design/Components/DivideTwoPopupData.h"
#include "Design/Components/FillBoxLabelData.h"
#include "Design/Components/HeaderBottomSheetData.h"
#include "Design/Components/IconLabelData.h"
#include "Design/Components/OutlineBoxLabelData.h"
#include "Design/Components/OutlineCircleLabelData.h"
#include "Design/Components/ShadowData.h"
#include "Design/Components/UnderlineLabelData.h"
#include "Design/Controls/BoxDropDownData.h"
#include "Design/Controls/BoxDropdownItemData.h"
#include "Design/Controls/BoxDropdownListData.h"
#include "Design/Controls/DescriptionTextFieldData.h"
#include "Design/Foundation/FontData.h"
#include "Design/Foundation/SquareCheckboxData.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QtQmlIntegration/qqmlintegration.h>

#include <memory>
#include <mutex>

// create() takes both engines by pointer only, so these declarations spare includers the engine
// headers. The Design types above are included in full instead, because moc in Qt 6 wants complete
// types behind the pointers used in properties.
class QJSEngine;
class QQmlEngine;

namespace Vorka {

// The app's design vocabulary: named colours, SUIT text styles, shadows, the button animation and
// ready-made records for Design's components. QML makes one per engine through create().
//
// Records are made on their first read, on any thread, and live as long as the theme; their texts are
// looked up then, so a record keeps the language that was active at its first use. Callers and the
// components they feed only read them. Factories (the Q_INVOKABLE functions returning a record) build a new
// record on every call; the caller owns it (in QML the engine does).
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    // Colours
    Q_PROPERTY(QColor primaryMain READ primaryMain CONSTANT)
    Q_PROPERTY(QColor primaryDark READ primaryDark CONSTANT)
    Q_PROPERTY(QColor primaryBase READ primaryBase CONSTANT)
    Q_PROPERTY(QColor secondaryMain READ secondaryMain CONSTANT)
    Q_PROPERTY(QColor gray10 READ gray10 CONSTANT)
    Q_PROPERTY(QColor gray20 READ gray20 CONSTANT)
    Q_PROPERTY(QColor gray30 READ gray30 CONSTANT)
    Q_PROPERTY(QColor gray40 READ gray40 CONSTANT)
    Q_PROPERTY(QColor gray50 READ gray50 CONSTANT)
    Q_PROPERTY(QColor gray60 READ gray60 CONSTANT)
    Q_PROPERTY(QColor gray70 READ gray70 CONSTANT)
    Q_PROPERTY(QColor gray95 READ gray95 CONSTANT)
    Q_PROPERTY(QColor white READ whiteColor CONSTANT)
    Q_PROPERTY(QColor dim30 READ dim30 CONSTANT)
    Q_PROPERTY(QColor dim40 READ dim40 CONSTANT)
    Q_PROPERTY(QColor error READ error CONSTANT)

    // Text styles
    Q_PROPERTY(Design::FontData medium13 READ medium13 CONSTANT)
    Q_PROPERTY(Design::FontData medium14 READ medium14 CONSTANT)
    Q_PROPERTY(Design::FontData bold12 READ bold12 CONSTANT)
    Q_PROPERTY(Design::FontData bold13 READ bold13 CONSTANT)
    Q_PROPERTY(Design::FontData bold14 READ bold14 CONSTANT)
    Q_PROPERTY(Design::FontData extraBold14 READ extraBold14 CONSTANT)
    Q_PROPERTY(Design::FontData extraBold16 READ extraBold16 CONSTANT)

    // Shadows and the button animation
    Q_PROPERTY(Design::ShadowData* popupShadow READ popupShadow CONSTANT)
    Q_PROPERTY(Design::ShadowData* cardShadow READ cardShadow CONSTANT)
    Q_PROPERTY(Vorka::ButtonAnimation buttonAnimation READ buttonAnimation CONSTANT)

    // Box labels
    Q_PROPERTY(Design::OutlineBoxLabelData* refreshButton READ refreshButton CONSTANT)
    Q_PROPERTY(Design::OutlineBoxLabelData* refreshButtonPressed READ refreshButtonPressed CONSTANT)
    Q_PROPERTY(Design::OutlineBoxLabelData* vpnResetButton READ vpnResetButton CONSTANT)
    Q_PROPERTY(Design::OutlineBoxLabelData* vpnResetButtonPressed READ vpnResetButtonPressed CONSTANT)
    Q_PROPERTY(Design::OutlineBoxLabelData* signUpButton READ signUpButton CONSTANT)
    Q_PROPERTY(Design::OutlineBoxLabelData* saveButton READ saveButton CONSTANT)
    Q_PROPERTY(Design::OutlineBoxLabelData* saveButtonPressed READ saveButtonPressed CONSTANT)
    Q_PROPERTY(Design::OutlineBoxLabelData* connectButton READ connectButton CONSTANT)
    Q_PROPERTY(Design::OutlineBoxLabelData* connectButtonPressed READ connectButtonPressed CONSTANT)
    Q_PROPERTY(Design::OutlineBoxLabelData* disconnectOutlineButton READ disconnectOutlineButton CONSTANT)
    Q_PROPERTY(Design::OutlineBoxLabelData* disconnectButton READ disconnectButton CONSTANT)
    Q_PROPERTY(
        Design::OutlineBoxLabelData* disconnectOutlineButtonAlt READ disconnectOutlineButtonAlt CONSTANT)
    Q_PROPERTY(Design::OutlineBoxLabelData* serviceApplyButton READ serviceApplyButton CONSTANT)

    // Circle labels
    Q_PROPERTY(Design::OutlineCircleLabelData* linkIconGray READ linkIconGray CONSTANT)
    Q_PROPERTY(Design::OutlineCircleLabelData* linkIconLight READ linkIconLight CONSTANT)
    Q_PROPERTY(Design::OutlineCircleLabelData* linkIconPrimary READ linkIconPrimary CONSTANT)
    Q_PROPERTY(Design::OutlineCircleLabelData* linkIconSecondary READ linkIconSecondary CONSTANT)

    // Fill labels, underline labels
    Q_PROPERTY(Design::FillBoxLabelData* loginButton READ loginButton CONSTANT)
    Q_PROPERTY(Design::FillBoxLabelData* goToSystemRow READ goToSystemRow CONSTANT)
    Q_PROPERTY(Design::FillBoxLabelData* goToSystemRowAlt READ goToSystemRowAlt CONSTANT)
    Q_PROPERTY(Design::UnderlineLabelData* findIDPasswordLabel READ findIDPasswordLabel CONSTANT)
    Q_PROPERTY(
        Design::UnderlineLabelData* findIDPasswordLabelPressed READ findIDPasswordLabelPressed CONSTANT)

    // Check boxes
    Q_PROPERTY(Design::SquareCheckboxData* saveIDCheckboxOn READ saveIDCheckboxOn CONSTANT)
    Q_PROPERTY(Design::SquareCheckboxData* saveIDCheckboxOff READ saveIDCheckboxOff CONSTANT)
    Q_PROPERTY(Design::SquareCheckboxData* autoLoginCheckboxOn READ autoLoginCheckboxOn CONSTANT)
    Q_PROPERTY(Design::SquareCheckboxData* autoLoginCheckboxOff READ autoLoginCheckboxOff CONSTANT)
    Q_PROPERTY(
        Design::SquareCheckboxData* settingAutoLoginCheckboxOn READ settingAutoLoginCheckboxOn CONSTANT)
    Q_PROPERTY(
        Design::SquareCheckboxData* settingAutoLoginCheckboxOff READ settingAutoLoginCheckboxOff CONSTANT)
    Q_PROPERTY(Design::SquareCheckboxData* startupCheckboxOn READ startupCheckboxOn CONSTANT)
    Q_PROPERTY(Design::SquareCheckboxData* startupCheckboxOff READ startupCheckboxOff CONSTANT)

    // Sign-in text fields
    Q_PROPERTY(Design::DescriptionTextFieldData* idField READ idField CONSTANT)
    Q_PROPERTY(Design::DescriptionTextFieldData* idFieldFocused READ idFieldFocused CONSTANT)
    Q_PROPERTY(Design::DescriptionTextFieldData* idFieldError READ idFieldError CONSTANT)
    Q_PROPERTY(Design::DescriptionTextFieldData* passwordField READ passwordField CONSTANT)
    Q_PROPERTY(Design::DescriptionTextFieldData* passwordFieldFocused READ passwordFieldFocused CONSTANT)
    Q_PROPERTY(Design::DescriptionTextFieldData* passwordFieldError READ passwordFieldError CONSTANT)

    // Drop-downs
    Q_PROPERTY(Design::BoxDropDownData* shortcutDropdown READ shortcutDropdown CONSTANT)
    Q_PROPERTY(Design::BoxDropDownData* shortcutDropdownOpen READ shortcutDropdownOpen CONSTANT)
    Q_PROPERTY(Design::BoxDropdownItemData* dropdownItem READ dropdownItem CONSTANT)
    Q_PROPERTY(Design::BoxDropdownItemData* dropdownItemHover READ dropdownItemHover CONSTANT)
    Q_PROPERTY(Design::BoxDropdownItemData* dropdownItemSelected READ dropdownItemSelected CONSTANT)
    Q_PROPERTY(Design::BoxDropdownItemData* dropdownItemSelectedHover READ dropdownItemSelectedHover CONSTANT)
    Q_PROPERTY(Design::BoxDropdownListData* shortcutDropdownList READ shortcutDropdownList CONSTANT)

    // Popup cards and the bottom sheet
    Q_PROPERTY(
        Design::DivideOnePopupData* plainPopup READ plainPopup WRITE setPlainPopup NOTIFY plainPopupChanged)
    Q_PROPERTY(Design::HeaderBottomSheetData* bottomSheet READ bottomSheet CONSTANT)
    Q_PROPERTY(Design::BasicBottomSheetItemData* bottomSheetItem READ bottomSheetItem CONSTANT)
    Q_PROPERTY(
        Design::BasicBottomSheetItemData* bottomSheetItemSelected READ bottomSheetItemSelected CONSTANT)

public:
    explicit Theme(QObject* parent = nullptr);
    // Declared here and defined where Presets is complete: unique_ptr cannot delete an incomplete
    // type, so a destructor defaulted in this header would not compile. Destroy the theme on its
    // own thread, because the records deleted with it live there.
    ~Theme() override;

    // Each engine's own theme, which the engine owns.
    static Theme* create(QQmlEngine*, QJSEngine*);

    // The catalogue, by literal name (an invalid colour or empty URL for an unknown name).
    Q_INVOKABLE QColor color(const QString& name) const;
    // An invokable and not a property because it needs an argument. A QML binding that calls it
    // runs again only when something the binding reads, such as the name, changes.
    Q_INVOKABLE QUrl image(const QString& name) const;

    // The colour getters back CONSTANT properties, so each must give the same value for the
    // theme's whole life. A getter that started to vary, say with a dark mode, would also need a
    // NOTIFY signal, or screens already shown would keep the old colour.
    QColor primaryMain() const;
    QColor primaryDark() const;
    QColor primaryBase() const;
    QColor secondaryMain() const;
    QColor gray10() const;
    QColor gray20() const;
    QColor gray30() const;
    QColor gray40() const;
    QColor gray50() const;
    QColor gray60() const;
    QColor gray70() const;
    QColor gray95() const;
    // QML sees this one as "white". The getter's name differs from the property's, so a rename
    // here has to be repeated in the READ clause.
    QColor whiteColor() const;
    QColor dim30() const;
    QColor dim40() const;
    QColor error() const;

    // Fonts are returned by value: a caller may adjust its copy, for instance the size, without
    // touching the theme or other users of the style.
    Design::FontData medium13() const;
    Design::FontData medium14() const;
    Design::FontData bold12() const;
    Design::FontData bold13() const;
    Design::FontData bold14() const;
    Design::FontData extraBold14() const;
    Design::FontData extraBold16() const;

    // Shadows are returned by pointer, unlike the fonts, so a write through one would show
    // wherever the same shadow is in use.
    Design::ShadowData* popupShadow() const;
    Design::ShadowData* cardShadow() const;
    // Builds a default ButtonAnimation on every read, so its numbers come from that type's own
    // defaults and nothing is stored in the theme. To change the animation for the whole app,
    // change those defaults.
    ButtonAnimation buttonAnimation() const { return {}; }

    // A title's style: bold14 in primaryMain when highlighted, else medium14 in gray95 (TitleText draws it).
    Q_INVOKABLE Design::FontData titleFont(bool highlighted) const;
    // Takes its own flag, independent of titleFont(): pass the same value to both, or a title gets
    // the weight of one state and the colour of the other.
    Q_INVOKABLE QColor titleColor(bool highlighted) const;

    // The fixed records are exposed as properties and deliberately not as Q_INVOKABLE. QML leaves
    // an object read from a property to C++, but takes ownership of a parentless one returned by
    // an invokable call; the engine could then delete a record that the theme still holds and
    // deletes again.
    Design::OutlineBoxLabelData* refreshButton() const;
    // A pressed look is a separate record, so a button changes its look by pointing at the other
    // record. Editing the shared one would change every button that uses it.
    Design::OutlineBoxLabelData* refreshButtonPressed() const;
    Design::OutlineBoxLabelData* vpnResetButton() const;
    Design::OutlineBoxLabelData* vpnResetButtonPressed() const;
    Design::OutlineBoxLabelData* signUpButton() const;
    Design::OutlineBoxLabelData* saveButton() const;
    Design::OutlineBoxLabelData* saveButtonPressed() const;
    Design::OutlineBoxLabelData* connectButton() const;
    Design::OutlineBoxLabelData* connectButtonPressed() const;
    Design::OutlineBoxLabelData* disconnectOutlineButton() const;
    Design::OutlineBoxLabelData* disconnectButton() const;
    Design::OutlineBoxLabelData* disconnectOutlineButtonAlt() const;
    Design::OutlineBoxLabelData* serviceApplyButton() const;
    // Wide buttons from a text used as it is.
    Q_INVOKABLE Design::OutlineBoxLabelData* outlineButton(const QString& text) const;
    Q_INVOKABLE Design::OutlineBoxLabelData* solidButton(const QString& text, const QColor& color) const;
    // The overload without a colour lets QML call solidButton("OK"); the engine chooses between
    // the two by the number of arguments.
    Q_INVOKABLE Design::OutlineBoxLabelData* solidButton(const QString& text) const;
    Q_INVOKABLE Design::OutlineBoxLabelData* solidButtonPressed(const QString& text) const;

    Design::OutlineCircleLabelData* linkIconGray() const;
    Design::OutlineCircleLabelData* linkIconLight() const;
    Design::OutlineCircleLabelData* linkIconPrimary() const;
    Design::OutlineCircleLabelData* linkIconSecondary() const;

    // A QML binding that calls a factory gets a new object each time it is evaluated. Where the
    // text changes often, bind the call once to a property and use that property, so that the same
    // record is not built in several places.
    Q_INVOKABLE Design::FillBoxLabelData* popupBoldButton(const QString& text) const;
    Q_INVOKABLE Design::FillBoxLabelData* popupRegularButton(const QString& text) const;
    Q_INVOKABLE Design::FillBoxLabelData* popupPrimaryButton(const QString& text) const;
    Q_INVOKABLE Design::FillBoxLabelData* popupMediumButton(const QString& text) const;
    Q_INVOKABLE Design::FillBoxLabelData* primaryFillButton(const QString& text) const;
    Q_INVOKABLE Design::FillBoxLabelData* fillButton(const QString& text, const QColor& color) const;
    Q_INVOKABLE Design::FillBoxLabelData* fillButton(const QString& text) const;
    Q_INVOKABLE Design::FillBoxLabelData* fillButtonPressed(const QString& text) const;
    Design::FillBoxLabelData* loginButton() const;
    Design::FillBoxLabelData* goToSystemRow() const;
    Design::FillBoxLabelData* goToSystemRowAlt() const;

    Q_INVOKABLE Design::IconLabelData* checkLabel(const QString& text) const;
    Q_INVOKABLE Design::IconLabelData* checkLabelError(const QString& text) const;

    Design::UnderlineLabelData* findIDPasswordLabel() const;
    Design::UnderlineLabelData* findIDPasswordLabelPressed() const;

    // The theme does not know whether a box is ticked: the control keeps that state and picks the
    // On or the Off record from it.
    Design::SquareCheckboxData* saveIDCheckboxOn() const;
    Design::SquareCheckboxData* saveIDCheckboxOff() const;
    Design::SquareCheckboxData* autoLoginCheckboxOn() const;
    Design::SquareCheckboxData* autoLoginCheckboxOff() const;
    Design::SquareCheckboxData* settingAutoLoginCheckboxOn() const;
    Design::SquareCheckboxData* settingAutoLoginCheckboxOff() const;
    Design::SquareCheckboxData* startupCheckboxOn() const;
    Design::SquareCheckboxData* startupCheckboxOff() const;

    // Sign-in fields from a placeholder used as it is.
    Q_INVOKABLE Design::DescriptionTextFieldData* inputField(const QString& placeholder,
                                                             const QColor& outlineColor) const;
    // Leaves the outline colour to the theme; use the two-argument overload for a state that the
    // focused and error variants do not cover.
    Q_INVOKABLE Design::DescriptionTextFieldData* inputField(const QString& placeholder) const;
    Q_INVOKABLE Design::DescriptionTextFieldData* inputFieldFocused(const QString& placeholder) const;
    Q_INVOKABLE Design::DescriptionTextFieldData* inputFieldError(const QString& placeholder) const;
    // These fields bring their own texts, fixed at first read. Where a placeholder must follow a
    // language change at run time, call inputField() again with the newly translated text instead.
    Design::DescriptionTextFieldData* idField() const;
    Design::DescriptionTextFieldData* idFieldFocused() const;
    Design::DescriptionTextFieldData* idFieldError() const;
    Design::DescriptionTextFieldData* passwordField() const;
    Design::DescriptionTextFieldData* passwordFieldFocused() const;
    Design::DescriptionTextFieldData* passwordFieldError() const;
    // Titled fields from a title and a placeholder used as they are.
    Q_INVOKABLE Design::DescriptionTextFieldData* titledField(const QString& title,
                                                              const QString& placeholder) const;
    // Title comes first, placeholder second, in all four titled factories. Both are QString, so
    // swapped arguments compile and only show on screen.
    Q_INVOKABLE Design::DescriptionTextFieldData* titledFieldError(const QString& title,
                                                                   const QString& placeholder) const;
    Q_INVOKABLE Design::DescriptionTextFieldData* titledFieldFocused(const QString& title,
                                                                     const QString& placeholder) const;
    Q_INVOKABLE Design::DescriptionTextFieldData* titledFieldDisabled(const QString& title,
                                                                      const QString& placeholder) const;

    Design::BoxDropDownData* shortcutDropdown() const;
    Design::BoxDropDownData* shortcutDropdownOpen() const;
    // Four records cover the two flags of a row, hovered and selected. A row that is both takes
    // dropdownItemSelectedHover; picking by one flag alone would lose the other.
    Design::BoxDropdownItemData* dropdownItem() const;
    Design::BoxDropdownItemData* dropdownItemHover() const;
    Design::BoxDropdownItemData* dropdownItemSelected() const;
    Design::BoxDropdownItemData* dropdownItemSelectedHover() const;
    Design::BoxDropdownListData* shortcutDropdownList() const;

    // The one record that can be replaced; nothing in the app does.
    Design::DivideOnePopupData* plainPopup() const;
    // The pointer is held in a QPointer, so the theme does not own the popup and the caller must
    // keep it alive. A popup made in QML with onePopup() belongs to the engine, whose garbage
    // collector does not see the theme's pointer: keep it in a QML property as well.
    void setPlainPopup(Design::DivideOnePopupData* popup);
    // A title left undefined (or null) draws no title row; "" draws an empty one.
    Q_INVOKABLE Design::DivideOnePopupData* onePopup(const QVariant& title = QVariant()) const;
    // The QVariant can tell a missing title from an empty string, and its default lets QML call
    // this with no argument at all.
    Q_INVOKABLE Design::DivideTwoPopupData* twoPopup(const QVariant& title = QVariant()) const;

    Design::HeaderBottomSheetData* bottomSheet() const;
    Design::BasicBottomSheetItemData* bottomSheetItem() const;
    Design::BasicBottomSheetItemData* bottomSheetItemSelected() const;

signals:
    // Carries no value, so a handler reads plainPopup() again. It is the only change signal of the
    // class, as the other properties are CONSTANT.
    void plainPopupChanged();

private:
    // A record made once, on the first read from any thread, and handed to the theme's thread.
    template <typename T> class Preset {
    public:
        // make must return a new object with no parent and never null: the result is dereferenced
        // at once, unique_ptr deletes it, and moveToThread() refuses an object that has a parent.
        // Only the first caller's make runs; later ones are ignored. It must not read the same
        // preset, directly or through another, because a nested call_once on one flag never
        // finishes.
        template <typename Make> T* get(const Theme& theme, Make make) {
            // Threads that arrive during the first call wait here until the record is complete. If
            // make throws, the flag stays unset and the next reader tries again.
            std::call_once(once_, [&] {
                value_.reset(make());
                // A QObject belongs to the thread that created it and can only be pushed away from
                // there, so the move has to happen here, in the creating thread. Records do not
                // follow if the theme itself is moved later.
                if (value_->thread() != theme.thread()) value_->moveToThread(theme.thread());
            });
            // Needs no lock: returning from call_once guarantees that this thread sees the
            // finished value_.
            return value_.get();
        }

    private:
        // Cannot be copied, moved or reset, so neither can a Preset, and a record once made is
        // never rebuilt.
        std::once_flag once_;
        std::unique_ptr<T> value_;
    };

    // Only declared here, so adding or removing a record's storage does not recompile the code
    // that includes this header.
    struct Presets;
    // Constness stops at the pointer: a const getter can still call the non-const Preset::get()
    // through it, which is what makes creation on first read possible without mutable.
    std::unique_ptr<Presets> presets_;
    // Becomes null by itself when the popup is destroyed elsewhere, so it never dangles; that
    // clearing emits no plainPopupChanged.
    QPointer<Design::DivideOnePopupData> plainPopupOverride_;
};

} // namespace Vorka
