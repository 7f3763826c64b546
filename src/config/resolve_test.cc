/*
 * Table tests for trimming, source order, key decoding and the damaged-block rules; each case
 * names the rule it checks, and expected keys are compared as decoded bytes.
 */
#include "config/resolve.h"

#include <gtest/gtest.h>

#include "base/bytes.h"

namespace quillmoor::config {
namespace {

// Base64 of 32 bytes 0x00..0x1F, of 31 bytes and of 33 bytes.
constexpr char kKey32[] = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
// 31 bytes leave one byte in the last 3-byte group, hence the two padding signs.
constexpr char kKey31[] = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg==";
// 33 bytes fill eleven 3-byte groups exactly, so no padding is needed and only the length check
// can reject it.
constexpr char kKey33[] = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8g";
// Base64 of 32 bytes 0xFF.
constexpr char kKeyFF[] = "//////////////////////////////////////////8=";

TEST(TrimSpace, AsciiAndUnicodeSpaces) {
  // ASCII space and the controls \t through \r go at both ends, while the inner space stays.
  EXPECT_EQ(TrimSpace(" \t\r\n a b \v\f"), "a b");
  EXPECT_EQ(TrimSpace("\xC2\xA0host:1\xE3\x80\x80"), "host:1");  // U+00A0, U+3000
  EXPECT_EQ(TrimSpace("   "), "");
  EXPECT_EQ(TrimSpace(""), "");
  EXPECT_EQ(TrimSpace("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");  // U+200B is not white space
  // No lead byte has a sequence length that ends exactly at 0xA0, so TrailingSpace finds nothing
  // to remove.
  EXPECT_EQ(TrimSpace("x\xA0"), "x\xA0");                  // a stray byte is kept
  // Once the space goes, the trailing scan reads é as one two-byte sequence that is not space and
  // stops, leaving its bytes whole.
  EXPECT_EQ(TrimSpace("é "), "é");
}

TEST(ResolveServer, FirstSourceWithAValue) {
  struct Case {
    const char* name;
    const char* env;
    const char* file;
    const char* want;
  };
  const Case cases[] = {
      {"environment wins, trimmed", "  env.example:1 \n", "file.example:2", "env.example:1"},
      {"blank environment counts as unset", " \t ", "file.example:2", "file.example:2"},
      {"file value is not trimmed", "", " file.example:2 ", " file.example:2 "},
      {"built-in last", "", "", "builtin.example:21900"},
      {"blank environment, no file", "   ", "", "builtin.example:21900"},
  };
  for (const Case& c : cases) {
    // Only the last two cases return the shared built-in address.
    EXPECT_EQ(ResolveServer(c.env, c.file, "builtin.example:21900"), c.want) << c.name;
  }
}

TEST(ResolveServerKey, PicksDecodesAndChecks) {
  struct Case {
    const char* name;
    const char* env;
    const char* file;
    const char* builtin;
    const char* want_key;  // expected Base64 text, or nullptr for an error
    const base::Error* want_err;
  };
  // An invalid value never falls back: a bad environment key hides a good file key, and a leading
  // space makes a file key invalid because file values are not trimmed.
  const Case cases[] = {
      {"environment, trimmed", " \n" "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=\t", kKeyFF, "",
       kKey32, nullptr},
      {"file", "  ", kKey32, kKeyFF, kKey32, nullptr},
      {"built-in", "", "", kKeyFF, kKeyFF, nullptr},
      {"nothing configured", "", "", "", nullptr, &ErrServerKeyMissing},
      {"blank environment only", " ", "", "", nullptr, &ErrServerKeyMissing},
      {"file key with a leading space", "", " AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=", kKeyFF,
       nullptr, &ErrServerKeyInvalid},
      {"31 bytes", kKey31, "", "", nullptr, &ErrServerKeyInvalid},
      {"33 bytes", "", kKey33, "", nullptr, &ErrServerKeyInvalid},
      {"not Base64, no fall back", "!!not base64!!", kKey32, kKeyFF, nullptr,
       &ErrServerKeyInvalid},
      {"unpadded", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8", "", "", nullptr,
       &ErrServerKeyInvalid},
      {"URL alphabet", "______________________________________________8=", "", "", nullptr,
       &ErrServerKeyInvalid},
  };
  for (const Case& c : cases) {
    auto key = ResolveServerKey(c.env, c.file, c.builtin);
    if (c.want_key != nullptr) {
      ASSERT_TRUE(key) << c.name << ": " << key.error().Text();
      base::Bytes want;
      // Expected keys go through the same Base64 decoder, so cases can list Base64 text instead of
      // byte arrays.
      ASSERT_TRUE(base::Base64Decode(c.want_key, want));
      EXPECT_EQ(base::Bytes(key->begin(), key->end()), want) << c.name;
    } else {
      ASSERT_FALSE(key) << c.name;
      EXPECT_TRUE(key.error().Is(*c.want_err)) << c.name << ": " << key.error().Text();
    }
  }
  // The fixed errors' texts are also pinned word for word.
  EXPECT_EQ(ResolveServerKey("", "", "").error().Text(),
            "chave pública do servidor não configurada");
  // A one-character environment value is picked and fails to decode, giving the invalid error, not
  // the missing one.
  EXPECT_EQ(ResolveServerKey("x", "", "").error().Text(), "chave pública do servidor inválida");
}

// A damaged settings block stops the program whenever either value would come
// from it, so it never talks to another server; sources above it still work.
TEST(ResolveServerKey, UnusableBuiltinOnlyWhenItWouldBeUsed) {
  const base::Error damaged = base::Error::Fixed("bloco danificado");
  // A failed built-in result with an error of its own, so the test can check that this exact error
  // comes back.
  const base::Result<ServerSettings> broken = base::Fail(damaged);
  const base::Result<ServerSettings> builtin = ServerSettings{"builtin.example:21900", kKeyFF};
  struct Case {
    const char* name;
    ServerSettings env;
    ServerSettings file;
    const base::Result<ServerSettings>* builtin;
    const char* want_key;  // nullptr: the block's error
  };
  // In the third case the blank environment address passes to the file's address and the
  // environment key is used, so neither value needs the block.
  const Case cases[] = {
      {"both from the environment", {"env.example:1", kKey32}, {}, &broken, kKey32},
      {"both from the file", {}, {"file.example:2", kKey32}, &broken, kKey32},
      {"server from the file, key from the environment", {" ", kKey32}, {"f.example:2", ""},
       &broken, kKey32},
      {"key would come from the block", {"env.example:1", ""}, {}, &broken, nullptr},
      {"address would come from the block", {"", kKey32}, {}, &broken, nullptr},
      {"blank environment counts as unset", {"  ", " "}, {}, &broken, nullptr},
      {"nothing set", {}, {}, &broken, nullptr},
      {"working block, file key wins", {}, {"", kKey32}, &builtin, kKey32},
      {"working block", {}, {}, &builtin, kKeyFF},
  };
  for (const Case& c : cases) {
    auto key = ResolveServerKey(c.env, c.file, *c.builtin);
    if (c.want_key != nullptr) {
      ASSERT_TRUE(key) << c.name << ": " << key.error().Text();
      base::Bytes want;
      ASSERT_TRUE(base::Base64Decode(c.want_key, want));
      EXPECT_EQ(base::Bytes(key->begin(), key->end()), want) << c.name;
    } else {
      ASSERT_FALSE(key) << c.name;
      // Even in the nothing-set case the block's own error comes back, not ErrServerKeyMissing.
      EXPECT_TRUE(key.error().Is(damaged)) << c.name << ": " << key.error().Text();
    }
  }
}

TEST(ResolveProfile, KeepsAsciiLettersAndDigitsOnly) {
  struct Case {
    const char* env;
    const char* want;
  };
  // Recepção loses its two non-ASCII letters and the space, giving Recepo2; hyphens, underscores
  // and dots are dropped the same way.
  const Case cases[] = {
      {"", ""},
      {"  Loja2  ", "Loja2"},
      {"Recepção 2", "Recepo2"},
      {"!@#$%^&*()-_ .", ""},
      {"a-b_c.d", "abcd"},
      {"\xC2\xA0Z9\xE3\x80\x80", "Z9"},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolveProfile(c.env), c.want) << c.env;
}

}  // namespace
}  // namespace quillmoor::config
