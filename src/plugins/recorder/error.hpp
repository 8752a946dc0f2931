// The error of the recorder commands: an I/O error shown as it is, or a message shown after
// "Custom error: ".
#pragma once

#include <string>
#include <utility>

namespace zorbel::recorder {

class RecorderError {
public:
    enum class Kind { Io, Message };

    static RecorderError io(std::string text) { return RecorderError(Kind::Io, std::move(text)); }
    static RecorderError message(std::string text) { return RecorderError(Kind::Message, std::move(text)); }

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }
    // What the page receives, as a JSON string.
    std::string display() const { return kind_ == Kind::Io ? text_ : "Custom error: " + text_; }

    bool operator==(const RecorderError&) const = default;

private:
    RecorderError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
    Kind kind_;
    std::string text_;
};

}  // namespace zorbel::recorder
