// A field whose value is taken when the user leaves it: taken when the focus goes to another
// control, never when its window closes or is destroyed with the focus still in it (the page's
// handler would then run on a page half gone).

#include "PageWidgets.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace zared::vorlask;

TEST(PageWidgets, AFieldIsTakenWhenTheUserLeavesItNotWhenItsWindowGoes)
{
    for (const bool destroyed : {false, true}) {
        SCOPED_TRACE(destroyed ? "window destroyed" : "window closed");
        auto window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        auto* field = new QLineEdit(window.get());
        auto* other = new QLineEdit(window.get());
        layout->addWidget(field);
        layout->addWidget(other);
        int taken = 0;
        OnEnterKey(field, [&taken] { ++taken; }, true);
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        field->setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), field);

        QTest::keyClick(field, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), other);
        EXPECT_EQ(taken, 1) << "left with Tab";
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(taken, 2) << "Enter";

        field->setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), field);
        if (destroyed)
            window.reset();
        else
            window->close();
        QApplication::processEvents();
        EXPECT_EQ(taken, 2) << "taken as its window went";
    }
}
