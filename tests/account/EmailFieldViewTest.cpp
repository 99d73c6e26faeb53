/*
 * Runs one table of texts through the static address check and through a shown field, and expects
 * the tint to be the opposite of the check's answer.
 */
#include "app/account/EmailFieldView.h"

#include <QLineEdit>
#include <gtest/gtest.h>

using velmora::EmailFieldView;

namespace {

TEST(EmailFieldViewTest, TintFollowsWhetherTheTextIsAnAddress) {
    // DNS allows a label of at most 63 letters: the table takes this one and refuses it with one
    // more letter, 64.
    const QString label63(63, QLatin1Char('a'));
    struct Row {
        QString text;
        bool valid;
    };
    const std::vector<Row> rows = {
        {"", false},
        {"robin.tester@velmora.invalid", true},
        {"local@host", true},
        {"no-at-sign.example", false},
        {"a@-starts.example", false},
        {"a@ends-.example", false},
        {"a@" + label63 + ".example", true},
        {"a@" + label63 + "a.example", false},
        {QString::fromUtf8("jos\u00e9@example.com"), false},
        {QString::fromUtf8("a@example.c\u00f6"), false},
        {"A.B+tag@Example.COM", true},
        {"a@b\n", false},
    };
    EmailFieldView view;
    view.show();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        EXPECT_EQ(EmailFieldView::isValidEmail(row.text), row.valid);
        if (row.text.contains('\n'))
            continue;
        // Inserting keeps what is already there, so the last row's text has to go first.
        view.emailField()->clear();
        view.emailField()->insert(row.text);
        EXPECT_EQ(view.emailField()->text(), row.text);
        EXPECT_EQ(view.isTinted(), !row.valid);
    }
}

} // namespace
