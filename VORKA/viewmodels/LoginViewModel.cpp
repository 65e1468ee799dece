/*
 * Runs the sign-in form: actions arrive through send() and change the fields' text, style and
 * message or the check boxes, and the matching signal follows. A sign-in passes from login(),
 * which stops at empty fields, to requestLogin(), which sorts errors and may try a second time,
 * and on to attemptLogin(), which makes the request. Success ends in finishSignIn(), which stores
 * the check boxes, waits, asks for the account and switches to the main screens. The caller's
 * callback travels down this chain and runs at its end, after the popup has been replaced.
 */
#include "VORKA/viewmodels/LoginViewModel.h"

#include "VORKA/app/AppManager.h"
#include "VORKA/usecases/SignInChoicesUseCase.h"
#include "VORKA/utility/AppConstant.h"

#include <QPointer>
#include <QTextBoundaryFinder>

namespace vorka::app {

namespace {

// The Theme's presets.
const QString idField = QStringLiteral("idField");
const QString idFieldFocused = QStringLiteral("idFieldFocused");
const QString idFieldError = QStringLiteral("idFieldError");
const QString passwordField = QStringLiteral("passwordField");
const QString passwordFieldFocused = QStringLiteral("passwordFieldFocused");
const QString passwordFieldError = QStringLiteral("passwordFieldError");
const QString saveIDOn = QStringLiteral("saveIDCheckboxOn");
const QString saveIDOff = QStringLiteral("saveIDCheckboxOff");
const QString autoLoginOn = QStringLiteral("autoLoginCheckboxOn");
const QString autoLoginOff = QStringLiteral("autoLoginCheckboxOff");

// A field without text or message in the enable status. The enable preset fills two of the four
// style slots, ahead of focus and error.
LoginViewModel::Field makeField(const QString& enable, const QString& focus, const QString& error) {
    return {QString(), TextFieldStatus::enable, LoginMessage(), enable, enable, focus, error};
}

// The first `count` characters as the member sees them (grapheme clusters); none when the text
// has no more than that.
std::optional<QString> cutToGraphemes(const QString& text, int count) {
    // Counts what a reader sees as one character, so an emoji made of several UTF-16 units is one
    // step and is never split by the cut.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    qsizetype end = 0;
    while (seen < count) {
        const qsizetype next = finder.toNextBoundary();
        // The text ended before `count` characters were seen: with 5 characters and a count of 20,
        // the sixth step finds no boundary.
        if (next < 0) return std::nullopt;
        end = next;
        ++seen;
    }
    // Exactly `count` characters leave `end` at the text's size, so nothing is cut; with 21
    // characters and a count of 20, `end` stops short of the last one.
    if (end >= text.size()) return std::nullopt;
    return text.left(end);
}

} // namespace

LoginViewModel::LoginViewModel(Dependencies dependencies, std::shared_ptr<LoginUseCase> useCase,
                               QObject* parent)
    : ViewModel(std::move(dependencies), parent), id_(makeField(idField, idFieldFocused, idFieldError)),
      password_(makeField(passwordField, passwordFieldFocused, passwordFieldError)), dataSaveID_(saveIDOff),
      dataAutoLogin_(autoLoginOff),
      usecase_(useCase ? std::move(useCase) : std::make_shared<LoginUseCase>(&apiManager(), &dataManager())) {
    const auto choices = SignInChoicesUseCase(dataManager()).stored();
    isCheckSaveID_ = choices.saveID;
    // The stored ID is filled in only while save ID is on. The password field starts empty in
    // either case.
    if (isCheckSaveID_) id_.text = QString::fromStdString(choices.savedID.value_or(""));
    isCheckAutoLogin_ = choices.autoLogin;
    dataAutoLogin_ = isCheckAutoLogin_ ? autoLoginOn : autoLoginOff;
    dataSaveID_ = isCheckSaveID_ ? saveIDOn : saveIDOff;
}

// Writing the same text again emits nothing, so a QML field that writes back what it has just read
// starts no loop of changes. The length limit is not applied here but in edit(), on the Input
// action.
void LoginViewModel::setIdText(const QString& text) {
    if (id_.text == text) return;
    id_.text = text;
    emit idChanged();
}

void LoginViewModel::setPasswordText(const QString& text) {
    if (password_.text == text) return;
    password_.text = text;
    emit passwordChanged();
}

// The signal is chosen by the address of `field`, so callers must pass id_ or password_ itself; a
// copy would be announced as the password and change neither.
void LoginViewModel::restyle(Field& field, TextFieldStatus status, std::optional<LoginMessage> message) {
    field.setStatus(status, message);
    emit(&field == &id_ ? idChanged() : passwordChanged());
}

void LoginViewModel::send(ActionKind kind, int value) {
    switch (kind) {
    case Input:
    case Enter:
        return send(Action{kind, static_cast<LoginField::Value>(value)});
    case Toggle:
        return send(Action::toggle(value == 1 ? Checkbox::saveID : Checkbox::autologin));
    default:
        return send(Action{kind});
    }
}

void LoginViewModel::send(Action action, Done done) {
    // Holds `done` by reference. The paths that move `done` into login() therefore return at once
    // and do not call this afterwards.
    const auto finish = [&done] {
        if (done) done();
    };
    switch (action.kind) {
    case Input:
        edit(action.field);
        return finish();
    case Enter:
        if (action.field == LoginField::Password) return login(std::move(done));
        // Enter on the ID only moves on to the password; Enter on the password starts the sign-in.
        if (action.field == LoginField::Id) changeFocus(LoginField::Password);
        return finish();
    case Toggle:
        if (action.type == Checkbox::autologin) {
            isCheckAutoLogin_ = !isCheckAutoLogin_;
            dataAutoLogin_ = isCheckAutoLogin_ ? autoLoginOn : autoLoginOff;
        } else {
            isCheckSaveID_ = !isCheckSaveID_;
            dataSaveID_ = isCheckSaveID_ ? saveIDOn : saveIDOff;
        }
        // One signal covers both boxes. A toggle changes only the members here; the choices are
        // stored by finishSignIn(), after a successful sign-in.
        emit checkboxesChanged();
        return finish();
    case Appear:
        setFocusedField(LoginField::None);
        resetFields();
        return finish();
    case Signup:
        openURL(AppConstant::signUpURL());
        return finish();
    case FindUser:
        openURL(AppConstant::findIDPasswordURL());
        return finish();
    case Login:
        return login(std::move(done));
    case Clear:
        changeFocus(LoginField::None);
        resetFields();
        return finish();
    }
}

// Both fields are restyled each time, so at most one has the focus status: Id gives the ID focus
// and the password enable, None gives both enable.
void LoginViewModel::changeFocus(LoginField::Value field) {
    setFocusedField(field);
    restyle(id_, field == LoginField::Id ? TextFieldStatus::focus : TextFieldStatus::enable);
    restyle(password_, field == LoginField::Password ? TextFieldStatus::focus : TextFieldStatus::enable);
}

void LoginViewModel::resetFields() {
    restyle(id_, TextFieldStatus::enable, LoginMessage());
    restyle(password_, TextFieldStatus::enable, LoginMessage());
}

void LoginViewModel::edit(LoginField::Value field) {
    if (field == LoginField::None) return;
    Field& edited = field == LoginField::Id ? id_ : password_;
    // An emptied field changes nothing. When a refusal clears the password and the screen reports
    // that as Input, the messages just set stay up.
    if (edited.text.isEmpty()) return;
    restyle(id_, field == LoginField::Id ? TextFieldStatus::focus : TextFieldStatus::enable, LoginMessage());
    restyle(password_, field == LoginField::Password ? TextFieldStatus::focus : TextFieldStatus::enable,
            LoginMessage());
    // The cut comes after restyle() has already announced the field, so the shortened text needs a
    // signal of its own; without it QML would go on showing the longer text.
    if (auto cut = cutToGraphemes(edited.text, maxLength)) {
        edited.text = *cut;
        emit(field == LoginField::Id ? idChanged() : passwordChanged());
    }
}

void LoginViewModel::login(Done done) {
    setFocusedField(LoginField::None);
    // Remembered instead of returning at once, so that with both fields empty both get the error
    // style before the sign-in stops. No popup is shown and no request is sent in that case.
    const bool idEmpty = id_.text.isEmpty();
    if (idEmpty) restyle(id_, TextFieldStatus::error, LoginMessage::Case::loginFailed);
    if (password_.text.isEmpty()) {
        restyle(password_, TextFieldStatus::error, LoginMessage::Case::loginFailed);
        if (done) done();
        return;
    }
    if (idEmpty) {
        if (done) done();
        return;
    }
    // Stays up until an outcome replaces it: the two failures do so below, and a success leaves it
    // to finishSignIn().
    manager().showPopup(PopupType::indicator());
    requestLogin([this, done](Outcome outcome) {
        switch (outcome) {
        case Outcome::failed:
            restyle(id_, TextFieldStatus::enable, LoginMessage::Case::networkError);
            restyle(password_, TextFieldStatus::enable, LoginMessage::Case::networkError);
            manager().showPopup(PopupType::empty());
            break;
        case Outcome::refused:
            // A refusal puts the message on both fields but the error status on the password
            // alone, which is also cleared; the ID stays for another try.
            restyle(id_, TextFieldStatus::enable, LoginMessage::Case::loginFailed);
            restyle(password_, TextFieldStatus::error, LoginMessage::Case::loginFailed);
            setPasswordText(QString());
            manager().showPopup(PopupType::empty());
            break;
        case Outcome::signedIn:
            // Returns past the call of `done` below, because the sign-in only ends once the
            // account request has, and finishSignIn() calls it then.
            return finishSignIn(done);
        }
        if (done) done();
    });
}

void LoginViewModel::attemptLogin(std::function<void(std::exception_ptr)> done) {
    std::shared_ptr<LoginUseCase> usecase = usecase_;
    // Copied here because the request runs in the background, while the fields may be edited on
    // the GUI thread. The shared pointer to the use case likewise keeps it alive for as long as
    // the request needs it.
    const std::string id = id_.text.toStdString();
    const std::string password = password_.text.toStdString();
    // The previous member's token item and row go first; a screen gone meanwhile signs in no one.
    manager().afterSignOut([self = QPointer(this), usecase, id, password, done = std::move(done)]() mutable {
        // `done` is dropped uncalled in this case, since the callbacks from requestLogin() lead
        // back to the view model that is gone.
        if (!self) return;
        self->tasks().run(
            [usecase, id, password](std::stop_token token) { return usecase->login(id, password, token); },
            [done = std::move(done)](app::Outcome<bool> result) { done(result.error); });
    });
}

void LoginViewModel::requestLogin(std::function<void(Outcome)> done) {
    attemptLogin([this, done](std::exception_ptr error) {
        // An attempt without an exception counts as signed in. Only a network failure leads to a
        // second attempt; an unauthorized one is reported as refused and any other as failed.
        if (!error) return done(Outcome::signedIn);
        switch (failureKind(error)) {
        case FailureKind::unauthorized:
            return done(Outcome::refused);
        case FailureKind::other:
            return done(Outcome::failed);
        case FailureKind::network:
            // One more sign-in once the failure has been handled, with the texts of that moment.
            handleNetworkError([](Done retried) { retried(); },
                               [this, done] {
                                   // The second attempt is the last: whatever its error, even an
                                   // unauthorized one, the outcome is failed, so the network
                                   // message is shown and the password is kept.
                                   attemptLogin([done](std::exception_ptr again) {
                                       done(again ? Outcome::failed : Outcome::signedIn);
                                   });
                               });
            return;
        }
    });
}

void LoginViewModel::finishSignIn(Done done) {
    // Stored only now, so a failed sign-in leaves the earlier choices untouched. Automatic sign-in
    // is the first argument and save ID the second; both are bools, so a swap would compile.
    SignInChoicesUseCase(dataManager()).save(isCheckAutoLogin_, isCheckSaveID_);
    std::shared_ptr<LoginUseCase> usecase = usecase_;
    // The pause is a wait on the GUI thread, the request alone a background piece.
    wait(settleTime, [this, usecase, done] {
        tasks().run([usecase](std::stop_token token) { return usecase->accountInfo(token); },
                    [this, done](app::Outcome<std::optional<std::string>> account) {
                        // A failed account request and an account without a member ID both end as
                        // no value here. Neither undoes the sign-in; the typed ID then serves as
                        // the user name.
                        const std::optional<std::string> memberID =
                            account.value ? *account.value : std::nullopt;
                        manager().setUsername(memberID ? QString::fromStdString(*memberID) : id_.text);
                        // Straight to the main screens: none of the other changes of a root switch.
                        manager().setRootView(RootStatus::Navigation);
                        // Comes after the root switch, so the indicator covers the sign-in screen
                        // until the main screens are set.
                        manager().showPopup(PopupType::empty());
                        if (done) done();
                    });
    });
}

} // namespace vorka::app
