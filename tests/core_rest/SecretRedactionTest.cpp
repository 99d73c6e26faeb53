/*
 * Checks that credentials and the name part of mail addresses are masked, first on the redactor
 * alone, then over a whole sign-in. The second test drives a scripted token conversion, a refused
 * user request and the refresh that follows, while Qt messages go to a list and standard output
 * goes to a temporary file. Both captures and the log files on disk are then joined into one text,
 * which must hold none of the tokens nor the client secret.
 */
#include "app/core/logging/DefaultLoggerService.h"
#include "app/core/logging/SecretRedactor.h"
#include "app/core/rest/Networker.h"
#include "app/core/rest/TokensManager.h"
#include "tests/core_rest/RestFixture.h"
#include "tests/support/Wait.h"

#include "platform/foundation/Folders.h"
#include <QDirIterator>
#include <QTemporaryFile>
#include <cstdio>
#include <unistd.h>

using namespace velmora;
using namespace velmora::test;
using Reply = LoopbackServer::Reply;

namespace {

TEST(SecretRedactorTest, MasksSecretsByForm) {
    // Each pair is an input and its expected output. Only the secret value goes: client_id, the
    // scope and the mail host stay readable. The escaped quote in x\"y must not end the value
    // early, or the y behind it would remain. 2.3@build, which has no dotted host, is left as it
    // is.
    const std::vector<std::pair<QString, QString>> cases = {
        {R"({"access_token": "abc", "scope": "read"})", R"({"access_token": "<redacted>", "scope": "read"})"},
        {R"("refresh_token":"x\"y","client_secret":"s")",
         R"("refresh_token":"<redacted>","client_secret":"<redacted>")"},
        {"https://h/v2/auth/convert-token?client_id=c&client_secret=s3&token=t0k&backend=google-oauth2",
         "https://h/v2/auth/"
         "convert-token?client_id=c&client_secret=<redacted>&token=<redacted>&backend=google-oauth2"},
        {"XAuthorization: Bearer abc.def", "XAuthorization: Bearer <redacted>"},
        {"plain words stay", "plain words stay"},
        {"🙋 user: jane.doe+cam@mail.example.org signed in", "🙋 user: <redacted>@mail.example.org signed in"},
        {R"({"email":"a_b@x.io"})", R"({"email":"<redacted>@x.io"})"},
        {"version 2.3@build stays", "version 2.3@build stays"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(SecretRedactor::redact(in), out);
}

// Kept outside the test because a Qt message handler is a plain function pointer and can't capture
// a local.
QStringList logged;
void keepMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
    logged << message;
}

class SecretRedactionTest : public RestFixture {};

TEST_F(SecretRedactionTest, NoTokenOrClientSecretReachesTheLogOrStandardOutput) {
    server.script("/v2/auth/convert-token",
                  {Reply{200, tokenAnswer("SignedAccess0123456789", "SignedRefresh0123456789")}});
    // The 401 sends the client to the token address scripted next; the second reply then serves
    // the retry.
    server.script("/v2/user/", {Reply{401, "{}"}, Reply{200, R"({"id": 1})"}});
    server.script("/v2/auth/token/",
                  {Reply{200, tokenAnswer("NextAccess0123456789", "NextRefresh0123456789")}});
    DefaultLoggerService::shared().registerLoggers();
    UserSessionManager::shared();

    QTemporaryFile out;
    ASSERT_TRUE(out.open());
    // Text still buffered from before the switch would otherwise end up in the temporary file.
    std::fflush(stdout);
    // dup2 closes the descriptor it replaces, so a copy is needed to bring the real standard
    // output back.
    int saved = dup(STDOUT_FILENO);
    dup2(out.handle(), STDOUT_FILENO);
    QtMessageHandler previous = qInstallMessageHandler(keepMessage);

    Networker client;
    TokenRequest convert = convertTokenRequest("GoogleAccessToken0123456789", VLLoginType::google);
    bool done = false;
    client.get<TokenConvertModel>(makeApiURL(convert.path, convert.queryItems), HttpMethod::post,
                                  tokenRequestHeaders(true), std::nullopt, [&](Result<TokenConvertModel> r) {
                                      // ASSERT_TRUE returns only from this lambda; done then stays
                                      // false and the wait below fails the test.
                                      ASSERT_TRUE(r);
                                      UserSessionManager::shared().setTokens(r.value());
                                      done = true;
                                  });
    ASSERT_TRUE(waitFor([&] { return done; }));
    // Without this reset the second wait would end at once on the first request's flag.
    done = false;
    client.getData(makeApiURL("user/"), HttpMethod::get, defaultApiHeaders(), std::nullopt,
                   [&](auto) { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));

    qInstallMessageHandler(previous);
    // Must run while the descriptor still points at the temporary file, or the last buffered
    // output would go to the real one and escape the check.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    // The duplicated descriptor shares its file position with this one, so after the writes
    // reading has to start again from the front.
    out.seek(0);
    QString everything = logged.join('\n') + '\n' + QString::fromUtf8(out.readAll());
    DefaultLoggerService::shared().flush();
    QString logFiles;
    QDirIterator files(platform::Folders::applicationSupport(), {"*.log"}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly))
            logFiles += QString::fromUtf8(file.readAll());
    }
    EXPECT_TRUE(logFiles.contains("🔗 URL:"));
    everything += logFiles;

    // The checks for absence below would pass on an empty text too, so these lines first prove
    // that the capture worked.
    EXPECT_TRUE(everything.contains("🔗 URL:"));
    EXPECT_TRUE(everything.contains("did set tokens"));
    for (const QString& secret :
         {clientSecret, QString("GoogleAccessToken0123456789"), QString("SignedAccess0123456789"),
          QString("SignedRefresh0123456789"), QString("NextAccess0123456789"),
          QString("NextRefresh0123456789"), guestRefresh, guestAccess})
        EXPECT_FALSE(everything.contains(secret)) << secret.toStdString();
}

} // namespace
