#include "VORKA/theme/Theme.h"
#include "VORKA/i18n/Translations.h"
#include "VORKA/theme/ThemeAssets.h"

#include "Design/Components/LabelAlignment.h"
#include "Design/Foundation/FontType.h"

#include <QFile>
#include <QMetaProperty>
#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using Vorka::Theme;

namespace {

// The names of the properties in which two records differ.
QSet<QString> differences(const QObject* a, const QObject* b) {
    QSet<QString> names;
    const QMetaObject* meta = a->metaObject();
    for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.read(a) != property.read(b)) names.insert(QString::fromLatin1(property.name()));
    }
    return names;
}

} // namespace

TEST(Theme, TextStylesAreSuitFacesWithTightKerning) {
    Theme theme;
    struct Row {
        Design::FontData style;
        const char* face;
        Design::FontType type;
        qreal size, lineHeight;
    };
    const Row rows[] = {
        {theme.medium13(), "SUIT-Medium", Design::FontType::suitMedium, 13, 20},
        {theme.medium14(), "SUIT-Medium", Design::FontType::suitMedium, 14, 22},
        {theme.bold12(), "SUIT-Bold", Design::FontType::suitBold, 12, 16},
        {theme.bold13(), "SUIT-Bold", Design::FontType::suitBold, 13, 20},
        {theme.bold14(), "SUIT-Bold", Design::FontType::suitBold, 14, 22},
        {theme.extraBold14(), "SUIT-ExtraBold", Design::FontType::suitExtraBold, 14, 22},
        {theme.extraBold16(), "SUIT-ExtraBold", Design::FontType::suitExtraBold, 16, 26},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.style.fontName(), QLatin1String(row.face));
        EXPECT_EQ(row.style.fontType(), row.type) << row.face;
        EXPECT_EQ(row.style.size(), row.size) << row.face;
        EXPECT_EQ(row.style.lineHeight(), row.lineHeight) << row.face;
        EXPECT_EQ(row.style.kerning(), -0.5) << row.face;
    }
    EXPECT_EQ(theme.titleFont(true), theme.bold14());
    EXPECT_EQ(theme.titleColor(true), theme.primaryMain());
    EXPECT_EQ(theme.titleFont(false), theme.medium14());
    EXPECT_EQ(theme.titleColor(false), theme.gray95());
}

TEST(Theme, ShadowsAndButtonSpring) {
    Theme theme;
    EXPECT_EQ(theme.popupShadow()->color, QColor(0, 0, 0, 20));
    EXPECT_EQ(theme.popupShadow()->radius, 11);
    EXPECT_EQ(theme.cardShadow()->color, QColor(0, 0, 0, 15));
    EXPECT_EQ(theme.cardShadow()->radius, 4);
    for (Design::ShadowData* shadow : {theme.popupShadow(), theme.cardShadow()}) {
        EXPECT_EQ(shadow->x, 0);
        EXPECT_EQ(shadow->y, 0);
    }
    const Vorka::ButtonAnimation spring = theme.buttonAnimation();
    EXPECT_EQ(spring.response, 0.15);
    EXPECT_EQ(spring.dampingFraction, 0.7);
    EXPECT_EQ(spring.blendDuration, 0);
    // A 0.15 s spring at 0.7 damping settles in a little over a tenth of a second.
    EXPECT_GT(spring.duration(), 100);
    EXPECT_LT(spring.duration(), 180);
}

// Each pressed or alternative look changes exactly what it should and nothing else.
TEST(Theme, VariantsDifferOnlyWhereTheyShould) {
    Theme theme;
    struct Row {
        const char* what;
        const QObject* a;
        const QObject* b;
        QSet<QString> differ;
    };
    const Row rows[] = {
        {"refresh pressed", theme.refreshButton(), theme.refreshButtonPressed(), {"backgroundColor"}},
        {"reset pressed", theme.vpnResetButton(), theme.vpnResetButtonPressed(), {"textColor", "iconColor"}},
        {"save pressed", theme.saveButton(), theme.saveButtonPressed(), {"backgroundColor", "borderColor"}},
        {"connect pressed",
         theme.connectButton(),
         theme.connectButtonPressed(),
         {"backgroundColor", "borderColor"}},
        {"connect and apply", theme.connectButton(), theme.serviceApplyButton(), {"text"}},
        {"disconnect outline alt", theme.disconnectOutlineButton(), theme.disconnectOutlineButtonAlt(), {}},
        {"disconnect solid",
         theme.disconnectOutlineButton(),
         theme.disconnectButton(),
         {"textColor", "backgroundColor"}},
        {"sign-up and disconnect outline", theme.signUpButton(), theme.disconnectOutlineButton(), {"text"}},
        {"find link pressed", theme.findIDPasswordLabel(), theme.findIDPasswordLabelPressed(), {}},
        {"system row alt", theme.goToSystemRow(), theme.goToSystemRowAlt(), {}},
        {"id focused", theme.idField(), theme.idFieldFocused(), {"outlineColor"}},
        {"id error", theme.idField(), theme.idFieldError(), {"outlineColor"}},
        {"password and id", theme.passwordField(), theme.idField(), {"placeholder"}},
        {"dropdown open", theme.shortcutDropdown(), theme.shortcutDropdownOpen(), {"icon", "outlineColor"}},
        {"dropdown hover", theme.dropdownItem(), theme.dropdownItemHover(), {"textColor"}},
        {"dropdown selected", theme.dropdownItem(), theme.dropdownItemSelected(), {"font", "textColor"}},
        {"dropdown selected hover", theme.dropdownItemSelected(), theme.dropdownItemSelectedHover(), {}},
        {"sheet row selected",
         theme.bottomSheetItem(),
         theme.bottomSheetItemSelected(),
         {"font", "textColor"}},
        {"setting and sign-in auto login",
         theme.autoLoginCheckboxOn(),
         theme.settingAutoLoginCheckboxOn(),
         {}},
        {"check box on and off",
         theme.startupCheckboxOn(),
         theme.startupCheckboxOff(),
         {"icon", "backgroundColor", "foregroundColor", "outlineColor"}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(differences(row.a, row.b), row.differ) << row.what;
}

TEST(Theme, ButtonsHaveTheirShapes) {
    Theme theme;
    Design::OutlineBoxLabelData* refresh = theme.refreshButton();
    EXPECT_EQ(refresh->font, theme.bold12());
    EXPECT_EQ(refresh->icon, Vorka::ThemeAssets::image(u"Refresh"));
    EXPECT_EQ(refresh->iconSize, 14);
    EXPECT_EQ(refresh->iconAlignment, Design::IconAlignmentValues::Right);
    EXPECT_EQ(refresh->cornerRadius, 15);
    EXPECT_EQ(refresh->borderColor, theme.primaryMain());

    // Wide buttons and fields are 45 high with fully rounded ends.
    Design::OutlineBoxLabelData* save = theme.saveButton();
    EXPECT_EQ(save->font.lineHeight() + 2 * save->verticalPadding, 45);
    EXPECT_EQ(save->cornerRadius, 22.5);
    EXPECT_TRUE(save->icon.isEmpty());
    EXPECT_EQ(save->iconSize, 0);
    EXPECT_EQ(save->iconColor, QColor(Qt::transparent));
    EXPECT_EQ(save->iconAlignment, Design::IconAlignmentValues::Left);
    EXPECT_EQ(save->borderWidth, 1);
    EXPECT_EQ(save->background, nullptr);
    Design::FillBoxLabelData* login = theme.loginButton();
    EXPECT_EQ(login->font.lineHeight() + 2 * login->verticalPadding, 45);
    EXPECT_EQ(login->backgroundColor, theme.primaryMain());
    Design::DescriptionTextFieldData* id = theme.idField();
    EXPECT_EQ(id->font.lineHeight() + 2 * id->verticalPadding, 45);
    EXPECT_EQ(id->cornerRadius, 22.5);
    EXPECT_EQ(id->placeholderColor, theme.gray40());
    EXPECT_FALSE(id->title.isValid());
    EXPECT_EQ(id->titleFont(), id->font);
    EXPECT_EQ(id->descriptionFont(), id->font);
    EXPECT_EQ(id->iconEnable, Vorka::ThemeAssets::image(u"Eye_Enable"));
    EXPECT_EQ(id->iconDisable, Vorka::ThemeAssets::image(u"Eye_Disable"));

    Design::FillBoxLabelData* row = theme.goToSystemRow();
    EXPECT_TRUE(std::isinf(row->spacing));
    EXPECT_EQ(row->iconAlignment, Design::IconAlignmentValues::Right);
    EXPECT_EQ(row->iconSize, 24);

    for (auto* link :
         {theme.linkIconGray(), theme.linkIconLight(), theme.linkIconPrimary(), theme.linkIconSecondary()}) {
        EXPECT_TRUE(link->text.isEmpty());
        EXPECT_FALSE(link->font.isValid());
        EXPECT_EQ(link->icon, Vorka::ThemeAssets::image(u"Link"));
        EXPECT_EQ(link->size, 22);
        EXPECT_EQ(link->iconSize, 10);
    }
    EXPECT_EQ(theme.linkIconSecondary()->iconColor, theme.secondaryMain());
}

TEST(Theme, CheckBoxesOnAndOff) {
    Theme theme;
    for (auto* on : {theme.saveIDCheckboxOn(), theme.autoLoginCheckboxOn(), theme.startupCheckboxOn()}) {
        EXPECT_EQ(on->icon, Vorka::ThemeAssets::image(u"Check"));
        EXPECT_EQ(on->backgroundColor, theme.primaryMain());
        EXPECT_EQ(on->foregroundColor, QColor(Qt::white));
    }
    for (auto* off : {theme.saveIDCheckboxOff(), theme.autoLoginCheckboxOff(), theme.startupCheckboxOff()}) {
        EXPECT_TRUE(off->icon.isEmpty());
        EXPECT_EQ(off->outlineColor, theme.gray30());
        EXPECT_EQ(off->backgroundColor, QColor(Qt::white));
    }
}

TEST(Theme, DropdownListRows) {
    Theme theme;
    Design::BoxDropdownListData* list = theme.shortcutDropdownList();
    EXPECT_EQ(list->enable(), theme.dropdownItem());
    EXPECT_EQ(list->hover(), theme.dropdownItemHover());
    EXPECT_EQ(list->select(), theme.dropdownItemSelected());
    EXPECT_EQ(list->selectHover(), theme.dropdownItemSelectedHover());
    EXPECT_EQ(list->select()->font, theme.bold14());
    EXPECT_EQ(list->hover()->font, theme.medium14());
    EXPECT_EQ(list->hover()->textColor, theme.primaryMain());
    EXPECT_EQ(list->outlineColor, theme.primaryMain());
}

TEST(Theme, PopupCards) {
    Theme theme;
    std::unique_ptr<Design::DivideOnePopupData> untitled(theme.onePopup());
    EXPECT_FALSE(untitled->title.isValid());
    EXPECT_EQ(untitled->titleColor, theme.primaryMain());
    EXPECT_EQ(untitled->shadow, theme.popupShadow());
    EXPECT_EQ(untitled->font, theme.extraBold16());
    std::unique_ptr<Design::DivideOnePopupData> empty(theme.onePopup(QString()));
    EXPECT_TRUE(empty->title.isValid());
    EXPECT_EQ(empty->title.toString(), QString());
    std::unique_ptr<Design::DivideTwoPopupData> two(theme.twoPopup(QStringLiteral("제목")));
    EXPECT_EQ(two->title.toString(), QStringLiteral("제목"));
    EXPECT_EQ(two->dividerHeight, 45);
    EXPECT_EQ(two->buttonAlignment, Design::ButtonAlignmentValues::Horizontal);
    EXPECT_EQ(two->dividerColor, theme.gray20());

    Design::DivideOnePopupData* plain = theme.plainPopup();
    EXPECT_FALSE(plain->title.isValid());
    EXPECT_FALSE(plain->font.isValid());
    EXPECT_EQ(plain->dividerColor, QColor(Qt::transparent));
    EXPECT_EQ(plain->shadow->color.alpha(), 0);

    Design::DivideOnePopupData replacement;
    int changes = 0;
    QObject::connect(&theme, &Theme::plainPopupChanged, [&] { ++changes; });
    theme.setPlainPopup(&replacement);
    EXPECT_EQ(theme.plainPopup(), &replacement);
    EXPECT_EQ(changes, 1);
    theme.setPlainPopup(nullptr);
    EXPECT_EQ(theme.plainPopup(), plain);

    std::unique_ptr<Design::FillBoxLabelData> bold(theme.popupBoldButton(QStringLiteral("확인")));
    std::unique_ptr<Design::FillBoxLabelData> regular(theme.popupRegularButton(QStringLiteral("확인")));
    EXPECT_EQ(differences(bold.get(), regular.get()), (QSet<QString>{"textColor", "font"}));
    EXPECT_EQ(bold->verticalPadding, 12.5);
    EXPECT_EQ(theme.bottomSheet()->dimmColor, theme.dim40());
}

// Every picture a record names is in the catalogue's resources.
TEST(Theme, EveryRecordImageResolves) {
    Theme theme;
    const QMetaObject* meta = theme.metaObject();
    int checked = 0;
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        QObject* record = meta->property(i).read(&theme).value<QObject*>();
        if (!record) continue;
        const QMetaObject* recordMeta = record->metaObject();
        for (int j = 0; j < recordMeta->propertyCount(); ++j) {
            const QMetaProperty property = recordMeta->property(j);
            if (property.metaType() != QMetaType::fromType<QUrl>()) continue;
            const QUrl url = property.read(record).toUrl();
            if (url.isEmpty()) continue;
            EXPECT_EQ(url.scheme(), QLatin1String("qrc")) << meta->property(i).name();
            EXPECT_TRUE(QFile::exists(QLatin1Char(':') + url.path())) << qPrintable(url.toString());
            ++checked;
        }
    }
    EXPECT_GT(checked, 20);
}

// A record is made once; its text is that of the language at that moment, and stays.
TEST(Theme, RecordsKeepTheLanguageOfTheirFirstRead) {
    Vorka::Translations texts;
    ASSERT_TRUE(texts.install(QStringLiteral("ko")));
    Theme theme;
    Design::OutlineBoxLabelData* save = theme.saveButton();
    EXPECT_EQ(save->text, QStringLiteral("저장"));
    EXPECT_EQ(theme.saveButton(), save);

    ASSERT_TRUE(texts.install(QStringLiteral("en")));
    EXPECT_EQ(theme.saveButton()->text, QStringLiteral("저장"));
    EXPECT_EQ(theme.saveButtonPressed()->text, QStringLiteral("Save"));
    std::unique_ptr<Design::OutlineBoxLabelData> made(theme.solidButton(QStringLiteral("Save")));
    EXPECT_EQ(made->text, QStringLiteral("Save")); // factories use their text as it is
}

TEST(Theme, RecordFirstReadOnAnotherThreadLivesOnTheThemesThread) {
    Theme theme;
    Design::BoxDropdownListData* list = nullptr;
    std::unique_ptr<QThread> worker(QThread::create([&] { list = theme.shortcutDropdownList(); }));
    worker->start();
    worker->wait();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->thread(), theme.thread());
    EXPECT_EQ(theme.dropdownItem()->thread(), theme.thread());
    EXPECT_EQ(theme.shortcutDropdownList(), list);
}
