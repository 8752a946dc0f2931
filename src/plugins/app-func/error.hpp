// The error of the utilities' commands: a platform input/output error shown as it is, or a message
// shown after "Custom error: ".
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace zorbel::appfunc {

class AppFuncError {
public:
    struct Io {
        std::string text;
    };
    struct Message {
        std::string text;
    };

    static AppFuncError io(std::string text) { return AppFuncError(Io{std::move(text)}); }
    static AppFuncError message(std::string text) { return AppFuncError(Message{std::move(text)}); }

    bool is_message() const { return std::holds_alternative<Message>(value_); }

    // What the page receives when the command fails.
    std::string display() const {
        if (const auto* m = std::get_if<Message>(&value_)) return "Custom error: " + m->text;
        return std::get<Io>(value_).text;
    }

private:
    explicit AppFuncError(std::variant<Io, Message> value) : value_(std::move(value)) {}
    std::variant<Io, Message> value_;
};

}  // namespace zorbel::appfunc
