// The stabiliser assets of the program's data folder, as the build enciphers
// them, against the program's own key setting.
#include <gtest/gtest.h>

#include <QFileInfo>

#include "file_repair/decrypt_manager.h"
#include "model/global_settings.h"
#include "util/testing/test_env.h"

namespace repair {
namespace {

// The assets as the build enciphers them open with the program's default
// key, and refuse any other.
TEST(ProgramAssets, OpenWithTheDefaultKeyAndRefuseAnother) {
  testing::EnsureApp();
  testing::ScopedTestEnv env;
  const QString key = GlobalSettings(env.Path("settings")).GetAssetDecryptionKey();
  QString other = key;
  other[0] = other[0] == 'a' ? 'b' : 'a';
  for (const char* name : {"9496ed45", "019e11ca"}) {
    SCOPED_TRACE(name);
    const QString asset = QStringLiteral(SALVORA_PROGRAM_DATA_DIR "/") + name;
    ASSERT_TRUE(QFileInfo::exists(asset));
    DecryptManager right(asset, key);
    EXPECT_TRUE(QFileInfo::exists(right.GetDecryptedPath()));
    testing::LogCapture log;
    DecryptManager wrong(asset, other);
    EXPECT_FALSE(QFileInfo::exists(wrong.GetDecryptedPath()));
    EXPECT_EQ(log.Count("The input key is incorrect"), 1u);
  }
}

}  // namespace
}  // namespace repair
