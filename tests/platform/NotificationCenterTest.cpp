/*
 * Checks that observers run in registration order, that they leave by token or with their context
 * object, and that a handler may change the center while it is posting. Each lambda records into
 * locals the test then compares.
 */
#include "platform/foundation/NotificationCenter.h"

#include <QObject>
#include <gtest/gtest.h>
#include <memory>

using velmora::platform::Notification;
using velmora::platform::NotificationCenter;

TEST(NotificationCenter, ObserversRunInOrderAndGoWithTheirContext) {
    NotificationCenter center;
    std::vector<QString> calls;
    auto context = std::make_unique<QObject>();
    center.addObserver("a", nullptr, [&](const Notification& n) {
        calls.push_back("first:" + n.userInfo.value("k").toString());
    });
    center.addObserver("a", context.get(), [&](const Notification& n) {
        calls.push_back("second:" + QString::number(std::any_cast<int>(n.object)));
    });
    auto token = center.addObserver("b", nullptr, [&](const Notification&) { calls.push_back("b"); });
    // An empty name subscribes to both "a" and "b" here.
    center.addObserver("", nullptr, [&](const Notification& n) { calls.push_back("all:" + n.name); });

    center.post("a", 7, {{"k", "v"}});
    EXPECT_EQ(calls, (std::vector<QString>{"first:v", "second:7", "all:a"}));

    calls.clear();
    // With the context gone, the later post of 1 must not add "second:1".
    context.reset();
    center.removeObserver(token);
    center.post("a", 1);
    center.post("b");
    EXPECT_EQ(calls, (std::vector<QString>{"first:", "all:a", "all:b"}));
}

TEST(NotificationCenter, AnObserverMayPostAndRemoveItself) {
    NotificationCenter center;
    int inner = 0;
    NotificationCenter::Token self = 0;
    // Captured by reference, since the token exists only after addObserver returns.
    self = center.addObserver("outer", nullptr, [&](const Notification&) {
        center.removeObserver(self);
        center.post("inner");
    });
    center.addObserver("inner", nullptr, [&](const Notification&) { ++inner; });
    center.post("outer");
    center.post("outer");
    EXPECT_EQ(inner, 1);
}
