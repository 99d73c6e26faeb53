#include "tests/support/AccessibilityProbe.h"

#include <QLabel>
#include <QPushButton>
#include <QQmlComponent>
#include <QQuickWidget>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace velmora::test;
using testing::IsEmpty;
using testing::SizeIs;

// The probe reads widgets and QML items over the bus, and tells named from unnamed controls: the screens'
// accessibility tests rest on both.
TEST(AccessibilityProbe, ReadsWidgetsAndQmlAndFindsUnnamedControls) {
    ASSERT_TRUE(AccessibilityProbe::enabled());
    QWidget window;
    window.setWindowTitle("Probe window");
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel("Visible text"));
    layout->addWidget(new QPushButton("Named button"));
    auto* iconOnly = new QPushButton;
    iconOnly->setObjectName("iconOnly");
    layout->addWidget(iconOnly);
    auto* quick = new QQuickWidget;
    quick->setResizeMode(QQuickWidget::SizeRootObjectToView);
    quick->setMinimumSize(200, 80);
    layout->addWidget(quick);
    QQmlComponent component(quick->engine());
    component.setData(
        "import QtQuick\nRectangle { width: 200; height: 80\n"
        "  Text { text: \"QML text\"; Accessible.role: Accessible.StaticText; Accessible.name: text }\n"
        "  Rectangle { y: 40; width: 40; height: 30; Accessible.role: Accessible.Button;"
        " Accessible.name: \"QML button\" } }",
        QUrl());
    quick->setContent(QUrl(), &component, component.create());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const auto nodes = AccessibilityProbe::readOwnTree();
    ASSERT_FALSE(nodes.empty());
    for (const char* name : {"Visible text", "Named button", "QML text", "QML button"})
        EXPECT_THAT(AccessibilityProbe::named(nodes, name), SizeIs(1)) << name << "\n"
                                                                       << AccessibilityProbe::describe(nodes);
    const auto unnamed = AccessibilityProbe::unnamed(nodes);
    ASSERT_THAT(unnamed, SizeIs(1)) << AccessibilityProbe::describe(unnamed);
    EXPECT_EQ(unnamed[0].role, "push button");

    iconOnly->setAccessibleName("Icon button");
    EXPECT_THAT(AccessibilityProbe::unnamed(AccessibilityProbe::readOwnTree()), IsEmpty());
}
