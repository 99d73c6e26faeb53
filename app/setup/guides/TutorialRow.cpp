/*
 * Supplies the texts, clip names and Linux hints of the three guides, and flattens rows into maps
 * for the declarative pages. The row functions build a fresh list on each call and share the
 * closing text and the notes, so a change of wording reaches every guide that uses them.
 * toVariantList takes whichever list it is given and looks up the clips itself.
 */
#include "app/setup/guides/TutorialRow.h"

#include <QFile>
#include <QVariantMap>

namespace velmora {

// Neither sentence has a space where they meet, so an empty joiner would run them together. The
// second holds UTF-8 byte escapes and has to go through fromUtf8.
QString TutorialRow::closingText(const QString& joiner) {
    return QStringLiteral("Ready to wear digital fashion for your next meeting!") + joiner +
           QString::fromUtf8(
               "Once you're on the call, just keep that VELMORA app open! \xF0\x9F\x91\x80\xF0\x9F\x93\xB8");
}

QString TutorialRow::browserCameraNote() {
    return QStringLiteral("On Linux, a browser lists VELMORA CAMERA once its PipeWire camera support is on: "
                          "Chromium in chrome://flags, \"PipeWire Camera support\"; Firefox in about:config, "
                          "media.webrtc.camera.allow-pipewire set to true.");
}

QString TutorialRow::v4l2Note() {
    return QStringLiteral("On Linux, a program that reads cameras only through V4L2 sees VELMORA CAMERA when "
                          "started as: velmora-v4l2 PROGRAM");
}

// The fourth step is the only one in the three guides with an additionalText, from which the
// window form makes its warning box. Rows that leave out linuxNotes get an empty list.
std::vector<TutorialRow> TutorialRow::gmeetRows() {
    return {
        {"1", "Open your Google Meet meeting or create a new one", "Meet 1.mp4", std::nullopt},
        {"2", QString::fromUtf8("Click the \u2018More\u2019 icon, and then select 'Settings'"), "Meet 2.mp4",
         std::nullopt},
        {"3", "Select Video in the left menu", "Meet 3.mp4", std::nullopt},
        {"4",
         QString::fromUtf8("Click \u2018Camera\u2019 and then select \u2018VELMORA CAMERA\u2019"),
         "Meet 4.mp4",
         QStringLiteral("IF IT DOES NOT SHOW UP AS AN OPTION ON THE LIST, SIMPLY RESTART YOUR BROWSER."),
         {browserCameraNote()}},
        {"5", closingText(QStringLiteral("\n")), "Meet 5.mp4", std::nullopt},
    };
}

std::vector<TutorialRow> TutorialRow::zoomRows() {
    return {
        {"1", QString::fromUtf8("Open Zoom and click \u2018Settings\u2019 icon in the top right corner"),
         "Zoom 1.mp4", std::nullopt},
        {"2", QString::fromUtf8("Choose \u2018Video\u2019 in the left menu"), "Zoom 2.mp4", std::nullopt},
        {"3",
         QString::fromUtf8("Click \u2018Camera\u2019 and then select \u2018VELMORA CAMERA\u2019"),
         "Zoom 3.mp4",
         std::nullopt,
         {v4l2Note(), browserCameraNote()}},
        {"4", closingText(QStringLiteral(" ")), "Zoom 4.mp4", std::nullopt},
    };
}

// The notes come in the reverse of Zoom's order, and 53 spaces part the closing sentences where
// Meet has a line break.
std::vector<TutorialRow> TutorialRow::teamsRows() {
    return {
        {"1", "Open your MS Teams meeting or create a new one", "MS team 1.mp4", std::nullopt},
        {"2", "Click the Settings icon", "MS team 2.mp4", std::nullopt},
        {"3",
         QString::fromUtf8("Select \u2018VELMORA CAMERA\u2019 in Video settings"),
         "MS team 3.mp4",
         std::nullopt,
         {browserCameraNote(), v4l2Note()}},
        {"4", closingText(QString(53, QLatin1Char(' '))), "MS team 4.mp4", std::nullopt},
    };
}

// The pages read these keys by name, so a renamed key has to change there too. A missing
// additionalText becomes an empty string, and only hasAdditionalText tells the two apart. The
// first Meet row looks for ":/app/Meet 1.mp4".
QVariantList TutorialRow::toVariantList(const std::vector<TutorialRow>& rows) {
    QVariantList list;
    for (const TutorialRow& row : rows) {
        list.append(QVariantMap{
            {QStringLiteral("id"), row.id},
            {QStringLiteral("title"), row.title},
            {QStringLiteral("videoName"), row.videoName},
            {QStringLiteral("additionalText"), row.additionalText.value_or(QString())},
            {QStringLiteral("hasAdditionalText"), row.additionalText.has_value()},
            {QStringLiteral("linuxNotes"), row.linuxNotes},
            {QStringLiteral("hasVideo"), QFile::exists(QStringLiteral(":/app/") + row.videoName)}});
    }
    return list;
}

} // namespace velmora
