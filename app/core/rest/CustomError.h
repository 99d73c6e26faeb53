#pragma once

#include <QString>
#include <utility>
#include <variant>

namespace velmora {

// The one error value of requests and services. `text` is what failed; log lines show the value as
// custom("text"). A transport failure keeps the transport's own code (0 for everything else).
struct CustomError {
    QString text;
    int transportCode = 0;

    static CustomError custom(QString text) { return CustomError{std::move(text), 0}; }
    QString description() const { return QStringLiteral("custom(\"%1\")").arg(text); }
    bool isTransport() const { return transportCode != 0; }
    friend bool operator==(const CustomError& a, const CustomError& b) { return a.text == b.text; }
};

// How log lines show the error: custom("text").
inline QString logDescription(const CustomError& error) {
    return error.description();
}

// A record or the error that stopped it. Failures travel as values, never as exceptions.
template <typename T> class Result {
public:
    static Result success(T value) { return Result(std::in_place_index<0>, std::move(value)); }
    static Result failure(CustomError error) { return Result(std::in_place_index<1>, std::move(error)); }
    Result() : v_(std::in_place_index<1>, CustomError::custom(QStringLiteral("no result"))) {}

    bool isSuccess() const { return v_.index() == 0; }
    explicit operator bool() const { return isSuccess(); }
    const T& value() const { return std::get<0>(v_); }
    T& value() { return std::get<0>(v_); }
    const CustomError& error() const { return std::get<1>(v_); }

private:
    template <std::size_t I, typename V>
    Result(std::in_place_index_t<I> i, V&& v) : v_(i, std::forward<V>(v)) {}
    std::variant<T, CustomError> v_;
};

} // namespace velmora
