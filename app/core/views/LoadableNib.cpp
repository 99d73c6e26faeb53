#include "app/core/views/LoadableNib.h"

#include <QFile>
#include <QUiLoader>
#include <QVBoxLayout>

namespace velmora {

void LoadableNib::loadFromNib(QWidget* view, const QString& className) {
    QFile form(":/app/nibs/" + className + ".ui");
    if (!form.open(QIODevice::ReadOnly))
        return;
    QUiLoader loader;
    QWidget* content = loader.load(&form, view);
    if (!content)
        return;
    contentView = content;
    // The form's own layout keeps its constraints; it fills the view edge to edge.
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
}

} // namespace velmora
