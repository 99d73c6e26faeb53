/*
 * Holds a set of corners in one integer and offers the usual set operations on it. Each operation
 * is constexpr and returns a new value, leaving both operands unchanged.
 */
#pragma once

#include <QtGlobal>

namespace velmora {

// A set of rectangle corners, one bit each, clockwise from the top left (y grows downwards).
struct RectCorner {
    // The bits add up: topLeft with bottomRight is 5, and 0 is the empty set.
    qint64 rawValue = 0;

    static constexpr qint64 topLeft = 1;
    static constexpr qint64 topRight = 2;
    static constexpr qint64 bottomRight = 4;
    static constexpr qint64 bottomLeft = 8;
    static constexpr qint64 allCorners = 15;

    // Every bit asked for must be present: 5 contains 4 but not 3, since topRight is missing.
    // Asking for 0 is true for any set.
    constexpr bool contains(qint64 corner) const { return (rawValue & corner) == corner; }
    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr RectCorner unionWith(RectCorner o) const { return {rawValue | o.rawValue}; }
    constexpr RectCorner intersection(RectCorner o) const { return {rawValue & o.rawValue}; }
    constexpr RectCorner symmetricDifference(RectCorner o) const { return {rawValue ^ o.rawValue}; }
    // Clears the other set's bits: 15 without 5 leaves 10, topRight and bottomLeft.
    constexpr RectCorner subtracting(RectCorner o) const { return {rawValue & ~o.rawValue}; }
    constexpr bool isSubset(RectCorner o) const { return (rawValue & ~o.rawValue) == 0; }
    constexpr bool isSuperset(RectCorner o) const { return o.isSubset(*this); }
    constexpr bool isDisjoint(RectCorner o) const { return (rawValue & o.rawValue) == 0; }
    constexpr bool operator==(const RectCorner&) const = default;
};

} // namespace velmora
