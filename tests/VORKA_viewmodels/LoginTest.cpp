/*
 * Drives the sign-in screen's view model from outside: a test sets texts, sends actions, then
 * reads the field styles, messages, popups, requests and stored data that result. Sign-in finishes
 * asynchronously, and a successful one ends in a pause on the fixture's clock, so a test waits for
 * that sleeper, advances the clock and only then waits for the completion callback. View models
 * made within one test share the fixture's store and session through deps(), which lets a second
 * one see what the first left behind. The closing tests go below the screen, to the message keys,
 * the use cases and the field value itself.
 */
#include "ScreenFixture.h"

#include "VORKA/usecases/FindUserUseCase.h"
#include "VORKA/usecases/LoginUseCase.h"
#include "VORKA/usecases/VPNListUseCase.h"
#include "VORKA/utility/AppConstant.h"
#include "VORKA/viewmodels/LoginViewModel.h"

namespace vorka::test {
namespace {

using app::LoginField;
using app::LoginMessage;
using app::LoginViewModel;
using app::PopupKind;
using app::RootStatus;
using app::TextFieldStatus;
using Msg = LoginMessage::Case;
using Popups = std::vector<PopupKind::Value>;

class LoginTest : public ScreenTest {
protected:
    // Appear is sent straight after construction, so a test begins from the state the screen has
    // once it is shown, not from the bare constructor's state.
    std::unique_ptr<LoginViewModel> make() {
        auto vm = std::make_unique<LoginViewModel>(deps());
        vm->send(LoginViewModel::Action{LoginViewModel::Appear});
        return vm;
    }
    // Runs a whole sign-in; `settle` lets the 1 s after a successful one pass.
    void signIn(LoginViewModel& vm, const QString& id, const QString& password) {
        // Setting a text is separate from reporting an edit: no Input action is sent here, so
        // tests about cutting or restyling send it themselves.
        vm.setIdText(id);
        vm.setPasswordText(password);
        bool done = false;
        vm.send(LoginViewModel::Action{LoginViewModel::Login}, [&] { done = true; });
        // Two endings are possible. A refused or incomplete sign-in calls back without touching
        // the clock, while a successful one is asleep on it and would never finish unless the
        // clock were advanced. A failed ASSERT leaves only this helper, so the calling test
        // carries on.
        ASSERT_TRUE(waitFor([&] { return done || clock.waiting() > 0; }));
        if (!done) {
            clock.advance(1s);
            ASSERT_TRUE(waitFor([&] { return done; }));
        }
    }
    // Besides status and message this ties the style to the status: the data string has to be the
    // field's own enable, focus or error style, whichever belongs to the expected status.
    static void expectField(const LoginViewModel::Field& f, TextFieldStatus status, Msg message) {
        EXPECT_EQ(f.status, status);
        EXPECT_EQ(f.message.value(), message);
        EXPECT_EQ(f.data, status == TextFieldStatus::enable  ? f.enable
                          : status == TextFieldStatus::focus ? f.focus
                                                             : f.error);
    }
};

TEST_F(LoginTest, EmptyFieldsAreMarkedAndNothingIsSent) {
    // The mark belongs to the field that is empty, not to the pair: with "main01" and no password,
    // the ID stays enabled without a message and only the password turns to error.
    const struct {
        QString id, password;
        TextFieldStatus idStatus, passwordStatus;
        Msg idMessage, passwordMessage;
    } cases[] = {
        {"", "", TextFieldStatus::error, TextFieldStatus::error, Msg::loginFailed, Msg::loginFailed},
        {"", "pw", TextFieldStatus::error, TextFieldStatus::enable, Msg::loginFailed, Msg::emptyMessage},
        {"main01", "", TextFieldStatus::enable, TextFieldStatus::error, Msg::emptyMessage, Msg::loginFailed},
    };
    for (const auto& c : cases) {
        // A new view model for each case keeps the error marks of the previous one out of the
        // result.
        auto vm = make();
        signIn(*vm, c.id, c.password);
        EXPECT_EQ(vm->focusedField(), LoginField::None);
        expectField(vm->id(), c.idStatus, c.idMessage);
        expectField(vm->password(), c.passwordStatus, c.passwordMessage);
        EXPECT_EQ(vm->password().text, c.password);
    }
    // Read after the loop, so these hold for the three sign-ins together: neither a request nor
    // the busy indicator came from any of them.
    EXPECT_EQ(session->count, 0);
    EXPECT_TRUE(popups.empty());
}

TEST_F(LoginTest, ARefusedSignInEmptiesThePassword) {
    auto vm = make();
    signIn(*vm, "main01", "wrong");
    // Both fields carry the message, but only the password takes the error style; the ID keeps its
    // text and its enabled look.
    expectField(vm->id(), TextFieldStatus::enable, Msg::loginFailed);
    expectField(vm->password(), TextFieldStatus::error, Msg::loginFailed);
    EXPECT_EQ(vm->password().text, "");
    EXPECT_EQ(vm->id().text, "main01");
    // The recorded order matters: the indicator goes up for the request and the Empty entry takes
    // it down again, with no popup for the refusal itself.
    EXPECT_EQ(popups, (Popups{PopupKind::Indicator, PopupKind::Empty}));
    EXPECT_EQ(requestsTo("/api/login").size(), 1u);
    EXPECT_FALSE(store->userID());
    EXPECT_EQ(app->rootView(), RootStatus::Splash);

    // Typing into the password field again clears both messages.
    vm->setPasswordText("n");
    // The Input action names the password only, yet the ID's message has to go too, because the
    // refusal had put it on both fields.
    vm->send(LoginViewModel::Action::input(LoginField::Password));
    expectField(vm->id(), TextFieldStatus::enable, Msg::emptyMessage);
    expectField(vm->password(), TextFieldStatus::focus, Msg::emptyMessage);
}

TEST_F(LoginTest, ANetworkFailureIsHandledThenTheSignInIsSentOnceMore) {
    // The service answers 500 once: the second sign-in goes through.
    service->addRule({{"path", "/api/login"}, {"times", 1}, {"status", 500}});
    auto vm = make();
    signIn(*vm, "main01", "main01-pass");
    EXPECT_EQ(requestsTo("/api/login").size(), 2u);
    // One Indicator for two requests: the repeat runs under the same handling, and a single Empty
    // closes the whole sequence.
    EXPECT_EQ(popups, (Popups{PopupKind::Indicator, PopupKind::NetworkError, PopupKind::Empty}));
    EXPECT_EQ(app->rootView(), RootStatus::Navigation);
}

TEST_F(LoginTest, WithTheServiceDownTwoAttemptsThenTheNetworkMessage) {
    stopService();
    configureAPI("https://127.0.0.1:1"); // nothing listens there
    auto vm = make();
    signIn(*vm, "main01", "main01-pass");
    // Attempts are counted at the session because the stopped service cannot have recorded any
    // request.
    EXPECT_EQ(session->count, 2);
    expectField(vm->id(), TextFieldStatus::enable, Msg::networkError);
    expectField(vm->password(), TextFieldStatus::enable, Msg::networkError);
    // Unlike a refusal, a network failure says nothing about the password, so the typed text is
    // kept for another try.
    EXPECT_EQ(vm->password().text, "main01-pass");
    // Two attempts failed but NetworkError appears once; the second failure shows up as the
    // message on both fields instead.
    EXPECT_EQ(popups, (Popups{PopupKind::Indicator, PopupKind::NetworkError, PopupKind::Empty}));
    EXPECT_EQ(app->rootView(), RootStatus::Splash);
}

TEST_F(LoginTest, ASignInStoresTheChoicesAndOpensTheMainScreens) {
    auto vm = make();
    vm->send(LoginViewModel::Action::toggle(LoginViewModel::Checkbox::autologin));
    vm->send(LoginViewModel::Action::toggle(LoginViewModel::Checkbox::saveID));
    EXPECT_EQ(vm->dataAutoLogin(), "autoLoginCheckboxOn");
    EXPECT_FALSE(store->fetchSetting()); // toggling stores nothing

    // The signIn helper is not used here since it would advance the clock, and the checks below
    // need the state during the pause.
    vm->setIdText("main01");
    vm->setPasswordText("main01-pass");
    bool done = false;
    // Enter in the password field starts the sign-in just as the Login action does; in the ID
    // field it only moves the focus.
    vm->send(LoginViewModel::Action::enter(LoginField::Password), [&] { done = true; });
    ASSERT_TRUE(sleepers(1));
    // Stored before the one-second wait; the screen has not changed yet.
    ASSERT_TRUE(store->fetchSetting());
    EXPECT_TRUE(store->fetchSetting()->autoLogin);
    EXPECT_TRUE(store->fetchSetting()->saveID);
    EXPECT_EQ(app->rootView(), RootStatus::Splash);
    clock.advance(1s);
    ASSERT_TRUE(waitFor([&] { return done; }));

    EXPECT_EQ(app->rootView(), RootStatus::Navigation);
    EXPECT_EQ(app->username(), "main01");
    EXPECT_EQ(store->userID(), "main01");
    EXPECT_EQ(store->userMemberType(), "main");
    EXPECT_TRUE(keychain->getToken()); // the refresh token of the reply
    EXPECT_EQ(popups.back(), PopupKind::Empty);

    // The next screen starts with the stored choices and the member's ID.
    LoginViewModel next(deps());
    // No Appear was sent to this view model, so the constructor alone has to pick up the stored
    // setting and user ID.
    EXPECT_TRUE(next.isCheckSaveID());
    EXPECT_TRUE(next.isCheckAutoLogin());
    EXPECT_EQ(next.id().text, "main01");
    EXPECT_EQ(next.dataSaveID(), "saveIDCheckboxOn");
}

// The keyring answers the sign-out's deletion only after the next member has pressed sign-in.
TEST_F(LoginTest, ASignInRightAfterASignOutKeepsItsTokenAndRow) {
    // Gives the previous member a token and a user row, so that the sign-out has something to
    // delete.
    keyring.put("VORKA.token", "b2xk");
    store->saveUser("old01", "main");
    keyring.setHoldDeletes(true);
    bool signedOut = false;
    app->logout([&] { signedOut = true; });
    // Waiting for the deletion to arrive fixes the order: the sign-out is already under way, and
    // unanswered, before the next member signs in.
    ASSERT_TRUE(waitFor([&] { return keyring.arrivedDeletes() == 1; }));

    auto vm = make();
    vm->setIdText("main01");
    vm->setPasswordText("main01-pass");
    bool done = false;
    vm->send(LoginViewModel::Action{LoginViewModel::Login}, [&] { done = true; });
    // Either the sign-in went ahead to its closing wait, or it waits for the sign-out.
    ASSERT_TRUE(waitFor([&] {
        // The log text is matched literally, so rewording that message makes this wait run out
        // whenever the sign-in is the side that waits.
        return clock.waiting() > 0 || logLines->text().find("waits for the sign-out") != std::string::npos;
    }));
    keyring.setHoldDeletes(false);
    // Both conditions are needed before the clock moves: the old deletion has been dealt with, and
    // the sign-in has reached its closing pause.
    ASSERT_TRUE(waitFor([&] { return signedOut && clock.waiting() > 0; }));
    clock.advance(1s);
    ASSERT_TRUE(waitFor([&] { return done; }));

    EXPECT_EQ(app->rootView(), RootStatus::Navigation);
    // A deletion that reached past the old member's data would show here as a missing token or a
    // missing user row.
    EXPECT_TRUE(keychain->itemToken());
    EXPECT_EQ(store->userID(), "main01");
    EXPECT_EQ(store->userMemberType(), "main");
}

TEST_F(LoginTest, WithoutAccountInformationTheTypedIDIsTheName) {
    service->addRule({{"path", "/api/v1/member"}, {"status", 500}});
    auto vm = make();
    signIn(*vm, "main01", "main01-pass");
    EXPECT_EQ(app->username(), "main01");
    EXPECT_EQ(app->rootView(), RootStatus::Navigation);
    // A single request: a 500 on the account information is not tried again, whereas a 500 on the
    // login is, and it does not stop the sign-in.
    EXPECT_EQ(requestsTo("/api/v1/member").size(), 1u);
}

TEST_F(LoginTest, EditingCutsToTwentyCharactersAsTheMemberSeesThem) {
    // The limit counts visible characters, not QChars. A flag takes four QChars, so 21 flags are
    // 84 and the 20 kept are 80; an accented letter takes two, so 44 become 40. Cutting at 20
    // QChars would leave 5 flags or 10 letters.
    const struct {
        QString typed, kept;
    } cases[] = {
        {QString(25, 'a'), QString(20, 'a')},
        {QString(20, 'b'), QString(20, 'b')},
        // 21 flags of two code points each, and letters with a combining accent.
        {QString("🇰🇷").repeated(21), QString("🇰🇷").repeated(20)},
        {QString("e\u0301").repeated(22), QString("e\u0301").repeated(20)},
    };
    auto vm = make();
    for (const auto& c : cases) {
        vm->setIdText(c.typed);
        vm->send(LoginViewModel::Action::input(LoginField::Id));
        EXPECT_EQ(vm->id().text, c.kept);
    }
    expectField(vm->id(), TextFieldStatus::focus, Msg::emptyMessage);
    expectField(vm->password(), TextFieldStatus::enable, Msg::emptyMessage);

    // An emptied field restyles nothing.
    vm->changeFocus(LoginField::Password);
    // The same Input action with text gave the ID field the focus style above. With the text gone
    // it changes neither field, so the password keeps the focus style from changeFocus.
    vm->setIdText("");
    vm->send(LoginViewModel::Action::input(LoginField::Id));
    expectField(vm->id(), TextFieldStatus::enable, Msg::emptyMessage);
    expectField(vm->password(), TextFieldStatus::focus, Msg::emptyMessage);
}

TEST_F(LoginTest, FocusAppearClearAndTheWebPages) {
    auto vm = make();
    vm->send(LoginViewModel::Action::enter(LoginField::Id));
    EXPECT_EQ(vm->focusedField(), LoginField::Password);
    expectField(vm->password(), TextFieldStatus::focus, Msg::emptyMessage);

    signIn(*vm, "", "x"); // marks the ID field
    for (auto kind : {LoginViewModel::Clear, LoginViewModel::Appear}) {
        // Focusing the ID again in each pass gives Clear and Appear alike something to reset;
        // otherwise the second pass would start from what the first had already reset. The
        // password text survives both.
        vm->changeFocus(LoginField::Id);
        vm->send(LoginViewModel::Action{kind});
        EXPECT_EQ(vm->focusedField(), LoginField::None);
        expectField(vm->id(), TextFieldStatus::enable, Msg::emptyMessage);
        expectField(vm->password(), TextFieldStatus::enable, Msg::emptyMessage);
        EXPECT_EQ(vm->password().text, "x");
    }

    vm->send(LoginViewModel::Action{LoginViewModel::Signup});
    vm->send(LoginViewModel::Action{LoginViewModel::FindUser});
    EXPECT_EQ(opened, (std::vector{app::AppConstant::signUpURL(), app::AppConstant::findIDPasswordURL()}));
}

TEST(LoginMessageTest, RawValuesAreTheKeys) {
    EXPECT_EQ(LoginMessage::fromRawValue("ID/Password_Do_Not_Match")->value(), Msg::loginFailed);
    EXPECT_EQ(LoginMessage::fromRawValue("Network_Error_Description")->value(), Msg::networkError);
    EXPECT_EQ(LoginMessage::fromRawValue("")->value(), Msg::emptyMessage);
    // The start of a valid key is not enough: the whole key has to match, or no message comes
    // back.
    EXPECT_FALSE(LoginMessage::fromRawValue("Network_Error"));
    EXPECT_EQ(LoginMessage().text(), "");
}

class UseCaseTest : public ScreenTest {};

TEST_F(UseCaseTest, FailuresKeepNothingAndAnswerPlainly) {
    app::LoginUseCase login(&api, store.get());
    try {
        login.login("main01", "wrong");
        // Reached only if login returns normally. An exception of another type is not caught here,
        // and GoogleTest then reports the test as failed.
        ADD_FAILURE() << "a refused sign-in succeeded";
    } catch (const api::APIClientError& e) {
        EXPECT_TRUE(e.is(api::APIClientError::Case::unauthorized));
    }
    EXPECT_FALSE(store->userID());
    EXPECT_FALSE(login.accountInfo()); // not signed in

    service->addRule({{"path", "*"}, {"status", 500}});
    app::FindUserUseCase find(&api);
    // The use cases report failure in two ways: the find-user calls turn the error into a false
    // result, while the list lets APIClientError through to its caller.
    EXPECT_FALSE(find.findIDs("Kim", "010-0000-0001"));
    EXPECT_FALSE(find.issuePassword("main01", "Kim", "main01@example.com"));
    app::VPNListUseCase list(&api);
    EXPECT_THROW(list.fetchServices(1, 10), api::APIClientError);
}

TEST(TextFieldValueTest, TheStyleFollowsTheLookAndTheTextStays) {
    // The last three strings are the enable, focus and error styles; the "e" before them is the
    // style in use at the start.
    LoginViewModel::Field f{"text", TextFieldStatus::enable, Msg::loginFailed, "e", "e", "f", "x"};
    // Without a second argument setStatus changes the look and leaves the message alone; with one,
    // as below, it replaces the message too.
    f.setStatus(TextFieldStatus::focus);
    EXPECT_EQ(f.data, "f");
    EXPECT_EQ(f.message.value(), Msg::loginFailed);
    f.setStatus(TextFieldStatus::error, Msg::networkError);
    EXPECT_EQ(f.data, "x");
    EXPECT_EQ(f.message.value(), Msg::networkError);
    EXPECT_EQ(f.text, "text");
}

} // namespace
} // namespace vorka::test
