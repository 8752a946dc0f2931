// Waiting on the first of two receivers. Only the winning side is taken from; the other keeps its item.
#pragma once

#include <optional>
#include <variant>

#include "runtime/channel.hpp"

namespace zorbel::runtime {

// Index 0 when `a` delivered (or closed) first, index 1 for `b`; nullopt means that side is closed.
// When both are ready, `a` wins: callers list the more urgent source first.
template <class A, class B>
Task<std::variant<std::optional<A>, std::optional<B>>> select(Receiver<A>& a, Receiver<B>& b) {
    using Result = std::variant<std::optional<A>, std::optional<B>>;
    for (;;) {
        bool closed = false;
        if (auto item = a.poll(closed)) co_return Result(std::in_place_index<0>, std::move(item));
        if (closed) co_return Result(std::in_place_index<0>, std::nullopt);
        if (auto item = b.poll(closed)) co_return Result(std::in_place_index<1>, std::move(item));
        if (closed) co_return Result(std::in_place_index<1>, std::nullopt);
        auto ready = std::make_shared<Notifier>();
        if (a.wait_for_item(ready) && b.wait_for_item(ready)) co_await ready->wait();
        ready->cancel();  // spent: the channel that still lists it drops it on its next change
    }
}

}  // namespace zorbel::runtime
