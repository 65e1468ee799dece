/*
 * Tests the small helpers of the app: addresses, opening links, shortcut keys, timestamp IDs, host
 * settings, input patterns and diagnostics. Most tests run a table of inputs through one function
 * and name the failing row in the message. Effects on the outside are replaced by arguments: a
 * callback stands for the browser, a fixed clock for the time and a memory sink for the log. The
 * timestamp test changes the time zone of the whole process and must put it back.
 */
#include "VORKA/utility/Utility.h"
#include "VORKA/utility/AppConstant.h"
#include "VORKA/utility/Diagnostics.h"
#include "VORKA/utility/HostSettings.h"
#include "VORKA/utility/InputPatterns.h"

#include "platform/netid/DeviceIdentifier.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

using namespace vorka;
using namespace vorka::app;

TEST(AppConstant, AddressesShareTheWebHostAndTheVersionLabelHasItsBlank) {
    const std::string home = AppConstant::homeURL();
    EXPECT_EQ(home, "https://" + AppConstant::webHost());
    // The paths below begin with a slash, so one at the end of the home address would double it.
    EXPECT_NE(home.back(), '/');
    EXPECT_EQ(AppConstant::signUpURL(), home + "/signup");
    EXPECT_EQ(AppConstant::findIDPasswordURL(), home + "/user/find-id-pw");
    EXPECT_EQ(AppConstant::staticPaymentURL(), home + "/payment/static-normal");
    EXPECT_EQ(AppConstant::dynamicPaymentURL(), home + "/payment/dynamic-normal");
    EXPECT_EQ(AppConstant::ipChangeURL(), home + "/my/ip-change");
    EXPECT_EQ(AppConstant::versionLabel(), "ver. " + AppConstant::shortVersion());
    EXPECT_EQ(AppConstant::bundleIdentifier(), "app.vorka.client");
    EXPECT_EQ(AppConstant::bundleName(), "VORKA");
}

TEST(OpenURL, OnlyHttpAndHttpsAddressesAreHandedToTheBrowser) {
    const struct {
        const char* text;
        bool opened;
    } cases[] = {
        {"https://www.example.test/signup", true},
        {"http://example.test", true},
        {"HTTPS://example.test/a?b=c", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"x-apple.systempreferences:com.apple.preference", false},
        {"mailto:a@example.test", false},
        {"ftp://example.test/", false},
        {"https://", false},
        {"not a url at all", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int handed = 0;
        const bool result = openURL(c.text, [&](const QUrl&) {
            ++handed;
            // Reports success, so a false result can only come from openURL refusing the address.
            return true;
        });
        EXPECT_EQ(result, c.opened);
        // Refused text must not reach the callback at all, and accepted text must reach it just
        // once.
        EXPECT_EQ(handed, c.opened ? 1 : 0);
    }
}

// Empty text has no key. Otherwise the result is the first user-visible character, which may span
// several code points, and whatever follows it is ignored.
TEST(KeyEquivalent, TheFirstCharacterLowerCasedAsAWholeGrapheme) {
    EXPECT_FALSE(keyEquivalent(""));
    EXPECT_EQ(keyEquivalent("Q"), "q");
    EXPECT_EQ(keyEquivalent("AB"), "a");
    EXPECT_EQ(keyEquivalent("1"), "1");
    EXPECT_EQ(keyEquivalent(QString::fromUtf8("한글")), QString::fromUtf8("한"));
    // A decomposed syllable and a letter with a combining mark stay one key each.
    EXPECT_EQ(keyEquivalent(QString::fromUtf8("\u1112\u1161\u11ab\u1100")),
              QString::fromUtf8("\u1112\u1161\u11ab"));
    // The mark stays a separate code point: the result is e followed by U+0301, not the single
    // composed letter.
    EXPECT_EQ(keyEquivalent(QString::fromUtf8("E\u0301x")), QString::fromUtf8("e\u0301"));
    // Thumb and skin tone are two code points and four UTF-16 units, so taking only the first
    // QChar would cut a surrogate pair in half.
    EXPECT_EQ(keyEquivalent(QString::fromUtf8("👍🏽z")), QString::fromUtf8("👍🏽"));
}

namespace {

// Answers wallNow with the time it was given, so the IDs built from it can be compared exactly.
// The other two overrides do nothing useful: now returns a zero time point and sleepFor returns at
// once.
class FixedClock final : public Clock {
public:
    explicit FixedClock(std::chrono::system_clock::time_point at) : at_(at) {}
    TimePoint now() const override { return {}; }
    std::chrono::system_clock::time_point wallNow() const override { return at_; }
    void sleepFor(std::stop_token, Duration) override {}

private:
    std::chrono::system_clock::time_point at_;
};

} // namespace

// An ID starts with fourteen digits of local time, year to second, so the zone is pinned to Seoul
// for the expected text to hold on any machine. The checks are EXPECT and not ASSERT, which would
// return early and leave the zone changed for later tests.
TEST(TimestampID, LocalTimeThenTheRandomNumberOrAUUID) {
    const char* previous = std::getenv("TZ");
    // Copied at once, because the setenv below may invalidate the pointer from getenv.
    const std::string saved = previous ? previous : "";
    ::setenv("TZ", "Asia/Seoul", 1);
    ::tzset();
    // 2024-03-05 07:08:09 in Seoul is 2024-03-04 22:08:09 UTC.
    std::tm utc{};
    // tm_year counts from 1900 and tm_mon from zero, so 124 and 2 mean March 2024.
    utc.tm_year = 124;
    utc.tm_mon = 2;
    utc.tm_mday = 4;
    utc.tm_hour = 22;
    utc.tm_min = 8;
    utc.tm_sec = 9;
    // timegm reads the fields as UTC whatever TZ says; mktime would take them as Seoul time and be
    // nine hours off.
    const FixedClock clock(std::chrono::system_clock::from_time_t(::timegm(&utc)));

    // 42 is padded to four digits, giving 20240305070809 followed by 0042.
    EXPECT_EQ(makeTimestampRandomID(clock, [] { return 42; }), "202403050708090042");
    const std::string withUUID = makeTimestampUUID(clock, [] { return std::string(36, 'A'); });
    EXPECT_EQ(withUUID, "20240305070809" + std::string(36, 'A'));
    const std::string real = makeTimestampUUID(clock);
    // 14 digits of time and 36 characters of UUID.
    EXPECT_EQ(real.size(), 50u);
    // The first hyphen of a UUID follows its eighth digit, here counted after the 14 digits of
    // time.
    EXPECT_EQ(real[14 + 8], '-');
    // The built-in random source must also yield four digits: 14 + 4 = 18.
    EXPECT_EQ(makeTimestampRandomID(clock).size(), 18u);

    // An unset TZ and an empty one mean different things, so a variable that was not there is
    // removed instead of being set to "". The tzset after it makes the C library take up the
    // change.
    if (previous)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST(HostSettings, TakesPlainHostsAndReportsEveryLineItCannotUse) {
    const auto settings = HostSettings::parse("# the member's own service\n"
                                              "api-host = api.example.test:8443   # staging\n"
                                              "\n"
                                              "web-host=www.example.test\n"
                                              "web-host = https://evil.test/path\n"
                                              "api-host = user@evil.test\n"
                                              "color = blue\n"
                                              "just words\n",
                                              "vorka.conf");
    EXPECT_EQ(settings.apiHost, "api.example.test:8443");
    EXPECT_EQ(settings.webHost, "www.example.test");
    // Must be an ASSERT, since the lines below index up to problems[3].
    ASSERT_EQ(settings.problems.size(), 4u);
    // rfind with position 0 tests that the message starts with this text.
    EXPECT_EQ(settings.problems[0].rfind("vorka.conf:5: web-host", 0), 0u) << settings.problems[0];
    EXPECT_EQ(settings.problems[1].rfind("vorka.conf:6: api-host", 0), 0u) << settings.problems[1];
    EXPECT_NE(settings.problems[2].find("unknown key 'color'"), std::string::npos);
    EXPECT_NE(settings.problems[3].find(":8: not a `key = value` line"), std::string::npos);

    const auto missing = HostSettings::read("/nonexistent/vorka.conf");
    // False only if both hosts are unset and there are no problems: a file that does not exist is
    // not an error.
    EXPECT_FALSE(missing.apiHost || missing.webHost || !missing.problems.empty());
}

// A match on part of the text is not enough. "abc123" passes but fails with a newline after it, a
// case that a plain $ can let through, and "abcd123!" passes but fails once "abcd1" is added. A
// pattern that does not compile matches nothing, not even its own text.
TEST(InputPatterns, EachPatternTakesTheWholeText) {
    const struct {
        RegexType type;
        const char* text;
        bool valid;
    } cases[] = {
        {RegexType::userID(), "abc123", true},
        {RegexType::userID(), "abcdef", false}, // no digit
        {RegexType::userID(), "ABC123", false},
        {RegexType::userID(), "ab12", false},
        {RegexType::userID(), "abc123\n", false},
        {RegexType::userPassword(), "abcd123!", true},
        {RegexType::userPassword(), "abcd1234", false}, // no mark
        {RegexType::userPassword(), "abcd123!abcd1", false},
        {RegexType::name(), "김철수", true},
        {RegexType::name(), "Kim", true},
        {RegexType::name(), "K", false},
        {RegexType::name(), "Kim Lee", false},
        {RegexType::email(), "amy@example.com", true},
        {RegexType::email(), "amy@example.c", false},
        {RegexType::phone(), "01012345678", true},
        {RegexType::phone(), "0101234567", true},
        {RegexType::phone(), "010-1234-5678", false},
        {RegexType::phone(), "02012345678", false},
        {RegexType::subID(), "line01", true},
        {RegexType::subID(), "LINE01", false},
        {RegexType::subIDPassword(), "Pw!1", true},
        {RegexType::subIDPassword(), "pw 1", false},
        {RegexType::pattern("[0-9]+"), "2024", true},
        {RegexType::pattern("[0-9]+"), "2024a", false}, // the whole text, not a part
        {RegexType::pattern("[0-9"), "[0-9", false},    // no valid expression: nothing matches
    };
    for (const auto& c : cases) {
        // isValid and matches must agree on every row, so a change to one of them needs the same
        // change in the other.
        EXPECT_EQ(isValid(QString::fromUtf8(c.text), c.type), c.valid)
            << c.text << " / " << c.type.regex().toStdString();
        EXPECT_EQ(matches(QString::fromUtf8(c.text), c.type.regex()), c.valid) << c.text;
    }
    EXPECT_EQ(RegexType::subID().regex(), QStringLiteral("^[a-z0-9]{4,16}$"));
}

TEST(InputPatterns, EmailIgnoresCaseAndPhoneNumbersAreHyphenated) {
    EXPECT_TRUE(isValidEmail("AMY@EXAMPLE.COM"));
    EXPECT_TRUE(isValidEmail("amy.lee+vpn@mail.example.org"));
    EXPECT_FALSE(isValidEmail("amy@example.c"));
    EXPECT_FALSE(isValidEmail("amy example.com"));
    EXPECT_FALSE(isValidEmail(""));

    // Separators are dropped before counting. Eleven digits are split 3-4-4 and ten 3-3-4, so
    // 0212345678 becomes 021-234-5678. With any other count the text comes back as it was typed.
    // Formatting an already hyphenated number gives the same number again.
    const struct {
        const char* text;
        const char* formatted;
    } phones[] = {
        {"01012345678", "010-1234-5678"},
        {"0212345678", "021-234-5678"},
        {"010-1234-5678", "010-1234-5678"},
        {"010 1234 5678", "010-1234-5678"},
        {"12345", "12345"},
        {"+82 10 1234 5678", "+82 10 1234 5678"}, // twelve digits: unchanged, blanks and sign kept
        {"", ""},
        {"٠١٠١٢٣٤٥٦٧٨", "٠١٠-١٢٣٤-٥٦٧٨"}, // any numeric character counts
    };
    for (const auto& p : phones)
        EXPECT_EQ(phoneNumberFormatted(QString::fromUtf8(p.text)), QString::fromUtf8(p.formatted)) << p.text;
}

TEST(Diagnostics, TheStartAtLoginEntryIsReportedInDebugLines) {
    vorka::test::TempFolder folder;
    // Takes the messages and empties the sink, so each case is compared with its own lines only.
    const auto lines = [](log::MemorySink& sink) {
        std::vector<std::string> out;
        for (const auto& r : sink.records())
            out.push_back(r.message);
        sink.clear();
        return out;
    };
    auto sink = std::make_shared<log::MemorySink>();
    log::Logger logger(sink);
    const auto entry = folder.path() / "app.vorka.client.desktop";
    const auto other = folder.path() / "notes.desktop";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before anything reads it. The comment line ahead of the group header must not stop it from
    // counting as an entry.
    std::ofstream(entry) << "# made by the app\n[Desktop Entry]\nType=Application\nExec=vorka\n";
    // Has no [Desktop Entry] group, so its path is reported but no bundle ID.
    std::ofstream(other) << "just text\n";
    const struct {
        const char* name;
        std::optional<std::filesystem::path> path;
        std::vector<std::string> expected;
    } cases[] = {
        {"no config folder", std::nullopt, {"[checkHelperAppExists] No Exist Login App"}},
        {"no entry", folder.path() / "missing.desktop", {"[checkHelperAppExists] No Exist Login App"}},
        {"an entry",
         entry,
         {"[checkHelperAppExists] Login App Path: \"" + entry.string() + "\"",
          "[checkHelperAppExists] Login App BundleID: \"app.vorka.client\""}},
        {"a file that is no entry",
         other,
         {"[checkHelperAppExists] Login App Path: \"" + other.string() + "\"",
          "[checkHelperAppExists] No Exist BundleID"}},
    };
    for (const auto& c : cases) {
        checkHelperAppExists(c.path, logger);
        EXPECT_EQ(lines(*sink), c.expected) << c.name;
    }

    int value = 0;
    debugPrintAddress(&value, logger);
    const auto printed = lines(*sink);
    ASSERT_EQ(printed.size(), 1u);
    // The address is printed in hexadecimal; base 16 lets stoull accept it with or without 0x.
    EXPECT_EQ(std::stoull(printed[0], nullptr, 16), reinterpret_cast<std::uintptr_t>(&value));
}

// One rule for the hardware address: the device identifier's.
TEST(Diagnostics, ThePrimaryAddressIsTheDeviceIdentifiers) {
    // Both sides are read from the machine running the test, so no fixed address is expected.
    EXPECT_EQ(primaryMACAddress(), netid::macAddress());
}
