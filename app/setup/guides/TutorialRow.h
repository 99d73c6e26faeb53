#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <optional>
#include <vector>

namespace velmora {

// One numbered step of a guide page.
struct TutorialRow {
    QString id;
    QString title;
    QString videoName;
    std::optional<QString> additionalText;
    // What a Linux desktop needs beyond the step (a browser's PipeWire camera, the V4L2 launcher), each
    // shown as a line of its own under the step's text.
    QStringList linuxNotes = {};

    static std::vector<TutorialRow> gmeetRows();
    static std::vector<TutorialRow> zoomRows();
    static std::vector<TutorialRow> teamsRows();
    // The closing sentences of a page, joined as that page joins them.
    static QString closingText(const QString& joiner);
    static QString browserCameraNote();
    static QString v4l2Note();

    // The rows as the declarative pages read them, with whether the step's video is among the resources.
    static QVariantList toVariantList(const std::vector<TutorialRow>& rows);
};

} // namespace velmora
