#include "app/core/logging/BundleInfo.h"
#include "app/core/rest/DataDigest.h"
#include "app/core/rest/FileManagerHelper.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/MachineInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace velmora;
using velmora::platform::Bundle;

TEST(BundleTexts, VersionWithBuildAndMissingValues) {
    struct Row {
        QVariantMap info;
        const char* versionWithBuild;
        const char* shortVersion;
        const char* displayName;
    };
    const QString v = "CFBundleShortVersionString", b = "CFBundleVersion", d = "CFBundleDisplayName";
    const std::vector<Row> rows = {
        {{{v, "1.4"}, {b, "1.4"}, {d, "VELMORA CAMERA"}}, "1.4", "1.4", "VELMORA CAMERA"},
        {{{v, "1.4"}, {b, "27"}}, "1.4 (27)", "1.4", ""},
        {{{v, "1.4"}}, "", "1.4", ""},
        {{{b, "27"}}, "", "", ""},
        {{{v, "1.4"}, {b, 27}, {d, 5}}, "", "1.4", ""},
    };
    for (const Row& row : rows) {
        const Bundle bundle(row.info);
        EXPECT_EQ(appVersionWithBuild(bundle), row.versionWithBuild);
        EXPECT_EQ(appShortVersion(bundle), row.shortVersion);
        EXPECT_EQ(appDisplayName(bundle), row.displayName);
    }
}

TEST(FileManagerHelper, FolderExistsTellsWhetherTheFolderWasThereBefore) {
    QTemporaryDir documents;
    const FileManagerHelper helper(documents.path() + "/Documents", "products");
    EXPECT_EQ(helper.folderURL(""), documents.path() + "/Documents/products");
    EXPECT_EQ(helper.folderURL("a/b"), documents.path() + "/Documents/products/a/b");

    EXPECT_FALSE(helper.folderExists("a/b", false));
    EXPECT_FALSE(QFileInfo::exists(helper.folderURL("a")));
    EXPECT_FALSE(helper.folderExists("a/b", true));
    EXPECT_TRUE(QFileInfo(helper.folderURL("a/b")).isDir());
    EXPECT_TRUE(helper.folderExists("a/b", true));

    QFile plain(helper.folderURL("file"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("kept");
    plain.close();
    EXPECT_FALSE(helper.folderExists("file", true));
    EXPECT_TRUE(QFileInfo(helper.folderURL("file")).isFile());
    EXPECT_EQ(QFileInfo(helper.folderURL("file")).size(), 4);
}

TEST(FileManagerHelper, SharedInstanceLooksAfterProductsInThePrivateDocumentsFolder) {
    const QString products = platform::Folders::documents() + "/products";
    EXPECT_FALSE(products.startsWith(QDir::homePath() + "/Documents"));
    EXPECT_EQ(FileManagerHelper::shared().folderURL(""), products);
    // Made at its first use; a first start's clean-up (the session's cache cleared) may have taken it away
    // since, and the helper makes it again where it is asked for.
    FileManagerHelper::shared().folderExists(QString(), true);
    EXPECT_TRUE(QFileInfo(products).isDir());
}

TEST(DataDigest, Sha256OfKnownInputs) {
    EXPECT_EQ(digest("abc").toHex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(digest("").toHex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(digest(QByteArray(1000000, 'a')).size(), 32);
}

TEST(MachineInfo, AppleSiliconByMachineName) {
    EXPECT_FALSE(platform::MachineInfo::machineName().isEmpty());
    for (const char* yes : {"arm64", "aarch64"})
        EXPECT_TRUE(platform::MachineInfo::isAppleSilicon(yes)) << yes;
    for (const char* no : {"x86_64", "ARM64", "arm64e", "armv7l", ""})
        EXPECT_FALSE(platform::MachineInfo::isAppleSilicon(no)) << no;
}
