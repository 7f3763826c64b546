// Passwords, the lock-out counter, the unattended password file and the resume
// state: the App's pieces that need no network.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "app/config_dir.h"
#include "app/lockout.h"
#include "app/password.h"
#include "app/protect.h"
#include "app/resume.h"
#include "app/unattended.h"

namespace quillmoor::app {
namespace {

namespace fs = std::filesystem;
using std::chrono::minutes;
using std::chrono::seconds;

// Each case pairs what a person might type with the form that gets compared: spaces and dashes go,
// white space (Unicode kinds included) is trimmed from the ends, letters are lower-cased beyond
// ASCII too, and bytes that are not UTF-8 pass through.
TEST(PasswordTest, NormalizeMakesTypedFormsComparable) {
  const struct {
    const char* typed;
    const char* want;
  } cases[] = {
      {"abcd-efgh", "abcdefgh"},
      {"  ABCD-EFGH\n", "abcdefgh"},
      {"abcd efgh", "abcdefgh"},
      {"a-b c-d", "abcd"},
      {" - - ", ""},
      // Beyond ASCII, as a Portuguese keyboard (and others) types them.
      {"\tÁbc\t", "ábc"},
      {"AÇÃO-ÉÍÓÚ", "açãoéíóú"},
      {"ÀÂÊÔÜÑ", "àâêôüñ"},
      {"ŁÓDŹ-İSTANBUL", "łódźistanbul"},
      {"ΣΟΦΊΑ", "σοφία"},
      {"МОСКВА-Ё", "москваё"},
      {"ＡＢＣ", "ａｂｃ"},
      {"ß-ẞ", "ßß"},
      {"çãé", "çãé"},                       // already lower case
      {"\u00a0\u3000Ção\u2003\n", "ção"},  // Unicode white space around it
      {"a\u00a0b", "a\u00a0b"},            // inside, only " " and "-" go
      {"\xff\xc3X\xc3", "\xff\xc3x\xc3"},  // bytes that are not UTF-8 stay
      {"😀Ω", "😀ω"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizePassword(c.typed), c.want) << c.typed;
}

TEST(PasswordTest, AsciiNormalisesAsBefore) {
  // Stored unattended passwords and the keys derived from them must not change.
  for (int c = 1; c < 128; ++c) {
    // Every byte from 1 to 127 is placed between "x" and "y", so it is never at an end; with c =
    // '\t' the expected result stays "x\ty" because only ends are trimmed and only " " and "-" are
    // removed inside.
    const std::string typed = "x" + std::string(1, static_cast<char>(c)) + "y";
    std::string want = typed;
    // Only A to Z are lower-cased; every other ASCII byte is expected back unchanged.
    if (c >= 'A' && c <= 'Z') want[1] = static_cast<char>(c - 'A' + 'a');
    if (c == ' ' || c == '-') want = "xy";
    EXPECT_EQ(NormalizePassword(typed), want) << c;
  }
}

TEST(PasswordTest, GeneratedPasswordsUseTheWholeAlphabetAndNothingElse) {
  std::map<char, int> seen;
  for (int i = 0; i < 2000; ++i) {
    const std::string pw = GeneratePassword();
    ASSERT_EQ(pw.size(), kPasswordLength);
    for (char c : pw) {
      ASSERT_NE(kPasswordAlphabet.find(c), std::string_view::npos) << pw;
      ++seen[c];
    }
    // The display and normalise round trip returning the same text shows generated passwords hold
    // no capitals, spaces or dashes.
    ASSERT_EQ(NormalizePassword(DisplayPassword(pw)), pw);
  }
  // 16,000 draws over 31 symbols: about 516 each; a skewed draw falls far outside.
  EXPECT_EQ(seen.size(), kPasswordAlphabet.size());
  // With about 22 as the spread of each count (square root of 16000 × 1/31 × 30/31), the bounds
  // sit about six of those either side of the mean.
  for (const auto& [c, n] : seen) EXPECT_TRUE(n > 380 && n < 660) << c << ": " << n;
}

// Only an eight-character password is split four and four; any other length, including empty, is
// shown as it is.
TEST(PasswordTest, DisplayGroupsOnlyEightCharacters) {
  EXPECT_EQ(DisplayPassword("abcdefgh"), "abcd-efgh");
  EXPECT_EQ(DisplayPassword("abcdefg"), "abcdefg");
  EXPECT_EQ(DisplayPassword(""), "");
}

TEST(LockoutTest, FifthFailureWithinTheWindowLocksForTwoMinutes) {
  // A default TimePoint is the clock's epoch, which is enough here because Lockout is only ever
  // given explicit times.
  const base::TimePoint t0{};
  Lockout l;
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(l.RecordFailure(t0 + seconds(i * 10)));
  EXPECT_FALSE(l.Locked(t0 + seconds(40)));
  // Failures at 0, 10, 20 and 30 s stay under the limit; the fifth at 60 s locks, and the checks
  // at 179 and 180 s show the lock lasts 120 s from that failure, ending exclusively.
  EXPECT_TRUE(l.RecordFailure(t0 + seconds(60)));
  EXPECT_TRUE(l.Locked(t0 + seconds(61)));
  EXPECT_TRUE(l.Locked(t0 + seconds(179)));
  EXPECT_FALSE(l.Locked(t0 + seconds(180)));
  // The count started afresh: four more do not lock again.
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(l.RecordFailure(t0 + seconds(200 + i)));
}

TEST(LockoutTest, FailuresOlderThanTheWindowExpire) {
  const base::TimePoint t0{};
  Lockout l;
  // Failures land at 0, 80, 160 and 240 s; at 301 s the one at 0 is over 300 s old, leaving four
  // in the window, and at 302 s the five from 80 s onward lock.
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(l.RecordFailure(t0 + seconds(i * 80)));
  // The fifth comes more than five minutes after the first: the first has expired.
  EXPECT_FALSE(l.RecordFailure(t0 + seconds(301)));
  EXPECT_FALSE(l.Locked(t0 + seconds(302)));
  EXPECT_TRUE(l.RecordFailure(t0 + seconds(302)));
}

TEST(LockoutTest, ResetEndsALockOut) {
  const base::TimePoint t0{};
  Lockout l;
  // Five failures at the same instant count separately and lock.
  for (int i = 0; i < 5; ++i) l.RecordFailure(t0);
  ASSERT_TRUE(l.Locked(t0));
  l.Reset();
  EXPECT_FALSE(l.Locked(t0));
  // Reset clears the count as well as the lock, so four further failures stay under the limit.
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(l.RecordFailure(t0));
}

class ConfigFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = (fs::temp_directory_path() /
            ("qm-appunit-" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())))
               .string();
    // The directory is only removed here; WriteRaw and the code under test create it when they
    // write.
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const char* name) const { return (fs::path(dir_) / name).string(); }
  void WriteRaw(const char* name, std::string_view bytes) {
    fs::create_directories(dir_);
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  std::string dir_;
};

TEST_F(ConfigFilesTest, UnattendedPasswordIsStoredNormalisedAndProtected) {
  ASSERT_TRUE(SetUnattendedPasswordIn(dir_, " Senha-Fixa 99 "));
  EXPECT_EQ(ReadUnattended(dir_), "senhafixa99");
  auto raw = ReadSmallFile(Path(kUnattendedFile));
  ASSERT_TRUE(raw);
  // The plain password must not appear in the stored bytes.
  EXPECT_EQ(base::AsChars(*raw).find("senhafixa"), std::string_view::npos);

  // Seven letters and a dash: the dash goes first, seven remain.
  auto st = SetUnattendedPasswordIn(dir_, "abcd-efg");
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(ErrPasswordTooShort));
  EXPECT_EQ(st.error().Text(), "use pelo menos 8 caracteres");
  EXPECT_EQ(ReadUnattended(dir_), "senhafixa99");

  // Only spaces and dashes: cleared; clearing again is fine.
  ASSERT_TRUE(SetUnattendedPasswordIn(dir_, " - - "));
  EXPECT_FALSE(fs::exists(Path(kUnattendedFile)));
  EXPECT_TRUE(SetUnattendedPasswordIn(dir_, ""));
  EXPECT_EQ(ReadUnattended(dir_), "");
}

TEST_F(ConfigFilesTest, UnreadableUnattendedFileCountsAsNone) {
  // An empty file, a single byte and unprotected text all read as no unattended password rather
  // than an error.
  for (std::string_view junk : {std::string_view(""), std::string_view("x"),
                                std::string_view("senha em texto claro")}) {
    WriteRaw(kUnattendedFile, junk);
    EXPECT_EQ(ReadUnattended(dir_), "") << junk;
  }
}

TEST_F(ConfigFilesTest, ResumeStateRoundTripsThroughTheProtectedFile) {
  const auto until = std::chrono::system_clock::now() + minutes(20);
  ASSERT_TRUE(WriteResume(dir_, {"abcdefgh", "123456789", until}));
  auto back = ReadResume(dir_);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Password, "abcdefgh");
  EXPECT_EQ(back->Tech, "123456789");
  // Written with nanoseconds at most, so the time comes back to the microsecond.
  EXPECT_LT(std::chrono::abs(back->Until - until), std::chrono::microseconds(1));
  DeleteResume(dir_);
  EXPECT_FALSE(ReadResume(dir_));
}

TEST_F(ConfigFilesTest, DamagedResumeStateReadsAsEmpty) {
  // Bytes that are not a protected blob read as an empty state, not as a failure.
  WriteRaw(kResumeFile, "not protected");
  auto s = ReadResume(dir_);
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->Password.empty());

  // A truncated object, an array, a number for "pw" and an unparsable "until" each fail to decode,
  // and once protected and stored they still read as an empty state.
  for (const char* json : {"{\"pw\":", "[1,2]", "{\"pw\":5}", "{\"pw\":\"a\",\"until\":\"ontem\"}"}) {
    EXPECT_FALSE(DecodeResume(json)) << json;
    auto blob = ProtectUser(base::AsBytes(std::string_view(json)));
    ASSERT_TRUE(blob);
    WriteRaw(kResumeFile, base::AsChars(*blob));
    auto damaged = ReadResume(dir_);
    ASSERT_TRUE(damaged) << json;
    EXPECT_TRUE(damaged->Password.empty()) << json;
  }
}

TEST(ResumeJsonTest, UsesTheStoredKeys) {
  // A zero time still writes "until" as a string, which the key check below depends on.
  const std::string json = EncodeResume({"pw", "987654321", {}});
  auto s = DecodeResume(json);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Tech, "987654321");
  for (const char* key : {"\"pw\":\"pw\"", "\"tech\":\"987654321\"", "\"until\":\""}) {
    EXPECT_NE(json.find(key), std::string::npos) << json;
  }
}

}  // namespace
}  // namespace quillmoor::app
