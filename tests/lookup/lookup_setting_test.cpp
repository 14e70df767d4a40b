// The opt-in (environment over the settings section of the configuration
// file) and the service's address.
#include "platform/lookup/lookup_setting.h"

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace kestrel::platform {
namespace {

using testing_support::TempFolder;

// `env` and `file` are the two places the setting can come from; a null `env` means the variable
// is not set, which differs from "off".
struct SettingCase {
  const char* what;
  const char* env;
  const char* file;
  bool on;
};

// The key counts only at the very start of a line, below the file's first line and above the next
// section. A value in the environment decides over the file both ways, on and off.
TEST(ChosenLookup, IsOffUnlessTheUserTurnsItOn) {
  const std::vector<SettingCase> cases = {
      {"nothing said", nullptr, "[kstp]\r\nScanTime=12\r\nFFRewTime=16\r\n", false},
      {"the file's key", nullptr, "[kstp]\r\nScanTime=12\r\nLookup=musicbrainz\r\nFFRewTime=16\r\n", true},
      {"the key as the last line", nullptr, "[kstp]\nLookup=musicbrainz", true},
      {"the environment", "musicbrainz", "[kstp]\r\n", true},
      {"the environment turns the file's key off", "off", "[kstp]\r\nLookup=musicbrainz\r\n", false},
      {"an unknown value", nullptr, "[kstp]\r\nLookup=freedb\r\n", false},
      {"an indented key", nullptr, "[kstp]\r\n Lookup=musicbrainz\r\n", false},
      {"the header is no setting", nullptr, "Lookup=musicbrainz\r\n", false},
      {"a catalogue line is no setting", nullptr, "[kstp]\r\nScanTime=12\r\n\r\n[0C2D0C21]\r\nLookup=musicbrainz\r\n",
       false},
  };
  TempFolder folder("lookup-setting");
  const std::string path = folder / "kstp.INI";
  for (const SettingCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case overwrites the same file, so nothing of the previous row's text remains.
    testing_support::WriteBytes(path, c.file);
    ::testing::internal::CaptureStderr();
    // Some rows may print a complaint; it is captured and dropped, because only the on or off
    // result matters here.
    EXPECT_EQ(ChosenLookup(c.env, nullptr, path).has_value(), c.on);
    ::testing::internal::GetCapturedStderr();
  }
  // A file that does not exist reads as no choice made, hence off.
  EXPECT_FALSE(ChosenLookup(nullptr, nullptr, folder / "missing.INI").has_value());
}

TEST(ChosenLookup, TakesTheAddressAndRefusesABadOne) {
  // With no address given, the public service on port 80 is used.
  const auto standard = ChosenLookup("musicbrainz", nullptr, "");
  ASSERT_TRUE(standard.has_value());
  EXPECT_EQ(standard->address.host, "musicbrainz.org");
  EXPECT_EQ(standard->address.port, 80);
  const auto local = ChosenLookup("musicbrainz", "http://127.0.0.1:8123", "");
  ASSERT_TRUE(local.has_value());
  EXPECT_EQ(local->address.host, "127.0.0.1");
  EXPECT_EQ(local->address.port, 8123);
  ::testing::internal::CaptureStderr();
  // A bad address turns the lookup off instead of falling back to the standard one, so a mistyped
  // private server never sends the question elsewhere. The message has to name the variable to
  // correct.
  EXPECT_FALSE(ChosenLookup("musicbrainz", "ftp://example.org", "").has_value());
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("KESTREL_MUSICBRAINZ"), std::string::npos);
}

// In the refused rows the port is a filler and is not compared.
struct AddressCase {
  const char* text;
  const char* host;  // nullptr: refused
  int port;
};

// A closing slash is accepted but a path is not. Port 65536 is one past the 16-bit range and 0 is
// refused too. Colons inside brackets belong to the host, so "[::1]:9000" splits at the last one,
// while "a:b:80" without brackets is refused.
TEST(ParseServiceAddress, ReadsHttpHostAndPort) {
  const std::vector<AddressCase> cases = {
      {"http://localhost:8080", "localhost", 8080},
      {"http://mb.example.org", "mb.example.org", 80},
      {"http://mb.example.org/", "mb.example.org", 80},
      {"http://[::1]:9000", "[::1]", 9000},
      {"https://mb.example.org", nullptr, 0},
      {"http://", nullptr, 0},
      {"http://:80", nullptr, 0},
      {"http://host:0", nullptr, 0},
      {"http://host:65536", nullptr, 0},
      {"http://host:80x", nullptr, 0},
      {"http://host/ws", nullptr, 0},
      {"http://ho st", nullptr, 0},
      {"http://user@host", nullptr, 0},
      {"http://a:b:80", nullptr, 0},
  };
  for (const AddressCase& c : cases) {
    SCOPED_TRACE(c.text);
    const auto address = ParseServiceAddress(c.text);
    if (c.host == nullptr) {
      EXPECT_FALSE(address.has_value());
    } else {
      // Stops before the optional is dereferenced when an address that should be read was refused.
      ASSERT_TRUE(address.has_value());
      EXPECT_EQ(address->host, c.host);
      EXPECT_EQ(address->port, c.port);
    }
  }
}

}  // namespace
}  // namespace kestrel::platform
