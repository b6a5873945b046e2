// Restart through the DOS device, in a child process.
#include "system/system.h"
#include "system_fixture.h"

namespace {

using restart = system_test;

TEST_F(restart, device_present_ends_the_process_with_every_line_on_disk) {
  ASSERT_EQ(install_log_open(), 0);
  install_log_section_start();
  install_log_line("<CFAddLine>,C:\\CONFIG.SYS,X=1");
  EXPECT_EXIT(
      {
        // Unflushed bytes in the stream must reach the file through the close.
        std::fputs("<WPSObjectAdd>,T,WPUrl,<WP_DESKTOP>,,\r\n", install_log);
        installer_reboot();
        std::_Exit(99);  // the restart did not happen
      },
      ::testing::ExitedWithCode(0), "");
  install_log_close();
  EXPECT_EQ(log_lines(),
            (std::vector<std::string>{"[App]", "<Version>,1.0", "<Start>", "<CFAddLine>,C:\\CONFIG.SYS,X=1",
                                      "<WPSObjectAdd>,T,WPUrl,<WP_DESKTOP>,,"}));
}

os2test::machine_options without_device() {
  os2test::machine_options options;
  options.dos_device = false;
  return options;
}

class restart_without_device : public system_test {
 protected:
  restart_without_device() : system_test(without_device()) {}
};

TEST_F(restart_without_device, returns_the_open_error_and_goes_on) {
  ASSERT_EQ(install_log_open(), 0);
  EXPECT_NE(installer_reboot(), 0u);
  EXPECT_EQ(install_log, nullptr);  // closed all the same
  EXPECT_EQ(install_log_open(), 0);
}

}  // namespace
