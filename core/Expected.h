/*
 * Chooses the result type at compile time from the feature macro that <version> defines, which is
 * why that header comes before the test. With the macro set, the two names are plain aliases;
 * otherwise a variant holds either value or error, and a specialization for void needs only an
 * optional error. In both cases a function returns a value directly or wraps its error with
 * unexpected(), and the caller tests the result before reading either side.
 */
#pragma once

// The fallible-result type of the project. It is std::expected wherever the standard library
// provides it (GCC 12 with C++23). clang 14, which builds the fuzz targets against libstdc++ 12,
// cannot instantiate libstdc++'s <expected>, so it gets a small equivalent with the same surface.

#include <utility>
#include <version>

#if defined(__cpp_lib_expected)
#include <expected>

namespace skelda {
template <class T, class E> using Expected = std::expected<T, E>;
template <class E> using Unexpected = std::unexpected<E>;
} // namespace skelda

#else
#include <cassert>
#include <optional>
#include <type_traits>
#include <variant>

namespace skelda {

template <class E> class Unexpected {
public:
    // Explicit, so an error never turns into a failure result by accident. The rvalue error()
    // below lets Expected move the error out instead of copying it.
    constexpr explicit Unexpected(E error) : error_(std::move(error)) {}
    constexpr const E& error() const& noexcept { return error_; }
    constexpr E& error() & noexcept { return error_; }
    constexpr E&& error() && noexcept { return std::move(error_); }
    friend constexpr bool operator==(const Unexpected&, const Unexpected&) = default;

private:
    E error_;
};

// Alternative 0 is the value and alternative 1 the error. Access goes by index, not by type, so T
// and E may be the same type.
template <class T, class E> class Expected {
public:
    using value_type = T;
    using error_type = E;

    constexpr Expected() requires std::is_default_constructible_v<T> : state_(std::in_place_index<0>) {}
    // The constraints keep this constructor away from Expected and Unexpected arguments. Without
    // them, a T that can be built from anything would take an error as its value.
    template <class U = T>
    requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, Expected> &&
             !std::is_same_v<std::remove_cvref_t<U>, Unexpected<E>>) constexpr Expected(U&& value)
        : state_(std::in_place_index<0>, std::forward<U>(value)) {}
    template <class... Args>
    constexpr explicit Expected(std::in_place_t, Args&&... args)
        : state_(std::in_place_index<0>, std::forward<Args>(args)...) {}
    template <class G>
    constexpr Expected(const Unexpected<G>& u) : state_(std::in_place_index<1>, u.error()) {}
    template <class G>
    constexpr Expected(Unexpected<G>&& u) : state_(std::in_place_index<1>, std::move(u).error()) {}

    constexpr bool has_value() const noexcept { return state_.index() == 0; }
    constexpr explicit operator bool() const noexcept { return has_value(); }

    constexpr const T& value() const& { return checkedValue(); }
    // The const_cast is valid because this overload binds only to a non-const object, so the
    // referenced value is not const either. The other mutable accessors rely on the same
    // reasoning.
    constexpr T& value() & { return const_cast<T&>(checkedValue()); }
    constexpr T&& value() && { return std::move(const_cast<T&>(checkedValue())); }
    constexpr const T& operator*() const& { return checkedValue(); }
    constexpr T& operator*() & { return const_cast<T&>(checkedValue()); }
    constexpr T&& operator*() && { return std::move(const_cast<T&>(checkedValue())); }
    constexpr const T* operator->() const { return &checkedValue(); }
    constexpr T* operator->() { return &const_cast<T&>(checkedValue()); }

    constexpr const E& error() const& { return checkedError(); }
    constexpr E& error() & { return const_cast<E&>(checkedError()); }
    constexpr E&& error() && { return std::move(const_cast<E&>(checkedError())); }

    template <class U> constexpr T value_or(U&& fallback) const& {
        return has_value() ? **this : static_cast<T>(std::forward<U>(fallback));
    }

    friend constexpr bool operator==(const Expected&, const Expected&) = default;

private:
    // The caller must have tested has_value() first. The assert is the only check and disappears
    // under NDEBUG, where get_if would yield null on the wrong alternative.
    constexpr const T& checkedValue() const {
        assert(has_value());
        return *std::get_if<0>(&state_);
    }
    constexpr const E& checkedError() const {
        assert(!has_value());
        return *std::get_if<1>(&state_);
    }

    std::variant<T, E> state_;
};

// Success carries no data, so an empty optional means success and default construction gives a
// successful result.
template <class E> class Expected<void, E> {
public:
    using value_type = void;
    using error_type = E;

    constexpr Expected() noexcept = default;
    template <class G> constexpr Expected(const Unexpected<G>& u) : error_(u.error()) {}
    template <class G> constexpr Expected(Unexpected<G>&& u) : error_(std::move(u).error()) {}

    constexpr bool has_value() const noexcept { return !error_.has_value(); }
    constexpr explicit operator bool() const noexcept { return has_value(); }
    constexpr void value() const { assert(has_value()); }
    constexpr void operator*() const noexcept {}
    constexpr const E& error() const& {
        assert(error_.has_value());
        return *error_;
    }

    friend constexpr bool operator==(const Expected&, const Expected&) = default;

private:
    std::optional<E> error_;
};

} // namespace skelda
#endif

namespace skelda {
// Spelled once so that call sites read the same with either implementation.
template <class E> constexpr Unexpected<std::remove_cvref_t<E>> unexpected(E&& error) {
    return Unexpected<std::remove_cvref_t<E>>(std::forward<E>(error));
}
} // namespace skelda
