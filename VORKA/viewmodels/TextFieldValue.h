#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace vorka::app {

// The look of an input field.
enum class TextFieldStatus { enable, focus, error };

// A message shown under a field.
class TextFieldMessage {
public:
    virtual ~TextFieldMessage() = default;
    // What the screen shows, in the member's language; the empty text for no message.
    virtual QString text() const = 0;
};

// One input field as a view model keeps it: the text, its look, the message under it, and the style
// the screen draws it with, which is always the style of the look.
template <class Style, class Message> struct TextFieldValue {
    QString text;
    TextFieldStatus status = TextFieldStatus::enable;
    Message message;
    Style data;
    Style enable;
    Style focus;
    Style error;

    // Changes the look (and the message, when one is given); never the text.
    void setStatus(TextFieldStatus value, std::optional<Message> newMessage = std::nullopt) {
        status = value;
        switch (value) {
        case TextFieldStatus::enable:
            data = enable;
            break;
        case TextFieldStatus::focus:
            data = focus;
            break;
        case TextFieldStatus::error:
            data = error;
            break;
        }
        if (newMessage) message = *newMessage;
    }
};

} // namespace vorka::app
