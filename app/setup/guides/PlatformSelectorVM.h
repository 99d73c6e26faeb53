#pragma once

#include <QObject>
#include <QSize>
#include <QVariantList>
#include <algorithm>

namespace velmora {

// The guide window's state: which platform's page is in front (none: the chooser), the selector's size
// and the rows of the three guide pages, made once for the window's life.
class PlatformSelectorVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(int tutorialType READ tutorialType WRITE setTutorialType NOTIFY tutorialTypeChanged)
    Q_PROPERTY(int selectorWidth READ selectorWidth CONSTANT)
    Q_PROPERTY(int selectorHeight READ selectorHeight CONSTANT)
    Q_PROPERTY(int pageHeight READ pageHeight CONSTANT)
    Q_PROPERTY(QVariantList gmeetRows MEMBER gmeetRows_ CONSTANT)
    Q_PROPERTY(QVariantList zoomRows MEMBER zoomRows_ CONSTANT)
    Q_PROPERTY(QVariantList teamsRows MEMBER teamsRows_ CONSTANT)
public:
    enum TutorialType { googleMeet, zoom, teams, none };
    Q_ENUM(TutorialType)

    explicit PlatformSelectorVM(QObject* parent = nullptr);

    int tutorialType() const { return tutorialType_; }
    void setTutorialType(int type);

    // From the visible frame of the main screen, or the fixed sizes when there is none.
    static int widthFor(const QSize* visible) { return visible ? std::min(visible->width(), 1280) : 1280; }
    static int heightFor(const QSize* visible) {
        return visible ? std::min(660, visible->height() - 60) : 660;
    }
    static int pageHeightFor(const QSize* visible) {
        return visible ? std::min(visible->height(), 720) : 720;
    }
    int selectorWidth() const { return width_; }
    int selectorHeight() const { return height_; }
    int pageHeight() const { return pageHeight_; }

signals:
    void tutorialTypeChanged();

private:
    int tutorialType_ = none;
    int width_;
    int height_;
    int pageHeight_;
    QVariantList gmeetRows_;
    QVariantList zoomRows_;
    QVariantList teamsRows_;
};

} // namespace velmora
