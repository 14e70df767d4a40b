// Writes the open Settings dialog and its confirmation box as PNG files into
// $KESTREL_BUILD_DIR (or the temporary folder) for people to look at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "dialog_rig.h"
#include "dialogs/about_settings.h"
#include "platform/presenter/png_snapshot.h"

namespace kestrel::dialogs {
namespace {

using testing::DialogRig;
using testing::kPanelY;

std::string SnapshotPath(const std::string& name) {
  const char* dir = std::getenv("KESTREL_BUILD_DIR");
  const std::filesystem::path base = dir != nullptr ? dir : std::filesystem::temp_directory_path().string();
  return (base / name).string();
}

TEST(DialogSnapshot, WritesTheOpenDialogAndTheConfirmationBox) {
  DialogRig rig;
  const std::string dialog = SnapshotPath("settings_dialog.png");
  const std::string box = SnapshotPath("confirm_box.png");
  rig.Check([&] {
       ASSERT_TRUE(platform::WritePng(dialog, rig.vga, 2));
       // The About lines (colour 15) stay inside the About box's inner frame.
       const int all = rig.CountOf(15, 0, kPanelY, 255, kPanelY + 144);
       EXPECT_GT(all, 0);
       EXPECT_EQ(rig.CountOf(15, 23, kPanelY + 23, 199, kPanelY + 113), all);
     })
      .Click(testing::kSaveX, testing::kSaveY)
      .Check([&] { ASSERT_TRUE(platform::WritePng(box, rig.vga, 2)); })
      .Click(testing::kCancelX, testing::kButtonsY)
      .Esc();
  AboutSettingsDialog(rig.ctx);
  EXPECT_TRUE(rig.pump.Finished());

  for (const std::string& path : {dialog, box}) {
    const auto image = platform::ReadPng(path);
    ASSERT_TRUE(image.has_value()) << path;
    EXPECT_EQ(image->width, 1280);
    EXPECT_EQ(image->height, 960);
  }
}

}  // namespace
}  // namespace kestrel::dialogs
