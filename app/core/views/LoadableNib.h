#pragma once

#include <QPointer>
#include <QWidget>

namespace velmora {

// For views that fill themselves from a Designer form of their own: the form ":/app/nibs/<ClassName>.ui".
// Without such a form the view stays empty.
class LoadableNib {
public:
    virtual ~LoadableNib() = default;

    // The form's top widget once loaded.
    QPointer<QWidget> contentView;

protected:
    // Called by the view right after it was made. The form's widgets and layout end up in the view.
    void loadFromNib(QWidget* view, const QString& className);
};

} // namespace velmora
