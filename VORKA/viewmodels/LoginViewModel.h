/*
 * Holds the state of the sign-in screen and the actions it accepts. QML reads the properties,
 * writes the two texts and the show-password flag directly, and sends the rest through send() or
 * changeFocus(). The focused field and the show-password flag are bindable members that emit their
 * own signal when their value changes. The fields and check boxes are plain members, so code that
 * changes them must emit idChanged, passwordChanged or checkboxesChanged itself.
 */
#pragma once

#include "VORKA/usecases/LoginUseCase.h"
#include "VORKA/viewmodels/LoginMessage.h"
#include "VORKA/viewmodels/TextFieldValue.h"
#include "VORKA/viewmodels/ViewModel.h"

#include <memory>

namespace vorka::app {

// The focus targets of the sign-in screen.
class LoginField : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("LoginField is an enumeration")
public:
    // The numbers 0, 1 and 2 are what the invokable send() casts back to a field, so send(Input,
    // 2) reports an edit of the password.
    enum Value { None, Id, Password };
    Q_ENUM(Value)
};

// The sign-in screen: the ID and password fields, the two check boxes and the sign-in itself.
// The field styles and check box records are names of the Theme's presets.
class LoginViewModel : public vorka::app::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("ScreenModels makes it for a screen")
    Q_PROPERTY(vorka::app::LoginField::Value focusedField READ focusedField NOTIFY focusedFieldChanged)
    Q_PROPERTY(bool isCheckSaveID READ isCheckSaveID NOTIFY checkboxesChanged)
    Q_PROPERTY(bool isCheckAutoLogin READ isCheckAutoLogin NOTIFY checkboxesChanged)
    Q_PROPERTY(QString dataSaveID READ dataSaveID NOTIFY checkboxesChanged)
    Q_PROPERTY(QString dataAutoLogin READ dataAutoLogin NOTIFY checkboxesChanged)
    Q_PROPERTY(QString idText READ idText WRITE setIdText NOTIFY idChanged)
    Q_PROPERTY(QString idMessage READ idMessage NOTIFY idChanged)
    Q_PROPERTY(QString idData READ idData NOTIFY idChanged)
    Q_PROPERTY(QString passwordText READ passwordText WRITE setPasswordText NOTIFY passwordChanged)
    Q_PROPERTY(QString passwordMessage READ passwordMessage NOTIFY passwordChanged)
    Q_PROPERTY(QString passwordData READ passwordData NOTIFY passwordChanged)
    Q_PROPERTY(bool isShowPassword READ isShowPassword WRITE setIsShowPassword NOTIFY isShowPasswordChanged)

public:
    using Field = TextFieldValue<QString, LoginMessage>;

    // The order matches the numbers QML passes for Toggle, 0 and 1. That overload tests for 1 and
    // takes any other number as automatic sign-in, so a third box would need a branch there.
    enum class Checkbox { autologin, saveID };
    // What the screen sends.
    enum ActionKind { Input, Enter, Toggle, Appear, Signup, FindUser, Login, Clear };
    Q_ENUM(ActionKind)
    struct Action {
        // The kind decides which of the members below send() reads; the others keep their
        // defaults, as in Action{Login}.
        ActionKind kind;
        LoginField::Value field = LoginField::None; // input, enter
        Checkbox type = Checkbox::autologin;        // toggle
        static Action input(LoginField::Value f) { return {Input, f}; }
        static Action enter(LoginField::Value f) { return {Enter, f}; }
        static Action toggle(Checkbox c) { return {Toggle, LoginField::None, c}; }
    };

    // Counted in visible characters, not UTF-16 units, and applied to the ID and the password
    // alike when Input arrives. A stored ID filled in by the constructor is not cut.
    static constexpr int maxLength = 20;
    // The pause between a successful sign-in and the account request, with the indicator still up.
    static constexpr auto settleTime = std::chrono::seconds(1);

    // useCase: a LoginUseCase over the dependencies' API entry and store when none.
    explicit LoginViewModel(Dependencies dependencies, std::shared_ptr<LoginUseCase> useCase = nullptr,
                            QObject* parent = nullptr);

    // Handles one action; `done` follows when its handling, a whole sign-in included, has ended.
    void send(Action action, Done done = {});
    // From QML: `value` is the field of Input and Enter, and 0 (automatic sign-in) or 1 (save ID)
    // for Toggle.
    Q_INVOKABLE void send(ActionKind kind, int value = 0);
    // Moves the focus and restyles both fields together. Enter on the ID and the Clear action go
    // through it as well.
    Q_INVOKABLE void changeFocus(vorka::app::LoginField::Value field);

    LoginField::Value focusedField() const { return focusedField_; }
    bool isCheckSaveID() const { return isCheckSaveID_; }
    bool isCheckAutoLogin() const { return isCheckAutoLogin_; }
    QString dataSaveID() const { return dataSaveID_; }
    QString dataAutoLogin() const { return dataAutoLogin_; }
    const Field& id() const { return id_; }
    const Field& password() const { return password_; }
    QString idText() const { return id_.text; }
    // The text has to be set before Input is sent, because edit() works on the text already held.
    void setIdText(const QString& text);
    QString passwordText() const { return password_.text; }
    void setPasswordText(const QString& text);
    bool isShowPassword() const { return isShowPassword_; }
    // The bindable member emits isShowPasswordChanged itself, and only when the value differs, so
    // no emit is needed here.
    void setIsShowPassword(bool value) { isShowPassword_ = value; }

signals:
    void focusedFieldChanged();
    void checkboxesChanged();
    // Serves the text, message and style of the ID together, so QML reads all three again
    // whichever of them changed.
    void idChanged();
    void passwordChanged();
    void isShowPasswordChanged();

private:
    // Hides the app::Outcome template inside this class, so task results have to be spelled
    // app::Outcome in its methods.
    enum class Outcome { signedIn, refused, failed };

    QString idMessage() const { return id_.message.text(); }
    QString idData() const { return id_.data; }
    QString passwordMessage() const { return password_.message.text(); }
    QString passwordData() const { return password_.data; }

    // Changes only the focus value, not the field styles; callers restyle the fields themselves.
    void setFocusedField(LoginField::Value field) { focusedField_ = field; }
    void restyle(Field& field, TextFieldStatus status, std::optional<LoginMessage> message = std::nullopt);
    void resetFields();
    void edit(LoginField::Value field);
    void login(Done done);
    void requestLogin(std::function<void(Outcome)> done);
    // One request without a retry; the callback gets a null pointer on success and the exception
    // otherwise.
    void attemptLogin(std::function<void(std::exception_ptr)> done);
    void finishSignIn(Done done);

    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(LoginViewModel, LoginField::Value, focusedField_, LoginField::None,
                                         &LoginViewModel::focusedFieldChanged)
    bool isCheckSaveID_ = false;
    bool isCheckAutoLogin_ = false;
    Field id_;
    Field password_;
    // These two follow the flags above. Whoever changes a flag must set its preset name too before
    // emitting checkboxesChanged.
    QString dataSaveID_;
    QString dataAutoLogin_;
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(LoginViewModel, bool, isShowPassword_, false,
                                         &LoginViewModel::isShowPasswordChanged)
    std::shared_ptr<LoginUseCase> usecase_;
};

} // namespace vorka::app
