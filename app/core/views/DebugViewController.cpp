/*
 * Shows two read-only logs side by side and keeps a copy of each text apart from its view. Both
 * setters store the text and then go through showAtEnd, which replaces the view's content and
 * scrolls down. The Clear button uses the same path with an empty text but leaves the stored copy
 * alone.
 */
#include "app/core/views/DebugViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace velmora {

namespace {
QPlainTextEdit* makeTextView(const QString& name, QWidget* parent) {
    auto* view = new QPlainTextEdit(parent);
    view->setObjectName(name);
    view->setReadOnly(true);
    view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    return view;
}
} // namespace

// The views can take this as parent in the initialiser list because the QWidget base is already
// built by then.
DebugViewController::DebugViewController(QWidget* parent)
    : QWidget(parent), mainAppTextLabel_(makeTextView("mainAppTextLabel", this)),
      extensionTextLabel_(makeTextView("extensionTextLabel", this)),
      clearButton_(new QPushButton(tr("Clear"), this)) {
    clearButton_->setObjectName("clearLogButton");
    connect(clearButton_, &QPushButton::clicked, this, &DebugViewController::clearLog);

    auto* columns = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(tr("Application"), this));
    left->addWidget(mainAppTextLabel_);
    auto* right = new QVBoxLayout;
    auto* header = new QHBoxLayout;
    header->addWidget(new QLabel(tr("Camera extension"), this));
    header->addStretch();
    header->addWidget(clearButton_);
    right->addLayout(header);
    right->addWidget(extensionTextLabel_);
    // The column layouts are made without a parent; addLayout hands them to the outer layout,
    // which setLayout gives to this widget.
    columns->addLayout(left);
    columns->addLayout(right);
    setLayout(columns);
}

void DebugViewController::showAtEnd(QPlainTextEdit* view, const QString& text) {
    if (!view)
        return;
    view->setPlainText(text);
    view->moveCursor(QTextCursor::End);
    // Moving the cursor only brings its line into view; setting the maximum puts the scroll bar at
    // the very bottom.
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
}

void DebugViewController::setMainText(const QString& text) {
    mainText_ = text;
    showAtEnd(mainAppTextLabel_, text);
}

void DebugViewController::setExtensionText(const QString& text) {
    extensionText_ = text;
    showAtEnd(extensionTextLabel_, text);
}

void DebugViewController::clearLog() {
    // Only the view is emptied, so extensionText() still returns the last text set.
    showAtEnd(extensionTextLabel_, QString());
}

} // namespace velmora
