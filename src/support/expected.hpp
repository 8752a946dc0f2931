// A small std::expected for C++20: a value or an error, for failures that are replies, not exceptions.
#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace zorbel::support {

// Wrapping the error keeps it apart from a value of the same type, so Expected<std::string,
// std::string> can still tell a reply from a failure.
template <class E>
struct Unexpected {
    E error;
};
// The argument is decayed: unexpected("bad") yields Unexpected<const char*>, and the converting
// constructor below then builds E (a std::string) from that pointer.
template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& e) {
    return {std::forward<E>(e)};
}

template <class T, class E>
class [[nodiscard]] Expected {
public:
    using value_type = T;
    using error_type = E;

    // A default Expected holds a value-initialised T, not an error.
    Expected() requires std::is_default_constructible_v<T> : v_(std::in_place_index<0>) {}
    // Expected itself is excluded so that copying and moving use the implicit constructors rather
    // than trying to build T from another Expected.
    template <class U = T>
        requires std::is_constructible_v<T, U&&> &&
                 (!std::is_same_v<std::remove_cvref_t<U>, Expected>)
    Expected(U&& value) : v_(std::in_place_index<0>, std::forward<U>(value)) {}
    template <class G>
    Expected(Unexpected<G> u) : v_(std::in_place_index<1>, std::move(u.error)) {}

    bool has_value() const noexcept { return v_.index() == 0; }
    explicit operator bool() const noexcept { return has_value(); }
    // Only an assert guards the wrong state; with NDEBUG, std::get throws std::bad_variant_access
    // instead.
    T& value() & { assert(has_value()); return std::get<0>(v_); }
    const T& value() const& { assert(has_value()); return std::get<0>(v_); }
    // The rvalue overloads move the contents out, which lets callers write std::move(r).error() to
    // forward an error without copying it.
    T&& value() && { assert(has_value()); return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    E& error() & { assert(!has_value()); return std::get<1>(v_); }
    const E& error() const& { assert(!has_value()); return std::get<1>(v_); }
    E&& error() && { assert(!has_value()); return std::get<1>(std::move(v_)); }

private:
    std::variant<T, E> v_;
};

// The void form keeps a flag and an E that is always constructed, so E must be
// default-constructible; a default-constructed result is success.
template <class E>
class [[nodiscard]] Expected<void, E> {
public:
    using value_type = void;
    using error_type = E;

    Expected() = default;
    template <class G>
    Expected(Unexpected<G> u) : error_(std::move(u.error)), ok_(false) {}
    bool has_value() const noexcept { return ok_; }
    explicit operator bool() const noexcept { return ok_; }
    // There is nothing to return; this only checks the state in debug builds.
    void value() const { assert(ok_); }
    E& error() & { assert(!ok_); return error_; }
    const E& error() const& { assert(!ok_); return error_; }
    E&& error() && { assert(!ok_); return std::move(error_); }

private:
    E error_{};
    bool ok_ = true;
};

}  // namespace zorbel::support
