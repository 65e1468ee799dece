/*
 * Checks the style records that Theme hands out: their values, how variants differ, and how long
 * they live. Records read through plain getters are made on first read and kept by the theme, so
 * tests compare them by address, while those made by factory calls are owned by the caller and
 * held in a unique_ptr. Two tests walk the records through Qt's property system, so they see what
 * is declared as a property and need no list of fields.
 */
#include "VORKA/theme/Theme.h"
#include "VORKA/i18n/Translations.h"

#include <QFile>
#include <QMetaProperty>
#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

using Vorka::Theme;

namespace {

// The names of the properties in which two records differ.
QSet<QString> differences(const QObject* a, const QObject* b) {
    QSet<QString> names;
    // The indices come from the class of a and are used to read b as well, so both records must be
    // of the same class, or b of one derived from it.
    const QMetaObject* meta = a->metaObject();
    // Starts after QObject's own properties, so a differing objectName is not reported.
    for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.read(a) != property.read(b)) names.insert(QString::fromLatin1(property.name()));
    }
    return names;
}

} // namespace

TEST(Theme, TitlesAreBoldAndPrimaryOnlyWhenChosen) {
    Theme theme;
    EXPECT_EQ(theme.titleFont(true), theme.bold14());
    EXPECT_EQ(theme.titleColor(true), theme.primaryMain());
    EXPECT_EQ(theme.titleFont(false), theme.medium14());
    EXPECT_EQ(theme.titleColor(false), theme.gray95());
}

TEST(Theme, TheButtonSpringSettlesInAboutATenthOfASecond) {
    // The spring is copied out of a temporary Theme that is gone by the next line, so it must not
    // depend on that theme.
    const Vorka::ButtonAnimation spring = Theme().buttonAnimation();
    // Both bounds are exclusive: a duration of exactly 100 or 180 fails.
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
    // The last column is the exact set of differing properties. A missing difference fails just
    // like an extra one, and an empty set demands that two records agree throughout, even if they
    // are separate objects. A new property that varies between two looks must therefore be added
    // to its row.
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
    // EXPECT lets the loop go on after a mismatch, so one run reports all the wrong pairs by their
    // label.
    for (const Row& row : rows)
        EXPECT_EQ(differences(row.a, row.b), row.differ) << row.what;
}

// Wide buttons and fields are 45 high with fully rounded ends, whatever their font and padding.
TEST(Theme, WideControlsAreFortyFiveHighAndRound) {
    Theme theme;
    Design::OutlineBoxLabelData* save = theme.saveButton();
    // The height is the line height plus the padding above and below, so a font change needs a
    // matching padding: a line height of 21 calls for 12, as 21 + 2 * 12 = 45.
    EXPECT_EQ(save->font.lineHeight() + 2 * save->verticalPadding, 45);
    // Half of 45, the radius at which the ends become full half circles. It has to follow if the
    // height changes.
    EXPECT_EQ(save->cornerRadius, 22.5);
    Design::FillBoxLabelData* login = theme.loginButton();
    EXPECT_EQ(login->font.lineHeight() + 2 * login->verticalPadding, 45);
    Design::DescriptionTextFieldData* id = theme.idField();
    EXPECT_EQ(id->font.lineHeight() + 2 * id->verticalPadding, 45);
    EXPECT_EQ(id->cornerRadius, 22.5);
}

// The dropdown's list is drawn from the very row records the theme names.
TEST(Theme, DropdownListRowsAreTheThemesRecords) {
    Theme theme;
    Design::BoxDropdownListData* list = theme.shortcutDropdownList();
    // These compare addresses, not contents. The list is read first, so the row getters must later
    // return the same objects that the list already refers to; equal copies would fail.
    EXPECT_EQ(list->enable(), theme.dropdownItem());
    EXPECT_EQ(list->hover(), theme.dropdownItemHover());
    EXPECT_EQ(list->select(), theme.dropdownItemSelected());
    EXPECT_EQ(list->selectHover(), theme.dropdownItemSelectedHover());
}

// A popup without a title has none; an empty title is still a title. The plain popup can be replaced
// and comes back when the replacement goes.
TEST(Theme, PopupCards) {
    Theme theme;
    // The factory result belongs to the caller, hence the unique_ptr. It is declared after the
    // theme and so destroyed before it.
    std::unique_ptr<Design::DivideOnePopupData> untitled(theme.onePopup());
    EXPECT_FALSE(untitled->title.isValid());
    EXPECT_EQ(untitled->shadow, theme.popupShadow());
    std::unique_ptr<Design::DivideOnePopupData> empty(theme.onePopup(QString()));
    // An empty QString passed as the title gives a valid value holding empty text, unlike the call
    // without an argument, so code that asks whether there is a title must test isValid() and not
    // the text.
    EXPECT_TRUE(empty->title.isValid());
    EXPECT_EQ(empty->title.toString(), QString());
    std::unique_ptr<Design::DivideTwoPopupData> two(theme.twoPopup(QStringLiteral("제목")));
    EXPECT_EQ(two->title.toString(), QStringLiteral("제목"));

    // The theme's own record is remembered here, so that the end of the block can prove that the
    // same object returns and not a new one like it.
    Design::DivideOnePopupData* plain = theme.plainPopup();
    Design::DivideOnePopupData replacement;
    int changes = 0;
    QObject::connect(&theme, &Theme::plainPopupChanged, [&] { ++changes; });
    theme.setPlainPopup(&replacement);
    EXPECT_EQ(theme.plainPopup(), &replacement);
    EXPECT_EQ(changes, 1);
    // Null does not mean "no popup" but gives up the replacement. This happens while the
    // replacement, a local object, is still alive.
    theme.setPlainPopup(nullptr);
    EXPECT_EQ(theme.plainPopup(), plain);

    // Both buttons get the same text, so a difference can come from their style alone.
    std::unique_ptr<Design::FillBoxLabelData> bold(theme.popupBoldButton(QStringLiteral("확인")));
    std::unique_ptr<Design::FillBoxLabelData> regular(theme.popupRegularButton(QStringLiteral("확인")));
    EXPECT_EQ(differences(bold.get(), regular.get()), (QSet<QString>{"textColor", "font"}));
}

// Every picture a record names is in the catalogue's resources.
TEST(Theme, EveryRecordImageResolves) {
    Theme theme;
    const QMetaObject* meta = theme.metaObject();
    int checked = 0;
    // Starting at propertyOffset() leaves out what Theme inherits. Reading a property through the
    // meta-object also makes its record if it was not read before.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        QObject* record = meta->property(i).read(&theme).value<QObject*>();
        // Properties that hold no object, such as colours, convert to null and are passed over.
        if (!record) continue;
        const QMetaObject* recordMeta = record->metaObject();
        for (int j = 0; j < recordMeta->propertyCount(); ++j) {
            const QMetaProperty property = recordMeta->property(j);
            if (property.metaType() != QMetaType::fromType<QUrl>()) continue;
            const QUrl url = property.read(record).toUrl();
            // An empty URL means that the record names no picture, which is allowed.
            if (url.isEmpty()) continue;
            EXPECT_EQ(url.scheme(), QLatin1String("qrc")) << meta->property(i).name();
            // QFile does not understand the qrc scheme but takes resource paths with a leading
            // colon: "qrc:/a/b.svg" has the path "/a/b.svg" and is looked up as ":/a/b.svg".
            EXPECT_TRUE(QFile::exists(QLatin1Char(':') + url.path())) << qPrintable(url.toString());
            ++checked;
        }
    }
    // Guards against an empty success: if the filters above let nothing through, the loops would
    // pass without having tested a single picture.
    EXPECT_GT(checked, 20);
}

// A record is made once; its text is that of the language at that moment, and stays.
TEST(Theme, RecordsKeepTheLanguageOfTheirFirstRead) {
    Vorka::Translations texts;
    // The language must be in place before the first read of the button, as that read fixes its
    // text.
    ASSERT_TRUE(texts.install(QStringLiteral("ko")));
    Theme theme;
    Design::OutlineBoxLabelData* save = theme.saveButton();
    EXPECT_EQ(save->text, QStringLiteral("저장"));
    EXPECT_EQ(theme.saveButton(), save);

    ASSERT_TRUE(texts.install(QStringLiteral("en")));
    // This record was first read in Korean and keeps that text, while the pressed one is first
    // read after the switch and comes out in English. One theme can thus hold texts of two
    // languages.
    EXPECT_EQ(theme.saveButton()->text, QStringLiteral("저장"));
    EXPECT_EQ(theme.saveButtonPressed()->text, QStringLiteral("Save"));
    std::unique_ptr<Design::OutlineBoxLabelData> made(theme.solidButton(QStringLiteral("Save")));
    EXPECT_EQ(made->text, QStringLiteral("Save")); // factories use their text as it is
}

TEST(Theme, RecordFirstReadOnAnotherThreadLivesOnTheThemesThread) {
    Theme theme;
    Design::BoxDropdownListData* list = nullptr;
    // The getter runs inside the worker, so a QObject simply created there would belong to that
    // thread and be left without an event loop once it ends.
    std::unique_ptr<QThread> worker(QThread::create([&] { list = theme.shortcutDropdownList(); }));
    worker->start();
    // Waiting makes it sound to read list here. It also means that the two threads never use the
    // theme at the same moment, so a race on the first read is not covered.
    worker->wait();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->thread(), theme.thread());
    // The row record was made along with the list, so it too must belong to the theme's thread.
    EXPECT_EQ(theme.dropdownItem()->thread(), theme.thread());
    EXPECT_EQ(theme.shortcutDropdownList(), list);
}
