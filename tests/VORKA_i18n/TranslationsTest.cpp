/*
 * Checks the Korean and English texts at three stages: as .ts files read from the source tree, as
 * compiled translations installed in the process, and as the dates and popup messages made from
 * them. The helpers turn a .ts file into a map by id, gather the keys the sources ask for, and
 * pull out placeholders, so that the tests can compare plain collections. The installed language
 * is shared by the whole process through qtTrId. Each test that installs one therefore keeps its
 * Translations object local, and the language goes when that object does.
 */
#include "VORKA/i18n/Translations.h"

#include "VORKA/app/PopupType.h"

#include "Design/Foundation/DateFormat.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <string>

using Vorka::Translations;

namespace {

// A default Text is what a map lookup gives for a missing key: empty, yet marked finished. Missing
// keys are therefore caught by the checks on the text, not by those on the flag.
struct Text {
    QString text;
    bool finished = true;
};

// id -> text of one .ts file; fails the test on a file that does not parse.
QMap<QString, Text> readTs(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(path);
    QXmlStreamReader xml(&file);
    QMap<QString, Text> texts;
    // Kept across loop turns: the id stands on the message element, and the translation element
    // that follows inside it has none of its own.
    QString id;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        if (xml.name() == QLatin1String("message")) {
            // A message without an id gets the empty key, which the completeness test rejects.
            id = xml.attributes().value(QLatin1String("id")).toString();
            // A second message with the same id would overwrite the first in the map, so the
            // repeat has to be reported here.
            EXPECT_FALSE(texts.contains(id)) << "twice: " << qPrintable(id);
        } else if (xml.name() == QLatin1String("translation")) {
            // Read before the text, because readElementText moves the reader on to the closing
            // tag. Any type, such as "unfinished", marks the text as not finished.
            const QString type = xml.attributes().value(QLatin1String("type")).toString();
            texts[id] = {xml.readElementText(), type.isEmpty()};
        }
    }
    // atEnd() is also true after a parse error, so the loop ends the same way for a broken file as
    // for a whole one; this tells them apart. A child element inside a translation counts as an
    // error too, since readElementText accepts plain text only by default.
    EXPECT_FALSE(xml.hasError()) << qPrintable(path) << ": " << qPrintable(xml.errorString());
    return texts;
}

// VORKA_SOURCE_DIR is a string literal joined at compile time; "ko" gives i18n/vorka_ko.ts below
// that folder.
QString tsPath(const QString& language) {
    return QStringLiteral(VORKA_SOURCE_DIR "/i18n/vorka_%1.ts").arg(language);
}

// Keys as the code asks for them: qsTrId/qtTrId/QT_TRID_NOOP/QT_TRID_N_NOOP/localized with a literal.
QMap<QString, QString> keysUsedIn(const QString& folder) {
    // Captures the first string literal after the opening bracket: qsTrId( "Save_ID" ) gives
    // Save_ID. A backslash is taken together with the character after it, so an escaped quote does
    // not end the key. Calls that pass a variable do not match, so their keys are not collected.
    static const QRegularExpression call(QStringLiteral(
        R"(\b(?:qsTrId|qtTrId|QT_TRID_NOOP|QT_TRID_N_NOOP|localized)\s*\(\s*"((?:[^"\\]|\\.)*)\")"));
    QMap<QString, QString> keys; // key -> first file that uses it
    QDirIterator files(folder, {"*.cpp", "*.h", "*.qml", "*.js", "*.mjs"}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QString source = QString::fromUtf8(file.readAll());
        for (auto match = call.globalMatch(source); match.hasNext();) {
            QString key = match.next().captured(1);
            // Undoes escaped quotes first and escaped backslashes second. Other escapes, such as
            // \n, stay as the two characters in the source.
            key.replace(QLatin1String("\\\""), QLatin1String("\""))
                .replace(QLatin1String("\\\\"), QLatin1String("\\"));
            if (!keys.contains(key)) keys.insert(key, path);
        }
    }
    return keys;
}

// %1..%99, %L1, %n and printf's %d, %s, %@... in the order they appear.
QStringList placeholders(const QString& text) {
    // The printf form is tried first. In "%02d" it takes the whole mark; in "%1시간" no conversion
    // letter follows the digit, so the numbered form takes "%1". A lone "%" at the end of a text
    // matches neither.
    static const QRegularExpression arg(
        QStringLiteral(R"(%(?:[-+ 0#]*\d*(?:\.\d+)?(?:l|ll|h)?[dioufeEgGxXcsp@]|L?\d{1,2}|n))"));
    QStringList found;
    for (auto match = arg.globalMatch(text); match.hasNext();)
        found << match.next().captured(0);
    // Sorted because two languages may need the same placeholders in a different word order.
    // Repeats are kept, so using one twice in one language and once in the other still shows as a
    // difference.
    found.sort();
    return found;
}

// The texts the screens, the tray, the popups and the presets ask for, as they spell them.
const QStringList screenKeys{"OK",
                             "Cancel",
                             "Save",
                             "Refresh",
                             "Login",
                             "Logout",
                             "Sign_Up",
                             "Open",
                             "Setting",
                             "Exit",
                             "Home",
                             "Homepage",
                             "Go_To_System",
                             "Go_To_Homepage",
                             "Current",
                             "Input_ID",
                             "Input_Password",
                             "Save_ID",
                             "Auto_Login",
                             "Find_ID_PW",
                             "Network_Error_Description",
                             "ID/Password_Do_Not_Match",
                             "Tab_Service",
                             "Tab_Notice",
                             "Tab_Setting",
                             "Announcement",
                             "Announcement_Empty",
                             "VPN_Connect",
                             "Disconnect",
                             "Connect_Fail",
                             "VPN_Disconnect",
                             "VPN_Connecting",
                             "VPN_Connected",
                             "Service_Apply",
                             "Service",
                             "Static_VPN",
                             "Dynamic_VPN",
                             "IP",
                             "Remain_Period",
                             "End_Date",
                             "Connect_Time",
                             "Recurring_Payment",
                             "No_Service",
                             "Basic_Setting",
                             "Startup_Auto_Run",
                             "Shortcut_Setting",
                             "Shortcut_Connect",
                             "Shortcut_Disconnect",
                             "Not_Use",
                             "option",
                             "+",
                             "Version",
                             "VPN_Reset",
                             "Save_Complete",
                             "Duplicate_Device",
                             "Duplicate_Connect",
                             "Payment_Waiting",
                             "Payment_Cancel",
                             "Update_Info",
                             "Network_Error",
                             "Service_Limit",
                             "Network_Extension",
                             "Find_User_Info",
                             "Popup_Connect",
                             "Popup_Disconnect",
                             "Popup_End_Connect",
                             "Popup_Fail_Connect",
                             "Popup_Fail_Reconnect",
                             "Popup_Duplicate_Device",
                             "Popup_Duplicate_Connect",
                             "Popup_Logout",
                             "Popup_VPN_Reset",
                             "Popup_VPN_Reset_Complete",
                             "Popup_Reset_Fail",
                             "Popup_Reset_VPN_Setting",
                             "Popup_Payment_Pending",
                             "Popup_Payment_Cancel",
                             "Popup_Update",
                             "Popup_Network_Error",
                             "Popup_Service_Limit",
                             "Popup_Not_Exist_User_Info",
                             "Popup_Save_Setting",
                             "Popup_Shortcut_Fail",
                             "Popup_Sysex_Enable",
                             "Popup_Sysex_Install_Setting_Path",
                             "Popup_Sysex_limited_OpenVPN",
                             "Date_Day",
                             "Date_Days",
                             "Date_Hours_Minutes",
                             "Date_Hours_Minutes_Short",
                             "Date_Local_Pattern",
                             "Popup_Another_User_Connected",
                             "Popup_Connect_Last_End_Waits",
                             "Another_User"};

// The Unicode block of composed Korean syllables; one such character anywhere in a text is enough
// to match.
const QRegularExpression hangul(QStringLiteral("[\\x{AC00}-\\x{D7A3}]"));

} // namespace

// Both languages hold the same keys, every text is there and finished, and a text keeps the
// placeholders of the other language's.
TEST(Translations, BothLanguagesAreCompleteAndAgree) {
    const QMap<QString, Text> korean = readTs(tsPath(QStringLiteral("ko")));
    const QMap<QString, Text> english = readTs(tsPath(QStringLiteral("en")));
    // QMap hands out its keys sorted, so the order of messages within each file does not matter.
    EXPECT_EQ(korean.keys(), english.keys());
    for (const auto& [language, texts] : {std::pair{"ko", korean}, std::pair{"en", english}})
        for (auto it = texts.begin(); it != texts.end(); ++it) {
            EXPECT_FALSE(it.key().isEmpty()) << language;
            // Trimmed first, so a text of nothing but spaces or line breaks counts as missing.
            EXPECT_FALSE(it->text.trimmed().isEmpty()) << language << ": " << qPrintable(it.key());
            EXPECT_TRUE(it->finished) << language << ": " << qPrintable(it.key());
        }
    // Walking the Korean keys is enough, because the comparison of key lists above already reports
    // a key that only one language has.
    for (auto it = korean.begin(); it != korean.end(); ++it)
        EXPECT_EQ(placeholders(it->text), placeholders(english.value(it.key()).text)) << qPrintable(it.key());
    // English must not have been left in Korean; Korean sentences must be Korean.
    for (auto it = english.begin(); it != english.end(); ++it)
        EXPECT_FALSE(it->text.contains(hangul)) << qPrintable(it.key());
    // A sample of four keys, not the whole table: the check demands Hangul, which a text made only
    // of Latin letters or signs would not hold.
    for (const char* key : {"OK", "Login", "Popup_Connect", "Announcement_Empty"})
        EXPECT_TRUE(korean.value(QString::fromLatin1(key)).text.contains(hangul)) << key;
}

// The expected list is in sorted order, not in the order of the text: by character code, 0 and 1
// come before L, and L before d and s. The closing "100%" adds nothing.
TEST(Translations, PlaceholdersAreFound) {
    EXPECT_EQ(placeholders(QStringLiteral("%1시간 %L2분 %d개 %02d %s 100%")),
              (QStringList{"%02d", "%1", "%L2", "%d", "%s"}));
}

// Every key the code under VORKA/ asks for, and every key the screens are to ask for, has both texts.
TEST(Translations, EveryKeyInUseHasBothTexts) {
    const QMap<QString, Text> korean = readTs(tsPath(QStringLiteral("ko")));
    const QMap<QString, Text> english = readTs(tsPath(QStringLiteral("en")));
    // Maps each key to a file that uses it, so a failure below can say where the missing text is
    // needed.
    QMap<QString, QString> used = keysUsedIn(QStringLiteral(VORKA_SOURCE_DIR));
    EXPECT_GE(used.size(), 15); // the theme's own; a broken scan finds nothing
    // Listed keys that the scan did not find are added with a marker in place of a file name; a
    // key found in the sources keeps its path.
    for (const QString& key : screenKeys)
        if (!used.contains(key)) used.insert(key, QStringLiteral("(screens)"));
    // A key absent from a .ts file and a key with an empty text fail alike, since value() gives a
    // default Text for the first.
    for (auto it = used.begin(); it != used.end(); ++it) {
        EXPECT_FALSE(korean.value(it.key()).text.isEmpty())
            << "ko: " << qPrintable(it.key()) << " in " << qPrintable(*it);
        EXPECT_FALSE(english.value(it.key()).text.isEmpty())
            << "en: " << qPrintable(it.key()) << " in " << qPrintable(*it);
    }
}

// What lrelease compiled is what the .ts files say, key for key.
TEST(Translations, CompiledTextsMatchTheirSources) {
    for (const QString& language : Translations::languages()) {
        // Made anew for each language and destroyed at the end of the turn. The two checks after
        // the loop depend on this: by then no translator is left, and qtTrId gives back the id.
        Translations texts;
        // Fatal, because without an installed language every lookup below would give back its key
        // and bury the cause under failures.
        ASSERT_TRUE(texts.install(language)) << qPrintable(language);
        EXPECT_EQ(texts.language(), language);
        const QMap<QString, Text> source = readTs(tsPath(language));
        for (auto it = source.begin(); it != source.end(); ++it)
            EXPECT_EQ(qtTrId(it.key().toUtf8().constData()), it->text)
                << qPrintable(language) << ": " << qPrintable(it.key());
    }
    // Without a translator the key itself shows.
    EXPECT_EQ(qtTrId("OK"), QStringLiteral("OK"));
    EXPECT_EQ(qtTrId("Popup_Connect"), QStringLiteral("Popup_Connect"));
}

TEST(Translations, InstallSwitchesAndRefusesUnknownLanguages) {
    Translations texts;
    EXPECT_TRUE(texts.install(QStringLiteral("ko")));
    EXPECT_EQ(qtTrId("Cancel"), QStringLiteral("취소"));
    EXPECT_TRUE(texts.install(QStringLiteral("en")));
    EXPECT_EQ(qtTrId("Cancel"), QStringLiteral("Cancel"));
    // The English "Cancel" equals its key, so it would look the same with no translation at all.
    // "Sign out" differs from "Logout" and so proves that the English texts are in use.
    EXPECT_EQ(qtTrId("Logout"), QStringLiteral("Sign out"));
    // Only exact codes are accepted: an unknown language, an empty one, a path and even a Korean
    // code with its territory are all refused.
    for (const char* language : {"de", "", "../ko", "ko_KR"})
        EXPECT_FALSE(texts.install(QString::fromLatin1(language))) << language;
    // A refused install leaves the earlier language in place, both in what language() reports and
    // in the texts shown.
    EXPECT_EQ(texts.language(), QStringLiteral("en"));
    EXPECT_EQ(qtTrId("Logout"), QStringLiteral("Sign out"));
}

// The dates the screens compose speak the installed language; with none, Korean.
TEST(Translations, DatesSpeakTheInstalledLanguage) {
    // A fixed present makes the remaining times exact, and using UTC throughout keeps the
    // machine's time zone out of the results.
    const QDateTime now(QDate(2026, 12, 14), QTime(12, 0), QTimeZone::utc());
    const Design::Dates dates([now] { return now; }, QTimeZone::utc());
    // Passes the moment as a string, as opposed to the QDateTime given directly further down; the
    // two forms are expected to differ in padding.
    const auto left = [&](qint64 seconds) {
        return dates.format(now.addSecs(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                            Design::DateFormat::relativeDateTimeLocalized);
    };
    const QDateTime march(QDate(2024, 3, 5), QTime(17, 20), QTimeZone::utc());
    // One row per language, the empty one meaning that none is installed. For the same 90 minutes,
    // hours is the text expected from a string date and padded the one from a QDateTime.
    const struct {
        const char* language;
        const char* days16;
        const char* day1;
        const char* hours;
        const char* padded;
        const char* local;
    } rows[] = {
        {"", "16일", "1일", "1시간 30분", "01시 30분", "2024년 03월 05일"},
        {"ko", "16일", "1일", "1시간 30분", "01시 30분", "2024년 03월 05일"},
        {"en", "16 days", "1 day", "1 h 30 min", "01 h 30 min", "03/05/2024"},
    };
    for (const auto& row : rows) {
        // Local to the row, so the language of one row is gone before the next begins.
        Translations texts;
        if (*row.language) {
            ASSERT_TRUE(texts.install(QString::fromLatin1(row.language)));
        }
        // 16 * 86400 + 60 is 16 days and one minute; only the whole days are shown.
        EXPECT_EQ(left(16 * 86400 + 60), QString::fromUtf8(row.days16)) << row.language;
        // 86460 seconds, one day and a minute, has to pick the singular: "1 day", not "1 days".
        EXPECT_EQ(left(86400 + 60), QString::fromUtf8(row.day1)) << row.language;
        // 5400 seconds is less than a day, so hours and minutes appear instead: "1 h 30 min".
        EXPECT_EQ(left(90 * 60), QString::fromUtf8(row.hours)) << row.language;
        // The same 90 minutes as a QDateTime gives the hour two digits: "01 h 30 min".
        EXPECT_EQ(dates.format(now.addSecs(90 * 60), Design::DateFormat::relativeDateTimeLocalized),
                  QString::fromUtf8(row.padded))
            << row.language;
        EXPECT_EQ(dates.format(march, Design::DateFormat::convertLocalDate), QString::fromUtf8(row.local))
            << row.language;
        // Exactly three days ahead, with no spare minute, still has to count as 3.
        EXPECT_EQ(dates.format(now.addSecs(3 * 86400), Design::DateFormat::relativeDay),
                  QString::fromUtf8(row.language == std::string("en") ? "3 days" : "3일"))
            << row.language;
    }
}

TEST(Translations, LanguageFollowsTheUsersFirstKnownLanguage) {
    // The first entry whose language is known decides: German is passed over for the en-GB after
    // it, while en-US wins over a later ko-KR. Case and an underscore do not matter, so "EN_us"
    // gives en. The language part has to match whole, so "eng" is unknown, and a list with no
    // known language falls back to ko.
    const struct {
        QStringList ui;
        const char* expected;
    } rows[] = {
        {{}, "ko"},
        {{"ko-KR"}, "ko"},
        {{"en-US", "ko-KR"}, "en"},
        {{"de-DE", "en-GB"}, "en"},
        {{"fr-FR", "ja-JP"}, "ko"},
        {{"EN_us"}, "en"},
        {{"eng"}, "ko"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Translations::languageFor(row.ui), QLatin1String(row.expected))
            << qPrintable(row.ui.join(','));
}

// A failed connect's reason reaches the member as sentences of their language under the popup's
// title; the system's own words (kept for the log) never show.
TEST(Translations, AFailedConnectsReasonReadsAsSentencesInEitherLanguage) {
    using vorka::app::PopupType;
    using Cause = vorka::app::ConnectFailureCause;
    const QString tryAgainKo = QStringLiteral("VPN에 연결하지 못했습니다.\n잠시 후 다시 시도해 주세요.");
    const QString tryAgainEn = QStringLiteral("Could not connect to the VPN.\nPlease try again in a moment.");
    // Each case pairs a popup with the full list of messages it must show. Under Cause::other the
    // reason's wording selects the sentence: a timeout there reads the same as
    // Cause::serverSilent, and unknown words leave just the advice to try again. The unreadable
    // profile leaves that advice out, because another attempt would not help.
    const struct {
        const char* name;
        PopupType popup;
        QStringList ko, en;
    } cases[] = {
        {"the provider's call to the service failed",
         PopupType::failConnect(Cause::other,
                                "the provider's call to the service failed: httpErrorResponse(500)"),
         {tryAgainKo, QStringLiteral("VPN 서버가 연결을 준비하지 못했습니다.")},
         {tryAgainEn, QStringLiteral("The VPN server could not prepare\nthe connection.")}},
        {"the server did not answer in time",
         PopupType::failConnect(Cause::other, "The connection timed out: no answer from 203.0.113.9"),
         {tryAgainKo, QStringLiteral("VPN 서버가 제시간에 응답하지 않았습니다.")},
         {tryAgainEn, QStringLiteral("The VPN server did not answer in time.")}},
        {"the server never answered",
         PopupType::failConnect(Cause::serverSilent, "the server did not answer within 30 polls"),
         {tryAgainKo, QStringLiteral("VPN 서버가 제시간에 응답하지 않았습니다.")},
         {tryAgainEn, QStringLiteral("The VPN server did not answer in time.")}},
        {"the provider cannot read the profile",
         PopupType::failConnect(Cause::serverRefused,
                                "the provider could not read its configuration: the profile lacks \"subID\""),
         {QStringLiteral("이 컴퓨터의 VPN 설정을 읽지 못해\n다시 시도해도 연결되지 않습니다.\n"
                         "설정에서 VPN을 초기화한 뒤 다시 연결해 주세요.")},
         {QStringLiteral(
             "The VPN settings of this computer could\nnot be read, and trying again will not help.\n"
             "Reset the VPN in Settings, then connect again.")}},
        {"words the app does not know",
         PopupType::failConnect(Cause::other, "AUTH_FAILED: bad credentials"),
         {tryAgainKo},
         {tryAgainEn}},
    };
    // The popups were built before any language was installed. One object now switches between the
    // two, and the same popups have to read correctly in each.
    Translations texts;
    for (const QString& language : {QStringLiteral("ko"), QStringLiteral("en")}) {
        ASSERT_TRUE(texts.install(language));
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " in " + language.toStdString());
            QStringList shown;
            // A message with a key is looked up in the installed language; one without a key is
            // shown as its own text.
            for (const auto& m : c.popup.messages())
                shown << (m.key ? qtTrId(m.key) : QString::fromStdString(m.text));
            // The whole list is compared, so a raw reason such as "httpErrorResponse(500)"
            // slipping in as an extra message would fail the test.
            EXPECT_EQ(shown, language == QLatin1String("ko") ? c.ko : c.en);
            // A failed connect is titled by what happened, not as the end of a connection.
            EXPECT_EQ(c.popup.title(), language == QLatin1String("ko") ? QStringLiteral("연결 실패")
                                                                       : QStringLiteral("Connection failed"));
            // Both titles are taken under the same installed language, so a difference comes from
            // the kind of popup.
            EXPECT_NE(c.popup.title(), PopupType::endConnect({}).title());
        }
    }
}
